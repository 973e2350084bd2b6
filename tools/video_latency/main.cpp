// video-latency: motion-to-photon latency from a high-speed video of the
// controller and the headset lens.
#include "analysis.h"
#include "pictures.h"
#include "results.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace {

// Scripts can tell the outcomes apart by these values. kMeasured also ends a --help run, and
// kNoTrial is returned only after the results have been written, so an output folder exists in
// that case too.
enum Exit { kMeasured = 0, kUsage = 1, kUnreadable = 2, kBadRegion = 3, kNoTrial = 4, kCannotWrite = 5 };

// The defaults quoted here are plain text, not read from AnalysisOptions: a default changed there
// must be changed here as well.
const char* const kUsageText =
    "usage: video-latency [options] VIDEO\n"
    "  --lens X,Y,W,H        the lens region in pixels (found when not given)\n"
    "  --controller X,Y,W,H  the controller region in pixels (found when not given)\n"
    "  --out DIR             where the CSV files and pictures go (default: VIDEO's name + -latency)\n"
    "  --mad-multiple K      the motion threshold in rest spreads (default 6)\n"
    "  --exposure-ms E       the camera's exposure (shutter) time; not given: any from 0 to a frame interval\n"
    "  --readout-ms R        a rolling shutter's readout time, top row to bottom; 0 for a global shutter;\n"
    "                        not given: taken as 0, with a warning where it would matter\n"
    "  --display-hz F        the headset display's refresh when it does not flash, and the nearest of the\n"
    "                        refreshes a flashing one's flashes cannot tell apart (default 90)\n"
    "  --px-per-mm X         the controller's scale: pixels a millimetre where it moves\n"
    "  --required-move M     the Required Move Quobbin printed, metres; one, or a comma list one a trial\n"
    "                        (with --px-per-mm: each latency also from the moment the controller had moved it)\n"
    "  --threads N           decoder threads (default: the library's choice)\n"
    "  --no-pictures         write no PNG files\n";

// Hands back the exit code so that main can report a problem and leave in one return statement.
int usage(const std::string& problem) {
  std::fprintf(stderr, "video-latency: %s\n%s", problem.c_str(), kUsageText);
  return kUsage;
}

// The whole text must be a number: strtod stops at the first character it cannot use, so "12px"
// leaves end on 'p' and is refused. The comparisons also refuse NaN, and the upper bound refuses
// infinity. *out is overwritten even when the result is false.
bool parseNumber(const std::string& text, double* out, bool zeroToo = false) {
  char* end = nullptr;
  *out = std::strtod(text.c_str(), &end);
  return !text.empty() && *end == '\0' && (*out > 0.0 || (zeroToo && *out == 0.0)) && *out < 1e6;
}

// Every piece must parse, so an empty one ("0.001,,0.002" or a trailing comma) fails the whole
// list. On failure *out keeps the pieces read before the bad one.
bool parseList(const std::string& text, std::vector<double>* out) {
  out->clear();
  size_t from = 0;
  while (true) {
    const size_t comma = text.find(',', from);
    double v = 0.0;
    // Each move must be under a metre, which turns away a value such as 1.5 typed in millimetres.
    if (!parseNumber(text.substr(from, comma == std::string::npos ? std::string::npos : comma - from), &v) || v >= 1.0)
      return false;
    out->push_back(v);
    if (comma == std::string::npos) return true;
    from = comma + 1;
  }
}

}  // namespace

int main(int argc, char** argv) {
  AnalysisOptions o;
  std::string outDir;
  bool pictures = true;
  // An option with a value checks hasValue before it touches argv[i + 1], then advances i past the
  // value so that the next turn does not take it for the video.
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    const bool hasValue = i + 1 < argc;
    if (arg == "--no-pictures") {
      pictures = false;
    } else if (arg == "--lens" || arg == "--controller") {
      Rect r;
      if (!hasValue || !parseRect(argv[i + 1], &r)) return usage(arg + " needs X,Y,W,H in whole pixels");
      (arg == "--lens" ? o.lens : o.controller) = r;
      (arg == "--lens" ? o.lensGiven : o.controllerGiven) = true;
      ++i;
    } else if (arg == "--out") {
      if (!hasValue) return usage("--out needs a folder");
      outDir = argv[++i];
    } else if (arg == "--mad-multiple") {
      if (!hasValue || !parseNumber(argv[i + 1], &o.madMultiple)) return usage("--mad-multiple needs a number above 0");
      ++i;
    } else if (arg == "--readout-ms") {
      // 0 says the shutter is global, which is more than leaving it out.
      if (!hasValue || !parseNumber(argv[i + 1], &o.readout, true))
        return usage("--readout-ms needs a number of 0 (a global shutter) or above");
      // Milliseconds on the command line, seconds in the options.
      o.readout /= 1000.0;
      o.readoutGiven = true;
      ++i;
    } else if (arg == "--exposure-ms" || arg == "--display-hz") {
      double v = 0;
      if (!hasValue || !parseNumber(argv[i + 1], &v)) return usage(arg + " needs a number above 0");
      if (arg == "--display-hz")
        o.displayHz = v;
      else
        o.exposure = v / 1000.0;
      ++i;
    } else if (arg == "--px-per-mm") {
      if (!hasValue || !parseNumber(argv[i + 1], &o.pxPerMm)) return usage("--px-per-mm needs a number above 0");
      ++i;
    } else if (arg == "--required-move") {
      if (!hasValue || !parseList(argv[i + 1], &o.requiredMoves))
        return usage("--required-move needs metres above 0, or a comma list of them (e.g. 0.000899)");
      ++i;
    } else if (arg == "--threads") {
      double n = 0;
      // A fraction changes when cast (2.5 becomes 2) and is refused, as is 0.5. parseNumber's
      // bound has already kept n within the range of int.
      if (!hasValue || !parseNumber(argv[i + 1], &n) || n != static_cast<int>(n) || n > 64)
        return usage("--threads needs a whole number from 1 to 64");
      o.threads = static_cast<int>(n);
      ++i;
    } else if (arg == "--help" || arg == "-h") {
      std::fputs(kUsageText, stdout);
      return kMeasured;
    } else if (!arg.empty() && arg[0] == '-') {
      return usage("unknown option " + arg);
    } else if (o.video.empty()) {
      o.video = arg;
    } else {
      return usage("one video at a time");
    }
  }
  if (o.video.empty()) return usage("no video given");
  // Both or neither: the two sides are true together or false together, otherwise they differ.
  if ((o.pxPerMm > 0.0) != !o.requiredMoves.empty())
    return usage("--px-per-mm and --required-move go together: the Required Move in pixels needs both");
  // stem() drops the folder and the last extension, so clips/run1.mp4 writes to run1-latency in
  // the working directory.
  if (outDir.empty()) outDir = std::filesystem::path(o.video).stem().string() + "-latency";

  // The pictures' readers set off while the trials are still being measured.
  PictureHeadStart headStart;
  // The callback holds headStart and o by reference, so both must outlive every use of it;
  // writeResults later gets the same headStart.
  if (pictures)
    o.restFound = [&](const Analysis& partial, const TrialResult& t) { headStart.restFound(partial, t, o.threads); };
  const Analysis a = analyseVideo(o);
  // An unreadable video or a bad region ends the run before anything is written.
  if (a.outcome == AnalysisOutcome::Unreadable) {
    std::fprintf(stderr, "video-latency: %s\n", a.error.c_str());
    return kUnreadable;
  }
  if (a.outcome == AnalysisOutcome::BadRegion) {
    std::fprintf(stderr, "video-latency: %s\n", a.error.c_str());
    return kBadRegion;
  }
  std::string pictureError;
  if (!writeResults(a, resultsWanted(o, outDir, pictures, &headStart), stdout, &pictureError)) {
    std::fprintf(stderr, "video-latency: cannot write the results to %s%s%s\n", outDir.c_str(),
                 pictureError.empty() ? "" : ": ", pictureError.c_str());
    return kCannotWrite;
  }
  std::printf("\nresults: %s\n", outDir.c_str());
  // Checked after writing, so that a video without a trial still leaves its results behind.
  if (a.outcome == AnalysisOutcome::NoTrial) {
    std::fprintf(stderr, "video-latency: %s\n", a.error.c_str());
    return kNoTrial;
  }
  return kMeasured;
}
