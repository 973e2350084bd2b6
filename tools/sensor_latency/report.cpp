#include "report.h"

#include "csv_writer.h"
#include "output_file.h"

#include <cmath>

namespace {

std::string displayFacts(const LightAnalysis& l) {
  char t[128];
  if (l.pulsed)
    std::snprintf(t, sizeof t, "refresh %.2f Hz, persistence %.2f ms", l.refreshHz, l.persistenceMs);
  else
    std::snprintf(t, sizeof t, "no pulse train: refresh and persistence not seen");
  return t;
}

}  // namespace

void printHeader(const Analysis& a, std::FILE* out) {
  const SoundFile& s = a.sound;
  std::fprintf(out, "recording: %s (%s, %d Hz, %zu channels, %.3f s)\n", s.path.c_str(), s.format.c_str(), s.sampleRate,
               s.channels.size(), s.seconds());
  for (size_t c = 0; c < a.channels.size(); ++c) {
    const ChannelFacts& f = a.channels[c];
    const int number = static_cast<int>(c) + 1;
    std::string detail;
    if (f.role == "light")
      detail = a.lightAnalysis.description;
    else if (f.role == "motion")
      detail = std::to_string(a.motionAnalysis.onsets.size()) +
               (a.motionAnalysis.onsets.size() == 1 ? " departure from rest" : " departures from rest");
    else if (f.role == "cue")
      detail = std::to_string(a.cueAnalysis.onsets.size()) + (a.cueAnalysis.onsets.size() == 1 ? " cue" : " cues");
    std::fprintf(out, "channel %d: %s%s%s%s%s\n", number, f.role.empty() ? "unused" : f.role.c_str(),
                 f.why.empty() ? "" : " (", f.why.c_str(), f.why.empty() ? "" : ")",
                 detail.empty() ? "" : (": " + detail).c_str());
  }
}

void printTrial(const Trial& t, std::FILE* out) {
  char motion[32] = "-", photon[32] = "-", latency[32] = "-", pm[32] = "-";
  if (t.hasMotion) std::snprintf(motion, sizeof motion, "%.5f", t.motion);
  if (t.hasPhoton) std::snprintf(photon, sizeof photon, "%.5f", t.photon);
  if (t.kind == TrialKind::Measured) {
    std::snprintf(latency, sizeof latency, "%.2f", t.latencyMs);
    std::snprintf(pm, sizeof pm, "%.2f", t.uncertaintyMs);
  }
  std::fprintf(out, "%5d %12s %12s %12s %8s  %s\n", t.number, motion, photon, latency, pm, t.note.c_str());
}

void printTable(const Analysis& a, std::FILE* out) {
  std::fprintf(out, "\n%5s %12s %12s %12s %8s  %s\n", "trial", "motion (s)", "photon (s)", "latency (ms)", "+- (ms)",
               "note");
  for (const Trial& t : a.trials) printTrial(t, out);
}

void printSummary(const Analysis& a, std::FILE* out) {
  const LatencySummary& s = a.summary;
  size_t falseTriggers = 0, missed = 0, uncued = 0, uncertain = 0;
  for (const Trial& t : a.trials) {
    falseTriggers += t.kind == TrialKind::FalseTrigger;
    missed += t.kind == TrialKind::Missed;
    uncued += t.kind == TrialKind::Measured && !t.averaged && !t.uncertain;
    uncertain += t.kind == TrialKind::Measured && t.uncertain;
  }
  std::fprintf(out, "\n%-12s %6s %9s %9s %9s %9s %9s  %s\n", "latency (ms)", "count", "mean", "median", "std", "min",
               "max", "95% CI of the mean");
  // One latency has no spread and no interval for its mean: "-", not a certain 0.
  char stddev[32] = "-", interval[64] = "-";
  if (s.count > 1) {
    std::snprintf(stddev, sizeof stddev, "%.2f", s.stddev);
    std::snprintf(interval, sizeof interval, "%.2f to %.2f", s.ciLow, s.ciHigh);
  }
  std::fprintf(out, "%-12s %6zu %9.2f %9.2f %9s %9.2f %9.2f  %s\n", "", s.count, s.mean, s.median, stddev, s.min,
               s.max, interval);
  std::fprintf(out, "false triggers: %zu (not averaged); missed: %zu", falseTriggers, missed);
  if (uncued > 0) std::fprintf(out, "; without a cue: %zu (not averaged)", uncued);
  if (uncertain > 0) std::fprintf(out, "; too uncertain: %zu (not averaged)", uncertain);
  std::fprintf(out, "\n");
  std::fprintf(out, "display: %s\n", displayFacts(a.lightAnalysis).c_str());
}

bool writeTrialsCsv(const Analysis& a, const std::string& path) {
  OutputFile f(path);
  if (!f.f) return false;
  std::fprintf(f.f, "trial,motion_s,photon_s,latency_ms,uncertainty_ms,note\n");
  for (const Trial& t : a.trials) {
    std::fprintf(f.f, "%d,", t.number);
    if (t.hasMotion)
      std::fprintf(f.f, "%.6f,", t.motion);
    else
      std::fprintf(f.f, ",");
    if (t.hasPhoton)
      std::fprintf(f.f, "%.6f,", t.photon);
    else
      std::fprintf(f.f, ",");
    if (t.kind == TrialKind::Measured)
      std::fprintf(f.f, "%.4f,%.4f,", t.latencyMs, t.uncertaintyMs);
    else
      std::fprintf(f.f, ",,");
    std::string note = t.note.empty() ? trialKindName(t.kind) : t.note;
    if (t.kind == TrialKind::Measured && !t.note.empty()) note = std::string("measured: ") + t.note;
    std::fprintf(f.f, "%s\n", csvQuoted(note).c_str());
  }
  return f.close();
}

bool writeSummaryCsv(const Analysis& a, const std::string& path) {
  OutputFile f(path);
  if (!f.f) return false;
  const LatencySummary& s = a.summary;
  size_t falseTriggers = 0, missed = 0;
  for (const Trial& t : a.trials) {
    falseTriggers += t.kind == TrialKind::FalseTrigger;
    missed += t.kind == TrialKind::Missed;
  }
  std::fprintf(f.f,
               "count,mean_ms,median_ms,std_ms,min_ms,max_ms,ci95_low_ms,ci95_high_ms,false_triggers,missed,"
               "refresh_hz,persistence_ms,light_channel,motion_channel,cue_channel\n");
  std::fprintf(f.f, "%zu,%.4f,%.4f,", s.count, s.mean, s.median);
  if (s.count > 1) std::fprintf(f.f, "%.4f,", s.stddev);
  else std::fprintf(f.f, ",");
  std::fprintf(f.f, "%.4f,%.4f,", s.min, s.max);
  if (s.count > 1) std::fprintf(f.f, "%.4f,%.4f,", s.ciLow, s.ciHigh);
  else std::fprintf(f.f, ",,");
  std::fprintf(f.f, "%zu,%zu,", falseTriggers, missed);
  if (a.lightAnalysis.pulsed)
    std::fprintf(f.f, "%.3f,%.3f,", a.lightAnalysis.refreshHz, a.lightAnalysis.persistenceMs);
  else
    std::fprintf(f.f, ",,");
  std::fprintf(f.f, "%d,%d,", a.light, a.motion);
  if (a.cue) std::fprintf(f.f, "%d", a.cue);
  std::fprintf(f.f, "\n");
  return f.close();
}
