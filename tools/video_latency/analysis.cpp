#include "analysis.h"

#include "controller_track.h"
#include "cue_finder.h"
#include "frame_grid.h"
#include "onset_fit.h"
#include "region_finder.h"
#include "shake_notes.h"
#include "video_reader.h"
#include "work_threads.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <thread>

namespace {

// A region larger than this part of the frame holds more than the controller or the lens.
constexpr double kLargeRegionShare = 0.25;

std::string at(double t) {
  char text[32];
  std::snprintf(text, sizeof text, "%.3f s", t);
  return text;
}

std::string formatted1(double v) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f", v);
  return text;
}

bool overlap(Rect a, Rect b) {
  return a.x < b.x + b.w && b.x < a.x + a.w && a.y < b.y + b.h && b.y < a.y + a.h;
}

bool regionsApart(Rect lens, Rect controller, Analysis* a) {
  if (!overlap(lens, controller)) return true;
  a->outcome = AnalysisOutcome::BadRegion;
  a->error = "the lens region " + formatRect(lens) + " and the controller region " + formatRect(controller) +
             " overlap: give them apart with --lens X,Y,W,H and --controller X,Y,W,H";
  return false;
}

// The regions given are checked against the frame; those not given are
// found from the grid's statistics (null when both are given).
bool settleRegions(const AnalysisOptions& o, const GridStats* grid, Analysis* a, Rect* lens, Rect* controller) {
  int w = a->recording.width, h = a->recording.height;
  if (grid == nullptr) {
    VideoReader probe;
    if (!probe.open(o.video, o.threads, &a->error)) {
      a->outcome = AnalysisOutcome::Unreadable;
      return false;
    }
    w = probe.width();
    h = probe.height();
  }
  const char* names[2] = {"lens", "controller"};
  const bool given[2] = {o.lensGiven, o.controllerGiven};
  const Rect rects[2] = {o.lens, o.controller};
  for (int i = 0; i < 2; ++i)
    if (given[i] && !rectInside(rects[i], w, h)) {
      a->outcome = AnalysisOutcome::BadRegion;
      a->error = std::string("the ") + names[i] + " region " + formatRect(rects[i]) + " is not inside the " +
                 std::to_string(w) + "x" + std::to_string(h) + " frame";
      return false;
    }
  *lens = o.lens;
  *controller = o.controller;
  if (grid == nullptr) return regionsApart(*lens, *controller, a);

  if (!o.lensGiven) {
    std::string problem;
    if (!pickLens(*grid, lens, &problem)) {
      a->outcome = AnalysisOutcome::BadRegion;
      a->error = "could not find the lens: " + problem + "; give it with --lens X,Y,W,H (a square well inside "
                 "the lens, in pixels of the video)";
      return false;
    }
    a->lensFound = true;
  }
  if (!o.controllerGiven) {
    if (!pickController(*grid, *lens, controller)) {
      a->outcome = AnalysisOutcome::BadRegion;
      a->error = "could not find the controller: nothing outside the lens moved; give it with --controller X,Y,W,H";
      return false;
    }
    const double share = static_cast<double>(controller->w) * controller->h / (static_cast<double>(w) * h);
    if (share > kLargeRegionShare) {
      a->outcome = AnalysisOutcome::BadRegion;
      a->error = "the controller region found, " + formatRect(*controller) + ", covers " +
                 formatted1(share * 100.0) + "% of the frame: more moved than the controller (the camera shook, or "
                 "someone passed); give it with --controller X,Y,W,H (the controller and its path, in pixels)";
      return false;
    }
    a->controllerFound = true;
  }
  return regionsApart(*lens, *controller, a);
}

std::string insteadOfGreen(const LensTrial& t, const std::vector<double>& time) {
  if (t.videoEnded) return "the lens never turned green: the video ended while it was red";
  return std::string("the lens never turned green: it turned ") + lensColourName(t.instead) + " at " +
         at(time[t.redLast + 1 < time.size() ? t.redLast + 1 : t.redLast]);
}

}  // namespace

namespace {

// Camera rates below this leave the onsets too coarse for a latency figure.
constexpr double kMinGoodFps = 120.0;
// A camera sold as 120 fps may film at 120000/1001, and a file's rounded
// stamps put its measured rate a little either side: that is 120 still.
constexpr double kFpsTolerance = 0.01;
// A brisk push reaches its rise's reference frame within this of its onset
// (seconds); a smooth one takes twice as long or more. The reference lies at
// least two frames after the rise's first frame, itself up to a frame after
// the onset: below 120 frames/s a brisk push takes that many frames, longer.
constexpr double kBriskRise = 0.025;
constexpr double kBriskRiseFrames = 3.0;
// Trials measured at once, at most.
constexpr int kTrialThreads = 8;
// A trial whose latency is less sure than this many camera frames is not averaged.
constexpr double kMaxUncertaintyFrames = 3.0;
// A push's start hidden under the shake's wander for longer than this part
// of a frame interval is said so.
constexpr double kHiddenStartNote = 0.25;
// A rest threshold above this part of the motion's size: a noisy rest.
constexpr float kNoisyRestShare = 0.25f;
// A displacement before the rise above this part of the early rise, and
// above this many of its noise: a slow approach.
constexpr float kApproachShare = 0.15f;
constexpr float kApproachNoise = 4.0f;

std::string ms(double seconds) {
  char text[32];
  std::snprintf(text, sizeof text, "%.2f ms", seconds * 1000.0);
  return text;
}

// Codecs that keep every change; any other may drop a change smaller than its quantisation.
bool losslessCodec(const std::string& codec) {
  for (const char* name : {"ffv1", "ffvhuff", "huffyuv", "rawvideo", "png", "utvideo", "magicyuv", "qtrle", "zlib"})
    if (codec == name) return true;
  return false;
}

double rowFraction(Rect r, int height) { return height > 0 ? (r.y + r.h / 2.0) / height : 0.0; }

// When a rolling shutter starts the rows of a region in this frame: the
// shake moved the region, and its rows with it (2 px of 120 are 1/60 of the
// readout).
double rowDelayIn(const Recording& rec, const Shutter& sh, Rect r, size_t frame) {
  const double dy = frame < rec.shake.size() ? rec.shake[frame].dy : 0.0;
  return sh.rowDelay(rowFraction(r, rec.height) + (rec.height > 0 ? dy / rec.height : 0.0));
}

void addNote(TrialResult* t, const std::string& note) {
  if (!t->note.empty()) t->note += "; ";
  t->note += note;
}

void videoWarnings(Analysis* a) {
  const Recording& r = a->recording;
  const Shutter& sh = a->shutter;
  std::vector<std::string>& w = a->warnings;
  if (sh.period > 0.0 && 1.0 / sh.period < kMinGoodFps * (1.0 - kFpsTolerance))
    w.push_back("the camera films " + formatted1(1.0 / sh.period) + " frames/s, below 120: each frame spans " +
                ms(sh.period) + ", too coarse to trust a latency to a few milliseconds (film at 240 frames/s or more)");
  const double frameArea = static_cast<double>(r.width) * r.height;
  const Rect regions[2] = {r.lens, r.controller};
  const char* names[2] = {"lens", "controller"};
  for (int i = 0; i < 2; ++i) {
    const double share = static_cast<double>(regions[i].w) * regions[i].h / frameArea;
    if (share > kLargeRegionShare)
      w.push_back(std::string("the ") + names[i] + " region " + formatRect(regions[i]) + " covers " +
                  formatted1(share * 100.0) + "% of the frame: it holds more than the " + names[i] +
                  " (give it with --" + names[i] + " X,Y,W,H)");
  }
  const Rect l = r.lens;
  const int mx = l.w / 4, my = l.h / 4;
  if (l.x < mx || l.y < my || l.x + l.w > r.width - mx || l.y + l.h > r.height - my)
    w.push_back("the lens region " + formatRect(l) + " reaches the frame edge: the lens may be cut off by it "
                "(film the whole lens, or give it with --lens X,Y,W,H)");
  const FrameTiming& ft = a->timing;
  if (ft.coarse)
    w.push_back("the video stores its timestamps to " + ms(ft.quantum) + ", " + formatted1(100.0 * ft.quantum / sh.period) +
                "% of a frame interval (Matroska keeps milliseconds): " +
                (ft.steady ? "the frames come at a steady " + formatted1(1.0 / ft.interval) +
                                 " frames/s, so they are timed on that rate, one frame every " + ms(ft.interval)
                           : std::string("the frames do not come at a steady rate, so every onset's +- includes the ") +
                                 ms(ft.quantum) + " a timestamp may be off by"));
  if (!sh.exposureGiven)
    w.push_back("no --exposure-ms given: the onsets are placed for any exposure from none to the whole frame "
                "interval (" + ms(sh.period) + "), which widens every +-; give the camera's shutter time to narrow it");
  // A later row (larger fraction) is exposed later in each frame.
  const double rows = rowFraction(r.lens, r.height) - rowFraction(r.controller, r.height);
  if (!sh.readoutGiven && std::fabs(rows) > 0.05)
    w.push_back("no --readout-ms given: taken as a global shutter; a rolling shutter reading the frame in one frame "
                "interval would make each latency up to " + ms(std::fabs(rows) * sh.period) +
                (rows < 0 ? " shorter" : " longer") + " (the " + (rows < 0 ? "lens lies " : "controller lies ") +
                formatted1(std::fabs(rows) * 100.0) + "% of the frame height above the " +
                (rows < 0 ? "controller)" : "lens)"));
}

// The flash lengths every trial agrees with, or, where they disagree, any of them.
Interval flashPersistence(const std::vector<Interval>& lengths) {
  if (lengths.empty()) return {0.0, 0.0};
  Interval common = lengths.front(), any = lengths.front();
  for (const Interval& l : lengths) {
    common = {std::max(common.lo, l.lo), std::min(common.hi, l.hi)};
    any = unite(any, l);
  }
  return common.hi >= common.lo ? common : any;
}

// The track's noise counts with this many of its standard deviations.
constexpr double kTrackNoiseMultiple = 3.0;

// The moment the controller had moved `length` pixels from its rest, and the
// latency from there to the photon onset, with their uncertainties.
void timeRequiredMove(const Recording& rec, double length, double controllerDelay,
                      const std::vector<double>& exposures, double taken, double photon, Interval photonAll,
                      TrialResult* t) {
  const MotionOnset& m = t->motion;
  const size_t first = m.windowFirst + m.fitFirst;
  const size_t last = m.windowFirst + m.departure.size() - 1;
  const std::vector<Shift> shifts = trackController(rec, m.restFirst, m.restLast, first, last);
  // The distance along the motion: the direction the controller has taken
  // once it is well past the length (or at the window's end).
  size_t far = 0;
  while (far + 1 < shifts.size() && std::hypot(shifts[far].x, shifts[far].y) < 2.0 * length) ++far;
  const double norm = std::hypot(shifts[far].x, shifts[far].y);
  if (!(norm > 0.0)) {
    addNote(t, "the controller's track did not leave its rest: no latency after the Required Move");
    return;
  }
  std::vector<double> time, distance;
  for (size_t i = 0; i < shifts.size(); ++i) {
    time.push_back(rec.time[first + i]);
    distance.push_back((shifts[i].x * shifts[far].x + shifts[i].y * shifts[far].y) / norm);
  }
  // The track's own noise: its spread over the still frames before the rise.
  double sum = 0.0, squares = 0.0;
  size_t still = 0;
  for (; still < distance.size() && first + still < m.frame; ++still) {
    sum += distance[still];
    squares += distance[still] * distance[still];
  }
  const double noise =
      still > 1 ? std::sqrt(std::max(0.0, (squares - sum * sum / static_cast<double>(still)) /
                                              static_cast<double>(still - 1)))
                : 0.0;
  const double error = trackError(rec) + kTrackNoiseMultiple * noise;
  Interval moveAll, latencyAll;
  bool any = false;
  for (double e : exposures) {
    const MoveCrossing c = crossingTime(time, distance, controllerDelay, e, length, error);
    if (!c.found) {
      addNote(t, "the controller was not seen to move the Required Move (" + formatted1(length) +
                     " px) in the trial's window: no latency after it");
      return;
    }
    moveAll = any ? unite(moveAll, c.interval) : c.interval;
    any = true;
    if (e == taken) t->moveTime = c.time;
  }
  latencyAll = {photonAll.lo - moveAll.hi, photonAll.hi - moveAll.lo};
  t->moveTimed = true;
  t->latencyAfterMoveMs = (photon - t->moveTime) * 1000.0;
  t->moveUncertaintyMs = std::max(t->moveTime - moveAll.lo, moveAll.hi - t->moveTime) * 1000.0;
  const double l = photon - t->moveTime;
  t->afterMoveUncertaintyMs = std::max(l - latencyAll.lo, latencyAll.hi - l) * 1000.0;
  if (latencyAll.hi < 0.0)
    addNote(t, "the lens turned green " + ms(-l) + " before the controller had moved the Required Move (" +
                   formatted1(length) + " px): check --px-per-mm and --required-move");
}

// The controller's own track must hold its level this long after the
// region's picture departed for the departure to be taken for something
// else: a hand beside the controller moves the match by a steady amount, a
// push, however slow, by more and more.
constexpr double kForeignLead = 0.04;
// The region's picture has left its rest where its departure lies this many
// of its spreads at rest above the baseline, and at least this many luma codes.
constexpr float kDepartedSpreads = 6.0f;
constexpr float kMinDepartedCodes = 0.05f;
// ... and above this share of the departures at rest.
constexpr double kRestHighShare = 0.9;
// A median absolute deviation to a normal distribution's standard deviation.
constexpr double kMadToSigma = 1.4826;
// A step of the track's rise is at least half of this many of its spreads at rest, and of this many pixels.
constexpr double kTrackRestSpreads = 6.0;
constexpr double kTrackRestPixels = 0.15;
// The track is followed this long past the change to green.
constexpr double kTrackAfterGreen = 0.05;
// The early rise of the track ends where it reaches this part of its largest distance.
constexpr double kTrackReferenceShare = 0.3;
constexpr double kTrackFitBack = 0.1;

// The frame the region's picture first left its rest: back from the rise
// over a raised level (a hand that came into the box and rests there,
// which the onset rule takes for a step it starts from) to a frame at rest.
// Raised is above most of what the rest showed (a hand may arrive in its
// last frames); a level held since the rest began is no departure. A lossy
// codec steps its whole picture's level at a key frame, just as a hand
// arriving does, so there the rise's own start is kept.
size_t regionDeparted(const Recording& rec, const MotionOnset& m) {
  if (!losslessCodec(rec.codec)) return m.frame;
  // The window starts with the rest's frames.
  std::vector<float> rest(m.departure.begin(),
                          m.departure.begin() + static_cast<std::ptrdiff_t>(m.restLast + 1 - m.restFirst));
  const auto high = rest.begin() + static_cast<std::ptrdiff_t>(kRestHighShare * static_cast<double>(rest.size() - 1));
  std::nth_element(rest.begin(), high, rest.end());
  const float raised = std::max(m.baseline + std::max(kDepartedSpreads * m.restSpread, kMinDepartedCodes), *high);
  size_t k = m.frame - m.windowFirst;
  while (k > 0 && m.departure[k - 1] > raised) --k;
  return k > 0 ? m.windowFirst + k : m.frame;
}

// The level the controller's track (d, frame `from` on) held after the
// region departed (the middle of what it shows for kForeignLead), and the
// first frame after which it stays above that level by more than `step`:
// where the controller itself moved. found is false where the track never
// left that level for good.
struct HeldLevel {
  bool found = false;
  double level = 0.0;
  double spread = 0.0;  // its standard deviation there, from the median absolute deviation
  size_t moved = 0;     // index into d
};
HeldLevel levelAfterDeparture(const Recording& rec, const std::vector<double>& d, size_t from, size_t departed,
                              double step) {
  HeldLevel h;
  const size_t dep = departed - from;
  std::vector<double> held;
  for (size_t i = dep; i < d.size() && rec.time[from + i] <= rec.time[departed] + kForeignLead; ++i)
    held.push_back(d[i]);
  std::nth_element(held.begin(), held.begin() + static_cast<std::ptrdiff_t>(held.size() / 2), held.end());
  h.level = held[held.size() / 2];
  for (double& v : held) v = std::fabs(v - h.level);
  std::nth_element(held.begin(), held.begin() + static_cast<std::ptrdiff_t>(held.size() / 2), held.end());
  h.spread = kMadToSigma * held[held.size() / 2];
  h.moved = d.size() - 1;
  if (!(d[h.moved] > h.level + step)) return h;
  while (h.moved > dep && d[h.moved - 1] > h.level + step) --h.moved;
  h.found = true;
  return h;
}

// Where the region's picture departed from its rest well before the
// controller's own pattern moved (a hand entering the box and resting by
// the controller before pushing it), the rise is taken from the
// controller's track instead: its distance in pixels is the displacement.
// Returns when the region first changed (NaN when the rule did not apply).
double followControllerPattern(const Recording& rec, size_t photonFrame, TrialResult* t) {
  MotionOnset& m = t->motion;
  const size_t first = m.windowFirst + m.fitFirst;
  size_t last = photonFrame;
  while (last + 1 < m.windowFirst + m.departure.size() && rec.time[last + 1] <= rec.time[photonFrame] + kTrackAfterGreen)
    ++last;
  if (last <= m.frame + 2 || photonFrame < first) return NAN;
  // The track reaches back to where the region first changed, which may lie
  // before the fit's frames (a hand that came long before a slow push).
  const size_t departedFrame = regionDeparted(rec, m);
  const size_t trackFirst = std::min(first, departedFrame);
  const std::vector<Shift> shifts = trackController(rec, m.restFirst, m.restLast, trackFirst, last);
  const Shift end = shifts.back();
  const double norm = std::hypot(end.x, end.y);
  if (!(norm > 2.0 * kTrackRestPixels)) return NAN;
  // d[i] is frame trackFirst + i, window index w0 + i.
  std::vector<double> d;
  for (const Shift& s : shifts) d.push_back((s.x * end.x + s.y * end.y) / norm);
  const size_t w0 = trackFirst - m.windowFirst;
  // The track's spread over the fit's frames before the region's rise.
  double sum = 0.0, squares = 0.0;
  size_t still = 0;
  for (size_t i = first - trackFirst; i < d.size() && trackFirst + i < m.frame; ++i, ++still)
    sum += d[i], squares += d[i] * d[i];
  if (still < 3) return NAN;
  double mean = sum / static_cast<double>(still);
  double noise = std::sqrt(std::max(0.0, squares / static_cast<double>(still) - mean * mean));
  // Something beside the controller may move the match by a steady amount;
  // a step of the controller's own rise is larger than the track's noise.
  const double step = std::max(kTrackRestSpreads * noise, kTrackRestPixels) / 2.0;
  const HeldLevel held = levelAfterDeparture(rec, d, trackFirst, departedFrame, step);
  if (!held.found || rec.time[trackFirst + held.moved] - rec.time[departedFrame] < kForeignLead) return NAN;
  // The controller's own rise: back from half way up to where the track is
  // at the change to green (the controller may have come to rest there long
  // before), or, where a slow push has hardly moved it by then, to the first
  // frame after that shows the move, for as long as the track keeps falling;
  // never back over the level it held while the region had changed.
  size_t top = std::max(photonFrame - trackFirst, held.moved);
  while (top + 1 < d.size() && d[top] - held.level <= 2.0 * step) ++top;
  if (d[top] - held.level <= 2.0 * step) return NAN;
  size_t rise = held.moved;
  while (rise < top && d[rise] - held.level < 0.5 * (d[top] - held.level)) ++rise;
  while (rise > held.moved && d[rise - 1] < d[rise] - step) --rise;

  const double departed = rec.time[departedFrame];
  m.frame = trackFirst + rise;
  size_t fitFirst = w0 + rise;  // a window index
  // Back over the plateau before the rise (the hand resting beside the
  // controller), at most kTrackFitBack: the hand's own arrival is no part
  // of the controller's start.
  const double plateau = rise > 0 ? d[rise - 1] : d[0];
  while (fitFirst > w0 && rec.time[m.windowFirst + fitFirst - 1] >= rec.time[m.frame] - kTrackFitBack &&
         std::fabs(d[fitFirst - 1 - w0] - plateau) <= 2.0 * step)
    --fitFirst;
  // The rest the fit starts from: the level the track held while the hand
  // rested, and its spread there (a slow push has crept up from it before
  // the rise).
  mean = held.level;
  noise = held.spread;
  double peak = 0.0;
  for (size_t i = rise; i < d.size(); ++i) peak = std::max(peak, d[i] - mean);
  size_t reference = rise;
  while (reference + 1 < d.size() && (d[reference] - mean < kTrackReferenceShare * peak || reference < rise + 2))
    ++reference;
  const double scale = d[reference] - mean;
  if (!(scale > 0.0)) return NAN;
  for (size_t i = 0; i < m.displacement.size(); ++i) {
    const size_t f = m.windowFirst + i;
    m.displacement[i] = f >= trackFirst && f <= last ? static_cast<float>((d[f - trackFirst] - mean) / scale) : 0.0f;
  }
  m.fitLast = w0 + reference;
  m.fitFirst = fitFirst;
  m.displacementNoise = std::max(1e-3f, static_cast<float>(noise / scale));
  m.approach = 0.0f;
  addNote(t, "the controller region changed from " + at(departed) + " on, " + ms(rec.time[m.frame] - departed) +
                 " before the controller itself moved (a hand?): the onset follows the controller's own motion");
  return departed;
}

// A trial's frames are followed this long after its green (its motion's window and more).
constexpr double kStillAfterGreen = 0.2;
// The lag over the whole push, from the onset to the end of the green.
void followLag(const Analysis& a, const LensTrial& lt, double controllerDelay, double lensDelay,
               const std::vector<double>& exposures, double taken, double pxPerMm, TrialResult* t) {
  LagInputs in;
  in.restFirst = t->motion.restFirst;
  in.restLast = t->motion.restLast;
  in.onset = t->motion.time;
  in.lastFrame = lt.greenFirst;
  for (const LensRun& run : a.lens.runs)
    if (run.first <= lt.greenFirst && run.last >= lt.greenFirst) in.lastFrame = run.last;
  in.controllerDelay = controllerDelay;
  in.lensDelay = lensDelay;
  in.exposure = taken;
  in.exposureSpread = std::max(taken - exposures.front(), exposures.back() - taken);
  in.framePeriod = a.shutter.period;
  in.displayPeriod = a.displayPeriod;
  in.flashing = a.lens.flashPeriod > 0.0;
  in.pxPerMm = pxPerMm;
  t->movementLag = followMovementLag(a.recording, in);
}

// A cue sounds this long before to this long after the lens turns black at
// a test start: the cue's sound begins a tenth of a second into it, and
// the output device's buffer adds its own delay.
constexpr double kCueBefore = 0.1;
constexpr double kCueAfter = 0.6;

// Each trial's test start (the lens turning black before its blue) against
// the cues heard: a trial without a cue is noted, a cue without a trial is
// warned about.
void checkCues(Analysis* a) {
  const std::vector<double>& time = a->recording.time;
  const std::vector<LensColour>& colours = a->lens.colours;
  std::vector<bool> used(a->cues.onsets.size(), false);
  for (TrialResult& t : a->trials) {
    // Back over the sampling (blue) and the settle time (black, and a
    // flashing display's dark frames between flashes) to the frame the test
    // started in.
    size_t f = t.lens.stillFirst;
    while (f > 0 && (colours[f - 1] == LensColour::Dark || colours[f - 1] == LensColour::Blue)) --f;
    if (f == 0) {
      addNote(&t, "the video starts after its test start, so its cue is not checked");
      continue;
    }
    const double start = time[f];
    for (size_t c = 0; c < a->cues.onsets.size() && !t.cueHeard; ++c) {
      const double dt = a->cues.onsets[c] - start;
      if (used[c] || dt < -kCueBefore || dt > kCueAfter) continue;
      used[c] = true;
      t.cueHeard = true;
      t.cueTime = a->cues.onsets[c];
    }
    if (!t.cueHeard)
      addNote(&t, "no cue heard at its test start (the lens turned black at " + at(start) +
                      "): a red that followed no press of A, or the cue was not recorded");
  }
  for (size_t c = 0; c < used.size(); ++c)
    if (!used[c]) a->strayCues.push_back(a->cues.onsets[c]);
  for (double c : a->strayCues)
    a->warnings.push_back("a cue at " + at(c) + " started no trial the video shows: a test whose red and green were "
                          "not filmed (A pressed again, or the video ends), or another sound as loud as the cue");
}

}  // namespace

void measureTrials(Analysis* a, const AnalysisOptions& o) {
  a->timing = regulariseTimes(&a->recording.time, a->recording.timeQuantum);
  const Recording& rec = a->recording;
  Shutter& sh = a->shutter;
  sh.period = medianInterval(rec.time);
  sh.exposureGiven = o.exposure > 0.0;
  sh.exposure = o.exposure;
  sh.readoutGiven = o.readoutGiven || o.readout > 0.0;
  sh.readout = o.readout;
  a->lens = analyseLens(rec.time, rec.lensLight, o.displayHz);
  a->displayPeriod = a->lens.flashPeriod > 0.0 ? a->lens.flashPeriod : 1.0 / o.displayHz;
  videoWarnings(a);
  a->camera = describeShake(rec);
  for (const std::string& w : shakeWarnings(rec)) a->warnings.push_back(w);
  // Where the camera kept still through a trial, its controller is read unmoved.
  std::vector<std::pair<size_t, size_t>> stretches;
  for (const LensTrial& lt : a->lens.trials) {
    size_t last = lt.photonFrame;
    while (last + 1 < rec.frames() && rec.time[last + 1] <= rec.time[lt.photonFrame] + kStillAfterGreen) ++last;
    stretches.push_back({lt.stillFirst, last});
  }
  keepStillStretches(&a->recording, stretches);
  const std::vector<double> exposures = sh.exposures();
  // The point estimate takes the exposure given, or the middle of the range.
  const double taken = exposures[exposures.size() / 2];

  // Each trial is measured on its own, the trials at once; their results
  // are gathered in video order.
  const size_t trials = a->lens.trials.size();
  a->trials.assign(trials, TrialResult{});
  std::vector<char> averaged(trials, 0);
  std::vector<Interval> flashLengthOf(trials, Interval{0.0, -1.0});
  runEach(trials, std::min(usableCores(), kTrialThreads), [&](size_t k) {
    const LensTrial& lt = a->lens.trials[k];
    TrialResult& t = a->trials[k];
    t.number = static_cast<int>(k) + 1;
    t.lens = lt;
    t.photonTime = lt.photonTime;
    if (!lt.green) {
      t.note = insteadOfGreen(lt, rec.time);
      return;
    }
    t.motion = findMotionOnset(rec, lt.stillFirst, lt.photonFrame, lt.photonTime, o.madMultiple);
    if (!t.motion.found) {
      t.note = t.motion.problem;
      return;
    }
    if (o.restFound) o.restFound(*a, t);
    const double handCame = followControllerPattern(rec, lt.photonFrame, &t);
    const MotionOnset& m = t.motion;
    const double lensDelay = rowDelayIn(rec, sh, rec.lens, lt.photonFrame);
    const double controllerDelay = rowDelayIn(rec, sh, rec.controller, m.windowFirst + m.fitLast);
    RiseFrames rise;
    for (size_t f = m.fitFirst; f <= m.fitLast; ++f) {
      rise.time.push_back(rec.time[m.windowFirst + f] + rowDelayIn(rec, sh, rec.controller, m.windowFirst + f));
      rise.displacement.push_back(m.displacement[f]);
    }
    rise.noise = m.displacementNoise;
    rise.wander = m.displacementWander;
    Interval photonAll, motionAll, latencyAll;
    Interval persistence{0.0, -1.0};  // the flash lengths this trial's flashes agree with
    bool first = true, missable = false, fitted = true;
    double photon = 0.0, motion = 0.0, underWander = 0.0;
    for (double e : exposures) {
      FlashFit flashes;
      Interval p = photonInterval(a->lens, lt, rec.time, e, &flashes, sh.rowDelay(rec.height > 0 ? static_cast<double>(rec.lens.h) / rec.height : 0.0));
      p.lo += lensDelay;
      p.hi += lensDelay;
      missable = missable || flashes.missable;
      if (flashes.fitted) {
        const Interval lengths{flashes.persistenceLo, flashes.persistenceHi};
        persistence = persistence.hi < persistence.lo ? lengths : unite(persistence, lengths);
      }
      const OnsetFit fit = fitOnset(rise, e, rise.time.front() - sh.period, rise.time.back() + e);
      if (!fit.found) {
        fitted = false;
        t.note = fit.problem;
        break;
      }
      const Interval l{p.lo - fit.interval.hi, p.hi - fit.interval.lo};
      photonAll = first ? p : unite(photonAll, p);
      motionAll = first ? fit.interval : unite(motionAll, fit.interval);
      latencyAll = first ? l : unite(latencyAll, l);
      first = false;
      if (e == taken) {
        photon = p.mid();
        motion = fit.onset;
        t.riseModel = fit.model;
        underWander = fit.hidden;
      }
    }
    if (!fitted) return;
    flashLengthOf[k] = persistence;
    // A smooth push behind a hand: its first, slow motion is lost beside the
    // hand's, and the fit may place the start late; the onset may lie
    // anywhere after the region first changed.
    const bool hidden = !std::isnan(handCame) && std::string(t.riseModel) != "steady speed";
    if (hidden) {
      motionAll.lo = std::min(motionAll.lo, handCame);
      latencyAll.hi = std::max(latencyAll.hi, photonAll.hi - handCame);
      addNote(&t, "a smooth push behind a hand: its start cannot be told from the hand's own motion, so the onset may "
                  "lie anywhere from " + at(handCame) + " on and the trial is not averaged (give a controller region "
                  "the hand stays out of)");
    }
    t.timed = true;
    t.photonTime = photon;
    t.motion.time = motion;
    // The frame the pictures show at the motion onset: the first exposed after it.
    while (t.motion.frame > 0 && rec.time[t.motion.frame - 1] >= motion) --t.motion.frame;
    while (t.motion.frame + 1 < rec.frames() && rec.time[t.motion.frame] < motion) ++t.motion.frame;
    t.latencyMs = (photon - motion) * 1000.0;
    auto halfAround = [](double v, Interval i) { return std::max(v - i.lo, i.hi - v) * 1000.0; };
    t.photonUncertaintyMs = halfAround(photon, photonAll);
    t.motionUncertaintyMs = halfAround(motion, motionAll);
    t.uncertaintyMs = halfAround(photon - motion, latencyAll);
    // Stamps coarser than the frame times: each onset may be off by their
    // error, and so may the latency between them.
    const double stampMs = a->timing.error * 1000.0;
    t.photonUncertaintyMs += stampMs;
    t.motionUncertaintyMs += stampMs;
    t.uncertaintyMs += stampMs;
    if (o.pxPerMm > 0.0 && !o.requiredMoves.empty()) {
      const size_t i = static_cast<size_t>(t.number - 1);
      if (o.requiredMoves.size() == 1 || i < o.requiredMoves.size())
        timeRequiredMove(rec, o.requiredMoves[o.requiredMoves.size() == 1 ? 0 : i] * 1000.0 * o.pxPerMm,
                         controllerDelay, exposures, taken, photon, photonAll, &t);
      t.moveUncertaintyMs += t.moveTimed ? stampMs : 0.0;
      t.afterMoveUncertaintyMs += t.moveTimed ? stampMs : 0.0;
      if (o.requiredMoves.size() > 1) t.requiredMove = i < o.requiredMoves.size() ? o.requiredMoves[i] : 0.0;
      else t.requiredMove = o.requiredMoves[0];
    }

    followLag(*a, lt, controllerDelay, lensDelay, exposures, taken, o.pxPerMm, &t);

    float peak = m.baseline;
    for (float d : m.departure) peak = std::max(peak, d);
    if (m.threshold - m.baseline > kNoisyRestShare * (peak - m.baseline))
      addNote(&t, "the controller region is noisy at rest (its threshold reaches " +
                      formatted1(100.0 * (m.threshold - m.baseline) / (peak - m.baseline)) +
                      "% of the motion): camera shake, flicker or something passing");
    if (m.approach > kApproachShare && m.approach > kApproachNoise * m.displacementNoise)
      addNote(&t, "the controller region changed slowly before the rise (a hand approaching?): the onset may be late");
    const std::string shaken = shakeNote(rec, m.windowFirst + m.fitFirst, m.windowFirst + m.fitLast);
    if (!shaken.empty()) addNote(&t, shaken);
    // The wander is measured, not its cause: a lossy codec or changing light
    // makes it on a still camera too.
    if (underWander > kHiddenStartNote * sh.period)
      addNote(&t, std::string(shaken.empty() ? "the controller's picture wandered slowly at rest"
                                             : "the shake left the controller's picture wandering at rest") +
                      " as much as the push moved in its first " + ms(underWander) +
                      ": the onset's +- widens by that much");
    // A lossy codec keeps a frame's picture until the controller has moved
    // a part of a pixel: a push that starts smoothly (its rise fits an
    // accelerating start, or takes long to its reference frame) spent its
    // first frames below that, and its onset comes late by several frames.
    const double toReference = rise.time.back() - motion;
    const bool steady = std::string(t.riseModel) == "steady speed";
    const bool smoothRise = !steady || toReference > kBriskRise;
    const bool hiddenStart = !losslessCodec(rec.codec) && smoothRise;
    // Below 120 frames/s a brisk push too may take longer than kBriskRise to
    // its reference frame, and the few frames of a rise within the frames it
    // may take fit a steady speed and a smooth start alike.
    const bool coarse = kBriskRiseFrames * sh.period > kBriskRise;
    const bool untold = hiddenStart && coarse && toReference <= kBriskRiseFrames * sh.period;
    if (missable)
      addNote(&t, "the display flashes and the exposures leave gaps: the first green flash may have fallen between "
                  "them, so the +- reaches a flash interval (" + ms(a->lens.flashPeriod) + ") further back");

    if (motion > photon) {
      t.note = "the controller was seen moving only " + at(motion - photon) +
               " after the lens turned green: the camera does not see the motion the headset tracks "
               "(closer, more light or more contrast on the controller)";
    } else if (untold) {
      addNote(&t, "filmed with a lossy codec (" + rec.codec + ") at " + formatted1(1.0 / sh.period) +
                      " frames/s: its rise reached its reference frame " + ms(toReference) +
                      " after its onset, within the " + formatted1(kBriskRiseFrames) + " frames (" +
                      ms(kBriskRiseFrames * sh.period) +
                      ") a brisk push may take at this rate, so it cannot be told from a smooth push, whose first, "
                      "smallest motion the codec drops (its onset then comes late and the latency can be several "
                      "camera frames too low); film at 120 frames/s or more, or losslessly (FFV1, for instance)");
    } else if (hiddenStart) {
      addNote(&t, "a smooth push filmed with a lossy codec (" + rec.codec +
                      "): the codec drops the push's first, smallest motion, so the onset comes late and the latency "
                      "can be several camera frames too low (less often too high), beyond its +-; film losslessly "
                      "(FFV1, for instance) to time a smooth push");
    } else if (t.uncertaintyMs > kMaxUncertaintyFrames * sh.period * 1000.0) {
      addNote(&t, "its onsets are known only to +-" + formatted1(t.uncertaintyMs) +
                      " ms, more than " + formatted1(kMaxUncertaintyFrames) + " camera frames");
    } else if (hidden) {
      // Not averaged: its note says why.
    } else {
      t.measured = true;
      if (t.latencyMs < a->displayPeriod * 1000.0)
        addNote(&t, "latency below one display frame (" + ms(a->displayPeriod) +
                        "): check that the green came from this motion");
      averaged[k] = 1;
    }
  });
  std::vector<double> latencies;
  std::vector<Interval> flashLengths;
  for (size_t k = 0; k < trials; ++k) {
    if (averaged[k]) latencies.push_back(a->trials[k].latencyMs);
    if (flashLengthOf[k].hi >= flashLengthOf[k].lo) flashLengths.push_back(flashLengthOf[k]);
  }
  if (a->sound.present && a->sound.rate > 0) checkCues(a);
  if (o.requiredMoves.size() > 1 && o.requiredMoves.size() != a->trials.size())
    a->warnings.push_back(std::to_string(o.requiredMoves.size()) + " Required Moves given for " +
                          std::to_string(a->trials.size()) + " trials: they are taken in order, and a trial without "
                          "one has no latency after the Required Move; check that each belongs to its trial");
  a->summary = summarise(latencies);
  a->persistence = flashPersistence(flashLengths);
  if (!latencies.empty()) {
    a->outcome = AnalysisOutcome::Measured;
    return;
  }
  a->outcome = AnalysisOutcome::NoTrial;
  if (a->trials.empty()) {
    a->error = "no trial found: the lens never showed red followed by green. It showed " +
               describeRuns(a->lens, rec.time);
  } else {
    a->error = "no trial could be measured (" + std::to_string(a->trials.size()) + " found, see the table)";
  }
}

Analysis analyseVideo(const AnalysisOptions& o) {
  Analysis a;
  Rect lens, controller;
  std::jthread freeing;  // gives the grid's memory back beside the rest of the analysis
  if (o.lensGiven && o.controllerGiven) {
    if (!settleRegions(o, nullptr, &a, &lens, &controller)) return a;
    if (!recordVideo(o.video, lens, controller, o.threads, &a.recording, &a.error)) {
      a.outcome = AnalysisOutcome::Unreadable;
      return a;
    }
  } else {
    // One decode: every frame kept as a grid, the regions found in it and measured from it.
    FrameGrid grid;
    if (!recordGrid(o.video, o.threads, &grid, &a.recording, &a.error)) {
      a.outcome = AnalysisOutcome::Unreadable;
      return a;
    }
    const GridStats stats = statsOf(grid);
    if (!settleRegions(o, &stats, &a, &lens, &controller)) return a;
    measureFromGrid(grid, lens, controller, &a.recording);
    freeing = std::jthread([done = std::make_unique<FrameGrid>(std::move(grid))] {});
  }
  // The sound was read with the video.
  a.sound = std::move(a.recording.sound);
  a.recording.sound = {};
  if (!a.recording.soundError.empty()) {
    a.sound.rate = 0;
    a.warnings.push_back("the sound track cannot be read (" + a.recording.soundError +
                         "): the trials are not checked against the cue");
  } else if (a.sound.present) {
    a.cues = findCues(a.sound);
  }
  a.sound.samples = {};
  if (a.recording.frames() < 2) {
    a.outcome = AnalysisOutcome::NoTrial;
    a.error = "no trial found: the video has " + std::to_string(a.recording.frames()) + " frame(s)";
    return a;
  }
  measureTrials(&a, o);
  return a;
}
