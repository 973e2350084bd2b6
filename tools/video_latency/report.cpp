/*
 * Turns a finished Analysis into a printed report and three CSV files: one row a trial, one row of
 * summary, one row a frame. The functions only read the Analysis and share no state, so they can
 * run in any order; results.cpp draws the pictures from the same Analysis on another thread
 * meanwhile, so they must go on only reading it. A figure that a trial lacks becomes a dash in the
 * table and an empty field in the CSV, chosen by the trial's flags (timed, lens.green, moveTimed
 * and so on) and not by the figure's value.
 */
#include "report.h"

#include "csv_writer.h"
#include "output_file.h"

#include <cmath>
#include <vector>

namespace {

// The frames are counted by the gaps between them: 241 frames with the last at 1.0 s make 240
// frames/s. A single frame, or a last time of 0, gives 0 instead of a division by zero.
double averageRate(const Recording& r) {
  const size_t n = r.frames();
  return n > 1 && r.time.back() > 0.0 ? static_cast<double>(n - 1) / r.time.back() : 0.0;
}

// The departure of each frame, from the trial whose window holds it.
std::vector<float> departures(const Analysis& a) {
  // NAN marks a frame that no trial's window holds, which writeSignalsCsv leaves empty. Where
  // windows overlap, the later trial's value stays. Each window must lie within the recording, as
  // the index is not checked here.
  std::vector<float> d(a.recording.frames(), NAN);
  for (const TrialResult& t : a.trials)
    for (size_t i = 0; i < t.motion.departure.size(); ++i) d[t.motion.windowFirst + i] = t.motion.departure[i];
  return d;
}

}  // namespace

void printReport(const Analysis& a, std::FILE* out) {
  const Recording& r = a.recording;
  std::fprintf(out, "video: %s (%dx%d %s, %zu frames in %.3f s, %.2f frames/s on average)\n", r.path.c_str(),
               r.width, r.height, r.codec.c_str(), r.frames(), r.frames() ? r.time.back() : 0.0, averageRate(r));
  if (r.skippedFrames > 0)
    std::fprintf(out, "skipped: %lld frames whose timestamp did not advance\n",
                 static_cast<long long>(r.skippedFrames));
  std::fprintf(out, "lens region: %s (%s)\n", formatRect(r.lens).c_str(), a.lensFound ? "found" : "given");
  std::fprintf(out, "controller region: %s (%s)\n", formatRect(r.controller).c_str(),
               a.controllerFound ? "found" : "given");
  // to_string gives six decimals and substr cuts the text to six characters without rounding:
  // 0.0125 s becomes "12.500000", then "12.500".
  std::fprintf(out, "shutter: exposure %s, readout %s; frame interval %.3f ms\n",
               a.shutter.exposureGiven ? (std::to_string(a.shutter.exposure * 1000.0).substr(0, 6) + " ms").c_str()
                                       : "not given (any from 0 to the frame interval)",
               a.shutter.readoutGiven ? (std::to_string(a.shutter.readout * 1000.0).substr(0, 6) + " ms").c_str()
                                      : "not given (a global shutter)",
               a.shutter.period * 1000.0);
  // The flash period is a divisor here, so it is tested first; an upper persistence of 0 means
  // that the flash length is unknown. With flashes every 11.111 ms, each lit 1 to 2 ms, the shares
  // print as 9-18%.
  if (a.lens.flashPeriod > 0.0 && a.persistence.hi > 0.0)
    std::fprintf(out, "display: flashes every %.3f ms (%.2f Hz), each lit %.2f-%.2f ms (%.0f-%.0f%% of the refresh)\n",
                 a.lens.flashPeriod * 1000.0, 1.0 / a.lens.flashPeriod, a.persistence.lo * 1000.0,
                 a.persistence.hi * 1000.0, 100.0 * a.persistence.lo / a.lens.flashPeriod,
                 100.0 * a.persistence.hi / a.lens.flashPeriod);
  else if (a.lens.flashPeriod > 0.0)
    std::fprintf(out, "display: flashes every %.3f ms (%.2f Hz), their length not found\n", a.lens.flashPeriod * 1000.0,
                 1.0 / a.lens.flashPeriod);
  else
    std::fprintf(out, "display: lit through each refresh (no flashes seen); refresh taken as %.2f Hz\n",
                 a.displayPeriod > 0.0 ? 1.0 / a.displayPeriod : 0.0);
  if (!a.camera.empty()) std::fprintf(out, "camera: %s\n", a.camera.c_str());
  const SoundTrack& sound = a.sound;
  if (!sound.present) {
    std::fprintf(out, "sound: none (the trials are not checked against Quobbin's cue)\n");
  } else if (sound.rate > 0) {
    // Onsets at 1.5 and 3.25 s make "1.500, 3.250". Left empty, the string also drops the " at "
    // and " s" around it in the line below.
    std::string cues;
    for (double c : a.cues.onsets) {
      char text[32];
      std::snprintf(text, sizeof text, "%s%.3f", cues.empty() ? "" : ", ", c);
      cues += text;
    }
    std::fprintf(out, "sound: %s, %d Hz, %d channel%s, %.3f s: %zu cue%s heard%s%s%s (noise %.4f, threshold %.4f of full scale)\n",
                 sound.codec.c_str(), sound.rate, sound.channels, sound.channels == 1 ? "" : "s", sound.duration,
                 a.cues.onsets.size(), a.cues.onsets.size() == 1 ? "" : "s", cues.empty() ? "" : " at ", cues.c_str(),
                 cues.empty() ? "" : " s", a.cues.noise, a.cues.threshold);
  }
  // One trial with a required movement is enough to add the two columns. The heading and each row
  // test this same flag, so that they stay aligned; a trial whose movement was not timed then gets
  // dashes.
  bool afterMove = false;
  for (const TrialResult& t : a.trials) afterMove = afterMove || t.requiredMove > 0.0;
  std::fprintf(out, "\n%5s %12s %12s %12s %9s", "trial", "motion (s)", "photon (s)", "latency (ms)", "+- (ms)");
  if (afterMove) std::fprintf(out, " %15s %9s", "after move (ms)", "+- (ms)");
  std::fprintf(out, "  note\n");
  for (const TrialResult& t : a.trials) {
    const char* mark = t.measured ? "" : "not averaged: ";
    const std::string note = t.note.empty() ? "" : mark + t.note;
    char after[64] = "";
    if (afterMove && t.moveTimed)
      std::snprintf(after, sizeof after, " %15.2f %9.2f", t.latencyAfterMoveMs, t.afterMoveUncertaintyMs);
    else if (afterMove)
      std::snprintf(after, sizeof after, " %15s %9s", "-", "-");
    // Three cases, from most known to least: a timed trial has both times and a latency, one whose
    // lens turned green has only the photon time, and the rest have dashes alone. The column
    // widths must match those of the heading.
    if (t.timed)
      std::fprintf(out, "%5d %12.5f %12.5f %12.2f %9.2f%s  %s\n", t.number, t.motion.time, t.photonTime, t.latencyMs,
                   t.uncertaintyMs, after, note.c_str());
    else if (t.lens.green)
      std::fprintf(out, "%5d %12s %12.5f %12s %9s%s  %s\n", t.number, "-", t.photonTime, "-", "-", after,
                   note.c_str());
    else
      std::fprintf(out, "%5d %12s %12s %12s %9s%s  %s\n", t.number, "-", "-", "-", "-", after, note.c_str());
  }
  const Summary& s = a.summary;
  std::fprintf(out, "\n%-12s %6s %9s %9s %9s %20s %9s %9s\n", "latency (ms)", "count", "mean", "median", "std",
               "95% CI of mean", "min", "max");
  // A spread and a confidence interval need two values at least, so one trial prints dashes for
  // them. ci95 is the half width: a mean of 50 with ci95 2 prints as 48.00 to 52.00.
  if (s.count > 1)
    std::fprintf(out, "%-12s %6zu %9.2f %9.2f %9.2f %8.2f to %-8.2f %9.2f %9.2f\n", "", s.count, s.mean, s.median,
                 s.stddev, s.mean - s.ci95, s.mean + s.ci95, s.min, s.max);
  else if (s.count == 1)
    std::fprintf(out, "%-12s %6zu %9.2f %9.2f %9s %20s %9.2f %9.2f\n", "", s.count, s.mean, s.median, "-", "-", s.min,
                 s.max);
  else  // nothing averaged: no figure to give
    std::fprintf(out, "%-12s %6zu %9s %9s %9s %20s %9s %9s\n", "", s.count, "-", "-", "-", "-", "-", "-");
  // Both are unsigned, so the summary must never count more trials than there are.
  const size_t untrusted = a.trials.size() - s.count;
  if (untrusted > 0)
    std::fprintf(out, "%zu of %zu trials not averaged (see their notes)\n", untrusted, a.trials.size());
  if (!a.warnings.empty()) std::fprintf(out, "\nwarnings:\n");
  for (const std::string& w : a.warnings) std::fprintf(out, "  %s\n", w.c_str());
}

// Each if/else pair below writes the same number of commas in both branches, so that every row
// keeps the 20 fields of the heading. A column added to the heading needs its place in both
// branches.
bool writeTrialsCsv(const Analysis& a, const std::string& path) {
  OutputFile f(path);
  if (!f.f) return false;
  std::fprintf(f.f,
               "trial,measured,motion_s,photon_s,latency_ms,latency_uncertainty_ms,motion_uncertainty_ms,"
               "photon_uncertainty_ms,rise_model,motion_frame,photon_frame,required_move_m,move_s,move_uncertainty_ms,"
               "latency_after_move_ms,latency_after_move_uncertainty_ms,cue_s,settled_lag_ms,settled_lag_uncertainty_ms,note\n");
  for (const TrialResult& t : a.trials) {
    std::fprintf(f.f, "%d,%d,", t.number, t.measured ? 1 : 0);
    if (t.timed)
      std::fprintf(f.f, "%.6f,", t.motion.time);
    else
      std::fprintf(f.f, ",");
    if (t.lens.green)
      std::fprintf(f.f, "%.6f,", t.photonTime);
    else
      std::fprintf(f.f, ",");
    // Six fields: four figures in ms, the rise model and the motion frame. Frames are counted from
    // 1 here, as in the first column of writeSignalsCsv, so index 0 is written as 1.
    if (t.timed)
      std::fprintf(f.f, "%.4f,%.4f,%.4f,%.4f,%s,%zu,", t.latencyMs, t.uncertaintyMs, t.motionUncertaintyMs,
                   t.photonUncertaintyMs, t.riseModel, t.motion.frame + 1);
    else
      std::fprintf(f.f, ",,,,,,");
    if (t.lens.green)
      std::fprintf(f.f, "%zu,", t.lens.photonFrame + 1);
    else
      std::fprintf(f.f, ",");
    if (t.requiredMove > 0.0)
      std::fprintf(f.f, "%.6f,", t.requiredMove);
    else
      std::fprintf(f.f, ",");
    if (t.moveTimed)
      std::fprintf(f.f, "%.6f,%.4f,%.4f,%.4f,", t.moveTime, t.moveUncertaintyMs, t.latencyAfterMoveMs,
                   t.afterMoveUncertaintyMs);
    else
      std::fprintf(f.f, ",,,,");
    if (t.cueHeard)
      std::fprintf(f.f, "%.6f,", t.cueTime);
    else
      std::fprintf(f.f, ",");
    if (t.movementLag.settled)
      std::fprintf(f.f, "%.4f,%.4f,", t.movementLag.settledLagMs, t.movementLag.settledUncertaintyMs);
    else
      std::fprintf(f.f, ",,");
    // The note is free text and may hold commas, hence the quoting.
    std::fprintf(f.f, "%s\n", csvQuoted(t.note).c_str());
  }
  // The prints are not checked one by one, and buffered output may fail only when it is flushed,
  // so the result of closing is the one returned.
  return f.close();
}

// Always one row of 12 fields, even when no trial was averaged: the count is then 0 and the
// figures drawn from it are empty.
bool writeSummaryCsv(const Analysis& a, const std::string& path) {
  OutputFile f(path);
  if (!f.f) return false;
  const Summary& s = a.summary;
  std::fprintf(f.f, "count,mean_ms,median_ms,std_ms,ci95_low_ms,ci95_high_ms,min_ms,max_ms,display_hz,display_flashes,"
                   "persistence_min_ms,persistence_max_ms\n");
  // Figures a count cannot give stay empty: no mean of no trial, no spread
  // of one.
  std::fprintf(f.f, "%zu,", s.count);
  if (s.count > 0)
    std::fprintf(f.f, "%.4f,%.4f,", s.mean, s.median);
  else
    std::fprintf(f.f, ",,");
  if (s.count > 1)
    std::fprintf(f.f, "%.4f,%.4f,%.4f,", s.stddev, s.mean - s.ci95, s.mean + s.ci95);
  else
    std::fprintf(f.f, ",,,");
  if (s.count > 0)
    std::fprintf(f.f, "%.4f,%.4f,", s.min, s.max);
  else
    std::fprintf(f.f, ",,");
  const bool flashes = a.lens.flashPeriod > 0.0;
  // Unlike the latency figures, an unknown refresh rate is written as 0.0000 and not left empty.
  std::fprintf(f.f, "%.4f,%d,", a.displayPeriod > 0.0 ? 1.0 / a.displayPeriod : 0.0, flashes ? 1 : 0);
  // Without a flash length the single comma still parts two empty fields.
  if (flashes && a.persistence.hi > 0.0)
    std::fprintf(f.f, "%.4f,%.4f\n", a.persistence.lo * 1000.0, a.persistence.hi * 1000.0);
  else
    std::fprintf(f.f, ",\n");
  return f.close();
}

// The lens light, colours and green shares are read by the same frame index, so each must have an
// entry for every frame of the recording.
bool writeSignalsCsv(const Analysis& a, const std::string& path) {
  OutputFile f(path);
  if (!f.f) return false;
  const Recording& r = a.recording;
  const std::vector<float> d = departures(a);
  std::fprintf(f.f, "frame,time_s,lens_r,lens_g,lens_b,lens_colour,green_share,departure\n");
  for (size_t i = 0; i < r.frames(); ++i) {
    const Linear& l = r.lensLight[i];
    std::fprintf(f.f, "%zu,%.6f,%.5f,%.5f,%.5f,%s,%.5f,", i + 1, r.time[i], static_cast<double>(l[0]),
                 static_cast<double>(l[1]), static_cast<double>(l[2]), lensColourName(a.lens.colours[i]),
                 static_cast<double>(a.lens.greenShare[i]));
    // The comma before this field is already written, so ending the line here leaves it empty and
    // the row whole.
    if (std::isnan(d[i]))
      std::fprintf(f.f, "\n");
    else
      std::fprintf(f.f, "%.4f\n", static_cast<double>(d[i]));
  }
  return f.close();
}
