#include "results.h"

#include "lag_report.h"
#include "report.h"

#include <filesystem>
#include <thread>

ResultsWanted resultsWanted(const AnalysisOptions& o, const std::string& folder, bool pictures,
                            PictureHeadStart* headStart) {
  ResultsWanted w;
  w.folder = folder;
  w.pictures = pictures;
  w.threads = o.threads;
  w.pxPerMm = o.pxPerMm;
  w.headStart = headStart;
  return w;
}

bool writeResults(const Analysis& a, const ResultsWanted& wanted, std::FILE* report, std::string* pictureError) {
  std::error_code ec;
  std::filesystem::create_directories(wanted.folder, ec);
  const std::filesystem::path dir(wanted.folder);
  // The pictures take longest: they set off first, and the report and the
  // CSV files are written beside them.
  bool drawn = true;
  std::string failed;
  std::thread pictures;
  if (wanted.pictures)
    pictures = std::thread([&] {
      drawn = writePictures(a, wanted.folder, wanted.threads, wanted.pxPerMm, &failed, 0, wanted.headStart);
    });
  printReport(a, report);
  printLagReport(a, report);
  std::fflush(report);
  const bool written = writeTrialsCsv(a, (dir / "trials.csv").string()) &&
                       writeSummaryCsv(a, (dir / "summary.csv").string()) &&
                       writeSignalsCsv(a, (dir / "signals.csv").string()) &&
                       writeLagCsv(a, wanted.pxPerMm, (dir / "lag.csv").string());
  if (pictures.joinable()) pictures.join();
  // As where the pictures follow the CSV files: a CSV file's failure is the one told.
  if (written && !drawn) *pictureError = failed;
  return written && drawn;
}
