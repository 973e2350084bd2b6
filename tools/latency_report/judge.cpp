/*
 * Rebuilds the test from the trace and checks the pictures against it. judgeRun reduces the trace
 * to app frames, runs the motion model over them and collects each eye's green starts, then walks
 * the start presses and hands those that reached an analysis to judgeAnalysis; checks of the whole
 * run follow. Findings are kept as sentences: a fault fails the run through hasFaults, a note only
 * informs. App frame indices, trace rows and frame numbers are three different counts here, and
 * Context converts the first into the other two.
 */
#include "judge.h"

#include "app_frames.h"
#include "console_number.h"
#include "motion_model.h"
#include "pixel_shade.h"
#include "report_words.h"

#include <limits>

namespace {

constexpr const char* kEyeNames[2] = {"left eye", "right eye"};
constexpr size_t kListedFrames = 3;
constexpr double kNanosecondsPerMs = 1e6;
// Has to agree with the number of samples the motion model takes and with the wording of the note
// about the sampled frames.
constexpr size_t kSampledFrames = 301;
constexpr uint64_t kOpenEnd = std::numeric_limits<uint64_t>::max();

std::string framesText(uint64_t n) { return counted(n, "frame", "frames"); }

std::string msText(double ms) { return fixed3(ms) + " ms"; }

// {5, 9} gives "5 and 9"; {5, 9, 12, 20, 31} gives "5, 9, 12 and 2 more".
std::string frameList(const std::vector<uint64_t>& frames) {
  std::string text;
  for (size_t i = 0; i < frames.size() && i < kListedFrames; ++i)
    text += (i == 0 ? "" : i + 1 == frames.size() ? " and " : ", ") + std::to_string(frames[i]);
  if (frames.size() > kListedFrames) text += " and " + std::to_string(frames.size() - kListedFrames) + " more";
  return text;
}

// "both eyes X" when the two findings agree, else each eye's own.
std::string forEyes(const std::string finding[2]) {
  if (finding[0] == finding[1]) return finding[0].empty() ? "" : "both eyes " + finding[0];
  std::string text;
  for (int e = 0; e < 2; ++e)
    if (!finding[e].empty()) text += (text.empty() ? "" : "; ") + std::string(kEyeNames[e]) + " " + finding[e];
  return text;
}

// Frames in which an eye's picture turns green after a frame (with a
// picture) that was not green.
std::vector<size_t> greenStarts(const std::vector<TraceFrame>& trace, int eye) {
  std::vector<size_t> rows;
  bool wasGreen = false;
  for (size_t row = 0; row < trace.size(); ++row) {
    // A frame without a picture leaves wasGreen as it was, so green, no picture, green counts as
    // one start.
    if (!trace[row].eye[eye].present) continue;
    const bool green = shadeOf(trace[row].eye[eye]) == Shade::Green;
    if (green && !wasGreen) rows.push_back(row);
    wasGreen = green;
  }
  return rows;
}

// Takes the smallest time per frame number between neighbouring rows, so a stretched interval does
// not raise the result. Dividing by the difference in frame numbers allows for rows that are not
// in the trace: 22 ms across two frame numbers counts as 11 ms. Needs strictly rising frame
// numbers; with fewer than two rows the result is 0.
double displayPeriodMs(const std::vector<TraceFrame>& trace) {
  double best = 0.0;
  for (size_t i = 1; i < trace.size(); ++i) {
    const double perFrame = static_cast<double>(trace[i].displayTimeNs - trace[i - 1].displayTimeNs) /
                            static_cast<double>(trace[i].frame - trace[i - 1].frame);
    if (best == 0.0 || perFrame < best) best = perFrame;
  }
  return best / kNanosecondsPerMs;
}

// Holds references, so the trace and the app frames must outlive it. greens holds trace rows, one
// list per eye, not app frame indices.
struct Context {
  const std::vector<TraceFrame>& trace;
  const std::vector<AppFrame>& frames;
  const std::vector<size_t> greens[2];

  const TraceFrame& at(size_t appFrame) const { return trace[frames[appFrame].row]; }
  uint64_t frameNumber(size_t appFrame) const { return at(appFrame).frame; }
};

// Green starts of one eye within [begin, end): the one matched to the move
// (at the move, else the first after it, else the last before it), the
// others as false triggers.
void judgeEye(const Context& c, int eye, const Measurement& m, uint64_t begin, uint64_t end, size_t movedRow,
              EyeJudgement& j) {
  std::vector<size_t> in;
  for (size_t row : c.greens[eye])
    if (c.trace[row].frame >= begin && c.trace[row].frame < end) in.push_back(row);
  // in.size() stands for "no match" until one of the searches below finds a start.
  size_t matched = in.size();
  if (m.moved) {
    // With the move in frame 95, starts in 40, 95 and 130 match 95 and leave 40 and 130 as false
    // triggers. Starts in 40 and 70 alone match 70, a lag of -25 frames.
    for (size_t k = 0; k < in.size() && matched == in.size(); ++k)
      if (c.trace[in[k]].frame >= m.movedFrame) matched = k;
    if (matched == in.size() && !in.empty()) matched = in.size() - 1;
  }
  for (size_t k = 0; k < in.size(); ++k)
    if (k != matched) j.falseTriggers.push_back(c.trace[in[k]].frame);
  // Reached when nothing moved or the window has no start. In the first case every start in the
  // window has just been listed as a false trigger.
  if (matched == in.size()) return;
  const TraceFrame& g = c.trace[in[matched]];
  j.green = true;
  j.greenFrame = g.frame;
  // The cast to a signed type turns the difference negative when green came before the move.
  j.lagFrames = static_cast<int64_t>(g.frame - m.movedFrame);
  j.lagMs =
      static_cast<double>(static_cast<int64_t>(g.displayTimeNs - c.trace[movedRow].displayTimeNs)) / kNanosecondsPerMs;
}

// An empty result means there is nothing to report for this eye. A lag other than zero is a fault
// in either direction; the sign only selects "after" or "before", and the amounts are printed
// without it.
std::string eyeFault(const Measurement& m, const EyeJudgement& j) {
  if (!m.moved || (j.green && j.lagFrames == 0)) return "";
  if (!j.green) return "never green after the move in frame " + std::to_string(m.movedFrame);
  const uint64_t n = static_cast<uint64_t>(j.lagFrames > 0 ? j.lagFrames : -j.lagFrames);
  const double ms = j.lagMs > 0 ? j.lagMs : -j.lagMs;
  return "green in frame " + std::to_string(j.greenFrame) + ", " + framesText(n) + " (" + msText(ms) + ") " +
         (j.lagFrames > 0 ? "after" : "before") + " the move in frame " + std::to_string(m.movedFrame);
}

std::string falseTriggerFault(const EyeJudgement& j) {
  if (j.falseTriggers.empty()) return "";
  return std::string(j.falseTriggers.size() == 1 ? "turned green in frame " : "turned green in frames ") +
         frameList(j.falseTriggers) + " without a move beyond the threshold";
}

// The printed text of a value against the text of the recomputed one.
void comparePrinted(Measurement& m, const std::vector<std::string>& printed, size_t index, float value,
                    const char* message, std::string& field) {
  // The comparison is made on text because the printed number has lost its further digits: a
  // threshold of 0.00123456789 can only be matched as "0.001234".
  const std::string recomputed = consoleNumberText(static_cast<double>(value));
  // Entry number index belongs to analysis number index. If the console has fewer entries, that is
  // a fault and field stays empty.
  if (index >= printed.size()) {
    m.faults.push_back(std::string("the console has no \"") + message + "\" for it");
    return;
  }
  field = printed[index];
  if (field != recomputed)
    m.faults.push_back(std::string("printed ") + message + " " + field + ", the trace's positions give " + recomputed);
}

// Frames among [first, last] of the app frames that had no located right grip.
std::string unlocatedNote(const Context& c, size_t first, size_t last, const char* what) {
  // Both ends are included. If first lies beyond last, as when the trace ends in the arming frame,
  // the list is empty and so is the note.
  std::vector<uint64_t> lost;
  for (size_t i = first; i <= last && i < c.frames.size(); ++i)
    if (!c.frames[i].rightLocated) lost.push_back(c.frameNumber(i));
  if (lost.empty()) return "";
  return "the right grip was not located in " + framesText(lost.size()) + " " + what + " (" + frameList(lost) +
         "); the last located position stood in";
}

// watchEnd: the app frame of the next analysis (which replaces the watch),
// or the number of app frames.
void judgeAnalysis(const Context& c, const ModelAnalysis& a, size_t watchEnd, const ConsoleLog* console, size_t index,
                   Measurement& m) {
  m.end = MeasurementEnd::Analysed;
  m.armedFrame = c.frameNumber(a.frame);
  // Green starts are judged from the arming frame up to, but not including, the next analysis. The
  // last window stays open, so it also takes in rows after the last rendered frame.
  const uint64_t windowEnd = watchEnd < c.frames.size() ? c.frameNumber(watchEnd) : kOpenEnd;
  // watchEnd is at least a.frame + 1, so the last watched frame is never before the arming frame.
  m.watchedUntil = c.frameNumber(watchEnd - 1);
  m.maxDelta = a.maxDelta;
  m.threshold = a.threshold;
  m.moved = a.detected;
  // Stays 0 without a detection. judgeEye reads it only for a matched start, and a match needs
  // m.moved.
  size_t movedRow = 0;
  if (a.detected) {
    movedRow = c.frames[a.detection].row;
    m.movedFrame = c.trace[movedRow].frame;
    m.movedDistance = a.detectionDistance;
  }
  if (console) {
    comparePrinted(m, console->maxDelta, index, a.maxDelta, "Max Delta from Initial Position", m.driftPrinted);
    comparePrinted(m, console->requiredMove, index, a.threshold, "Required Move", m.movePrinted);
  }

  std::string lateness[2], falseGreen[2];
  for (int e = 0; e < 2; ++e) {
    judgeEye(c, e, m, m.armedFrame, windowEnd, movedRow, m.eye[e]);
    lateness[e] = eyeFault(m, m.eye[e]);
    falseGreen[e] = falseTriggerFault(m.eye[e]);
  }
  if (const std::string f = forEyes(lateness); !f.empty()) m.faults.push_back(f);
  if (const std::string f = forEyes(falseGreen); !f.empty()) m.faults.push_back(f);

  // Samples come from consecutive app frames, the last one in a.frame. An analysis in app frame
  // 601 therefore covers 301 to 601, which is 601 + 1 - 301 for the first.
  if (const std::string n = unlocatedNote(c, a.frame + 1 - kSampledFrames, a.frame, "of the 301 sampled frames");
      !n.empty())
    m.notes.push_back(n);
  // Starts one frame after arming, since the arming frame already belongs to the samples, and ends
  // at the detection or, without one, at the last watched frame.
  if (const std::string n =
          unlocatedNote(c, a.frame + 1, a.detected ? a.detection : watchEnd - 1, "while the watch ran");
      !n.empty())
    m.notes.push_back(n);
  if (a.detected) {
    std::string missing[2];
    for (int e = 0; e < 2; ++e)
      if (!c.trace[movedRow].eye[e].present) missing[e] = "had no picture in the frame of the move";
    if (const std::string n = forEyes(missing); !n.empty()) m.notes.push_back(n);
  }
}

// Green that started while no watch of any measurement was armed.
void judgeBeforeFirstWatch(const Context& c, uint64_t end, RunJudgement& run) {
  // The windows of the analyses cover everything from the first arming on, so this part and
  // judgeEye together judge each green start once. Without an analysis, end is open and every
  // start lands here.
  std::string finding[2];
  for (int e = 0; e < 2; ++e) {
    std::vector<uint64_t> frames;
    for (size_t row : c.greens[e])
      if (c.trace[row].frame < end) frames.push_back(c.trace[row].frame);
    if (!frames.empty())
      finding[e] = std::string(frames.size() == 1 ? "turned green in frame " : "turned green in frames ") +
                   frameList(frames) + " while no motion watch was armed";
  }
  if (const std::string f = forEyes(finding); !f.empty()) run.faults.push_back(f);
}

// Frames whose colour is neither the phase's nor part of the green judged
// above, per eye.
void noteOtherColours(const Context& c, const ModelRun& model, RunJudgement& run) {
  for (int e = 0; e < 2; ++e) {
    size_t count = 0;
    std::string first;
    for (size_t i = 0; i < c.frames.size(); ++i) {
      const Shade seen = shadeOf(c.at(i).eye[e]);
      const Shade want = model.cube[i];
      // Compares the phases other than green with each other. A frame where either side is green
      // is left to the checks of green starts, which report its timing.
      if (seen == Shade::None || seen == want || seen == Shade::Green || want == Shade::Green) continue;
      if (count++ == 0)
        first = "frame " + std::to_string(c.frameNumber(i)) + ": " + shadeName(seen) + " where the phase is " +
                shadeName(want);
    }
    if (count > 0)
      run.notes.push_back(std::string(kEyeNames[e]) + ": " + framesText(count) + (count == 1 ? " shows" : " show") +
                          " a colour other than the test phase's (first " + first + ")");
  }
}

// The trace layer's check: a rendered frame drawn for views other than the
// ones located for its display time shows its pose at another time.
void judgeSubmittedViews(const std::vector<TraceFrame>& trace, RunJudgement& run) {
  size_t count = 0;
  uint64_t first = 0;
  // Only the value 0 counts as a mismatch. The increment comes after the &&, so it runs for
  // mismatches alone and the first of them sets the frame number.
  for (const TraceFrame& f : trace)
    if (f.viewsMatch == 0 && count++ == 0) first = f.frame;
  if (count > 0)
    run.faults.push_back(framesText(count) + " submitted views other than the ones located for their display time "
                         "(first frame " + std::to_string(first) + ")");
}

}  // namespace

RunJudgement judgeRun(const std::vector<TraceFrame>& trace, const ConsoleLog* console) {
  RunJudgement run;
  run.rows = trace.size();
  // The lines below need a first and a last row.
  if (trace.empty()) return run;
  run.firstFrame = trace.front().frame;
  run.lastFrame = trace.back().frame;
  run.periodMs = displayPeriodMs(trace);

  const std::vector<AppFrame> frames = appFramesOf(trace);
  run.rendered = frames.size();
  const ModelRun model = runMotionModel(frames);
  const Context c{trace, frames, {greenStarts(trace, 0), greenStarts(trace, 1)}};

  if (console) {
    run.console = true;
    run.consoleStarts = console->starts;
    run.consoleMoves = console->requiredMove.size();
    // Start counts must agree in both directions. For Required Move only a surplus is reported
    // here, because comparePrinted reports a missing one at its own measurement.
    if (console->starts != model.presses.size())
      run.faults.push_back("the console shows " + counted(console->starts, "test start", "test starts") +
                           ", the trace " + counted(model.presses.size(), "start press", "start presses"));
    if (console->requiredMove.size() > model.analyses.size())
      run.faults.push_back("the console shows " +
                           counted(console->requiredMove.size(), "Required Move", "Required Moves") + ", the trace " +
                           counted(model.analyses.size(), "analysis", "analyses"));
  }

  size_t analysis = 0;
  // Presses and analyses are both in frame order and an analysis names its press, so one running
  // index pairs them. With presses in app frames 10 and 200, the only analysis names 200: the
  // first press becomes Restarted and the second takes the analysis. A last press without one
  // keeps the default, Unfinished.
  for (size_t p = 0; p < model.presses.size(); ++p) {
    Measurement m;
    m.number = static_cast<int>(p + 1);
    m.startFrame = c.frameNumber(model.presses[p]);
    if (analysis < model.analyses.size() && model.analyses[analysis].press == model.presses[p]) {
      const bool last = analysis + 1 == model.analyses.size();
      // The model keeps a single watch, so the next analysis ends this one even if no move was
      // found.
      const size_t watchEnd = last ? frames.size() : model.analyses[analysis + 1].frame;
      judgeAnalysis(c, model.analyses[analysis], watchEnd, console, analysis, m);
      ++analysis;
    } else if (p + 1 < model.presses.size()) {
      m.end = MeasurementEnd::Restarted;
      m.restartFrame = c.frameNumber(model.presses[p + 1]);
    }
    run.measurements.push_back(m);
  }
  run.analysed = model.analyses.size();

  judgeSubmittedViews(trace, run);
  judgeBeforeFirstWatch(c, model.analyses.empty() ? kOpenEnd : c.frameNumber(model.analyses.front().frame), run);
  noteOtherColours(c, model, run);
  return run;
}

bool hasFaults(const RunJudgement& run) {
  if (!run.faults.empty()) return true;
  for (const Measurement& m : run.measurements)
    if (!m.faults.empty()) return true;
  return false;
}
