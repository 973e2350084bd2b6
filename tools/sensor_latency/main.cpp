// sensor-latency: motion-to-photon latency from a sound-card recording of a
// light sensor on the headset lens and a motion sensor on the controller.
#include "analysis.h"
#include "exit_codes.h"
#include "live.h"
#include "report.h"
#include "results.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

const char* const kUsageText =
    "usage: sensor-latency [options] RECORDING\n"
    "       sensor-latency --live [ALSA-DEVICE] [options]\n"
    "  RECORDING          WAV, FLAC, AIFF or anything libsndfile reads: 8 to 192 kHz, 1 to 8 channels\n"
    "  --light N          the light sensor's channel, from 1 (found by its pulses when not given)\n"
    "  --motion N         the motion sensor's channel (found when not given)\n"
    "  --cue N            a channel with the app's cue sound at each test start (found when not given)\n"
    "  --max-latency MS   the longest latency a trial may have (default 500)\n"
    "  --out DIR          where trials.csv, summary.csv, plot.png and histogram.png go\n"
    "                     (default: RECORDING's name + -latency; live: live-latency)\n"
    "  --live [DEVICE]    record from an ALSA capture device (default \"default\") at 48000 Hz and print\n"
    "                     each trial as it completes; Ctrl+C ends it, prints the summary and writes the\n"
    "                     files and the recording (recording.wav)\n"
    "  --channels N       --live: the channels to record (default 2)\n"
    "  --help             this text\n"
    "exit codes: 0 measured, 1 usage, 2 not audio, 3 unsupported rate or channel count, 4 no such channel,\n"
    "            5 sample rate too low for the display's pulses, 6 a channel silent or clipped throughout,\n"
    "            7 channels not found, 8 no trial, 9 cannot write the results,\n"
    "            10 the capture device cannot be opened\n";

// Sends the problem and the full help to stderr and returns the exit code, so that main can report
// and leave in one statement. Help that was asked for goes to stdout instead and counts as
// success.
int usage(const std::string& problem) {
  std::fprintf(stderr, "sensor-latency: %s\n%s", problem.c_str(), kUsageText);
  return kExitUsage;
}

// Accepts a whole decimal number from 1 to 64 and leaves *out alone otherwise. Tighter limits are
// up to the caller.
bool parseChannel(const char* text, int* out) {
  char* end = nullptr;
  const long v = std::strtol(text, &end, 10);
  // "2x" fails because parsing stops at the x. An empty text needs its own test, since there the
  // end is also a terminator. A number too large for long comes back as the largest long and fails
  // the range.
  if (*text == '\0' || *end != '\0' || v < 1 || v > 64) return false;
  *out = static_cast<int>(v);
  return true;
}

// There is no default case, so a compiler that checks switches can point out an outcome added
// later without an exit code.
int exitFor(AnalysisOutcome o) {
  switch (o) {
    case AnalysisOutcome::Measured: return kExitMeasured;
    case AnalysisOutcome::NotAudio: return kExitNotAudio;
    case AnalysisOutcome::Unsupported: return kExitUnsupported;
    case AnalysisOutcome::BadChannel: return kExitBadChannel;
    case AnalysisOutcome::RateTooLow: return kExitRateTooLow;
    case AnalysisOutcome::UnusableChannel: return kExitUnusable;
    case AnalysisOutcome::ChannelsNotFound: return kExitNoChannels;
    case AnalysisOutcome::NoTrial: return kExitNoTrial;
  }
  return kExitUsage;
}

}  // namespace

namespace {

// Prints a finished analysis and turns it into the exit code. The table and summary come before
// the files are written, so a failed write still leaves the figures on the screen.
int reportAnalysis(const Analysis& a, const std::string& outDir) {
  if (a.outcome != AnalysisOutcome::Measured) {
    // When the sound was read but could not be measured, the header is still printed to go with
    // the error.
    if (a.outcome != AnalysisOutcome::NotAudio && a.outcome != AnalysisOutcome::Unsupported &&
        !a.sound.channels.empty())
      printHeader(a, stdout);
    // Stdout may be buffered while stderr is not; without the flush the error could appear ahead
    // of the header.
    std::fflush(stdout);
    std::fprintf(stderr, "sensor-latency: %s\n", a.error.c_str());
    return exitFor(a.outcome);
  }
  printHeader(a, stdout);
  printTable(a, stdout);
  printSummary(a, stdout);
  std::fflush(stdout);
  std::string error;
  if (!writeResults(a, outDir, &error)) {
    std::fprintf(stderr, "sensor-latency: %s\n", error.c_str());
    return kExitCannotWrite;
  }
  std::printf("\nresults: %s\n", outDir.c_str());
  return kExitMeasured;
}

}  // namespace

// Reads the arguments in one pass and in any order. Checks that involve several of them, such as
// --live together with a file, wait until the loop is over.
int main(int argc, char** argv) {
  AnalysisOptions o;
  std::string outDir;
  bool live = false;
  std::string device = "default";
  int liveChannels = 2;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    const bool hasValue = i + 1 < argc;
    if (arg == "--help" || arg == "-h") {
      std::fputs(kUsageText, stdout);
      return kExitMeasured;
    } else if (arg == "--light" || arg == "--motion" || arg == "--cue") {
      // The three options differ only in the field they fill, so they share one parse through a
      // pointer to it.
      int* target = arg == "--light" ? &o.light : arg == "--motion" ? &o.motion : &o.cue;
      if (!hasValue || !parseChannel(argv[i + 1], target)) return usage(arg + " needs a channel number from 1");
      ++i;
    } else if (arg == "--max-latency") {
      char* end = nullptr;
      const double v = hasValue ? std::strtod(argv[i + 1], &end) : 0.0;
      // A missing value must be tested first, because end is still null then. The range is written
      // as a negated "inside" so that "nan", which strtod accepts and which fails every
      // comparison, is refused too.
      if (!hasValue || *end != '\0' || !(v >= 1.0 && v <= 10000.0))
        return usage("--max-latency needs milliseconds from 1 to 10000");
      o.maxLatencyMs = v;
      ++i;
    } else if (arg == "--out") {
      if (!hasValue) return usage("--out needs a folder");
      outDir = argv[++i];
    } else if (arg == "--live") {
      live = true;
      // The device is optional: the next argument is taken as its name unless it starts with a
      // dash. "--live --channels 4" therefore keeps "default", while "--live hw:1" records from
      // hw:1.
      if (hasValue && argv[i + 1][0] != '-') device = argv[++i];
    } else if (arg == "--channels") {
      // parseChannel lets numbers up to 64 through, so the limit for recording is tested
      // separately.
      if (!hasValue || !parseChannel(argv[i + 1], &liveChannels) || liveChannels > kMaxChannels)
        return usage("--channels needs a number from 1 to 8");
      ++i;
    } else if (!arg.empty() && arg[0] == '-') {
      return usage("unknown option " + arg);
    } else if (o.recording.empty()) {
      o.recording = arg;
    } else {
      return usage("one recording at a time");
    }
  }
  if (live) {
    if (!o.recording.empty()) return usage("--live records; it reads no file");
    return runLive(device, liveChannels, o, outDir.empty() ? "live-latency" : outDir);
  }
  if (o.recording.empty()) return usage("no recording given");
  // The stem drops both folder and extension: "takes/run1.wav" gives "run1-latency", created
  // relative to the current directory.
  if (outDir.empty()) outDir = std::filesystem::path(o.recording).stem().string() + "-latency";
  // Keeps progress out of stdout, which carries the report.
  o.progress = stderr;
  return reportAnalysis(analyseRecording(o), outDir);
}
