/*
 * Reports the movement lag of the trials as a text table and as a CSV file with a row for each lag
 * point. Both go through the trials in order and give one without a lag a row with the reason from
 * reasonOf, so that it does not silently drop out. The table shows a trial's first point and
 * settled lag, with a note on what makes them less certain.
 */
#include "lag_report.h"

#include "csv_writer.h"
#include "output_file.h"

#include <cmath>

namespace {

// Also compared with the start of movementLag.problem, so rewording it here alone would stop
// unseen trials from being counted.
const char* kNoMarker = "the controller's marker was not seen in the lens region";

// A missing onset goes before the stored problem.
std::string reasonOf(const TrialResult& t) {
  if (!t.timed) return "the trial has no motion onset";
  return t.movementLag.problem;
}

}  // namespace

// Trials without an onset are left out of both counts: with 2 of those and 3 unseen, the single
// line still replaces the table.
void printLagReport(const Analysis& a, std::FILE* out) {
  size_t unseen = 0, timed = 0;
  for (const TrialResult& t : a.trials) {
    if (!t.timed) continue;
    ++timed;
    if (t.movementLag.problem.rfind(kNoMarker, 0) == 0) ++unseen;
  }
  if (timed == 0) return;
  if (unseen == timed) {
    std::fprintf(out, "\nmovement lag: none (%s in any trial; give a lens region that holds its path)\n", kNoMarker);
    return;
  }
  std::fprintf(out, "\nmovement lag (the controller's marker in the lens against the controller, at equal displacement):\n");
  std::fprintf(out, "%5s %7s %11s %9s %12s %9s %17s  note\n", "trial", "points", "first (ms)", "+- (ms)",
               "settled (ms)", "+- (ms)", "marker/controller");
  for (const TrialResult& t : a.trials) {
    const MovementLag& l = t.movementLag;
    if (!l.found) {
      std::fprintf(out, "%5d %7s %11s %9s %12s %9s %17s  %s\n", t.number, "-", "-", "-", "-", "-", "-",
                   reasonOf(t).c_str());
      continue;
    }
    const LagPoint& p = l.points.front();
    // The dashes fill the same 22 characters as the two numbers (12, a space and 9), which keeps
    // the later columns in line.
    char settled[64] = "           -         -";
    if (l.settled) std::snprintf(settled, sizeof settled, "%12.2f %9.2f", l.settledLagMs, l.settledUncertaintyMs);
    std::string note = l.unseen > 0 ? std::to_string(l.unseen) + " moments left out: the marker was not seen around them" : "";
    // The sign gives only the word, the size is printed without it: 3.2 reads "still falling by
    // 3.2 ms", -3.2 "still rising by 3.2 ms".
    if (l.easing) {
      char by[32];
      std::snprintf(by, sizeof by, "%.1f", std::abs(l.easingMs));
      note += std::string(note.empty() ? "" : "; ") + "still " + (l.easingMs > 0.0 ? "falling" : "rising") + " by " +
              by + " ms over the push's later part: the prediction had not caught up by its end, so the settled "
              "figure is a mean over a changing lag (a longer push shows where it settles)";
    }
    if (l.uneven)
      note += std::string(note.empty() ? "" : "; ") +
              "the lens around the marker was lit unevenly (the wall of cubes, or a lens region reaching past the "
              "lens?): its centroid, and so the lag, is known less well";
    std::fprintf(out, "%5d %7zu %11.2f %9.2f %s %17.3f  %s\n", t.number, l.points.size(), p.lagMs, p.uncertaintyMs,
                 settled, l.markerPerControllerPx, note.c_str());
  }
}

bool writeLagCsv(const Analysis& a, double pxPerMm, const std::string& path) {
  OutputFile out(path);
  if (!out.f) return false;
  std::FILE* f = out.f;
  std::fprintf(f, "trial,time_s,since_onset_ms,controller_px,controller_mm,marker_mapped_px,marker_lens_px,lag_ms,"
                  "lag_uncertainty_ms,note\n");
  for (const TrialResult& t : a.trials) {
    const MovementLag& l = t.movementLag;
    if (!l.found) {
      // Nine commas leave the eight columns between trial and note empty, matching the ten of the
      // header.
      std::fprintf(f, "%d,,,,,,,,,%s\n", t.number, csvQuoted(reasonOf(t)).c_str());
      continue;
    }
    for (const LagPoint& p : l.points) {
      std::fprintf(f, "%d,%.6f,%.3f,%.3f,", t.number, p.time, (p.time - t.motion.time) * 1000.0, p.controllerPx);
      // Without a scale the mm cell stays empty rather than 0, and its comma keeps the later
      // columns in place.
      if (pxPerMm > 0.0)
        std::fprintf(f, "%.4f,", p.controllerPx / pxPerMm);
      else
        std::fprintf(f, ",");
      std::fprintf(f, "%.3f,%.3f,%.3f,%.3f,\"\"\n", p.markerMappedPx, p.markerLensPx, p.lagMs, p.uncertaintyMs);
    }
  }
  return out.close();
}
