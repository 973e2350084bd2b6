#include "results.h"

#include "pictures.h"
#include "report.h"

#include <filesystem>
#include <functional>
#include <system_error>

namespace fs = std::filesystem;

bool writeResults(const Analysis& a, const std::string& folder, std::string* error) {
  std::error_code ec;
  fs::create_directories(folder, ec);
  if (!fs::is_directory(folder, ec)) {
    *error = "cannot make the folder " + folder;
    return false;
  }
  const fs::path dir(folder);
  const std::pair<const char*, std::function<bool(const std::string&)>> files[] = {
      {"trials.csv", [&](const std::string& p) { return writeTrialsCsv(a, p); }},
      {"summary.csv", [&](const std::string& p) { return writeSummaryCsv(a, p); }},
      {"plot.png", [&](const std::string& p) { return writeTrialPlot(a, p); }},
      {"histogram.png", [&](const std::string& p) { return writeHistogram(a, p); }},
  };
  std::vector<fs::path> written;
  auto discard = [&] {
    for (const fs::path& p : written) fs::remove(p, ec);
  };
  for (const auto& [name, write] : files) {
    const fs::path temp = dir / (std::string(".") + name + ".partial");
    written.push_back(temp);
    if (!write(temp.string())) {
      discard();
      *error = "cannot write " + (dir / name).string();
      return false;
    }
  }
  for (size_t i = 0; i < written.size(); ++i) {
    fs::rename(written[i], dir / files[i].first, ec);
    if (ec) {
      discard();
      *error = "cannot write " + (dir / files[i].first).string() + ": " + ec.message();
      return false;
    }
  }
  return true;
}
