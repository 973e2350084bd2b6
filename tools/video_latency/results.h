#pragma once
// Everything a measurement leaves once it is made: the report, the CSV
// files and the pictures, as video-latency writes them.
#include "analysis.h"
#include "pictures.h"

#include <cstdio>
#include <string>

struct ResultsWanted {
  std::string folder;  // the CSV files and pictures go here (made if missing)
  bool pictures = true;
  int threads = 0;        // decoder threads, as measured with
  double pxPerMm = 0.0;   // as measured with
  PictureHeadStart* headStart = nullptr;  // the pictures' readers already on their way (null: none)
};

// As measured with `o`.
ResultsWanted resultsWanted(const AnalysisOptions& o, const std::string& folder, bool pictures,
                            PictureHeadStart* headStart);

// The report goes to `report` (flushed) while the pictures are read and
// drawn. False when a file cannot be written: `pictureError` then names the
// picture that failed, if the CSV files were written.
bool writeResults(const Analysis& a, const ResultsWanted& wanted, std::FILE* report, std::string* pictureError);
