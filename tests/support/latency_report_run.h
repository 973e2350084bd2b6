#pragma once
// latency-report run as a program on a trace, and its tables read back by
// column name, for the tests that judge a whole run of quobbin by it.
#include <sys/wait.h>

#include <cstdio>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

// One measurement's cells of all the report's tables, by column name.
using ReportRow = std::map<std::string, std::string>;

// The report's tables (the move's, the pictures'): each a header line
// starting with "#", a row a measurement, then a line of another shape.
// A measurement's rows are merged into one by its number, in the report's
// order.
inline std::vector<ReportRow> reportTable(const std::string& out) {
  std::vector<ReportRow> rows;
  std::istringstream lines(out);
  std::vector<std::string> header;
  for (std::string line; std::getline(lines, line);) {
    std::istringstream words(line);
    std::vector<std::string> cells;
    for (std::string word; words >> word;) cells.push_back(word);
    if (!cells.empty() && cells[0] == "#") {
      header = cells;
    } else if (!header.empty() && cells.size() == header.size()) {
      ReportRow* row = nullptr;
      for (ReportRow& known : rows)
        if (known.at("#") == cells[0]) row = &known;
      if (row == nullptr) row = &rows.emplace_back();
      for (size_t i = 0; i < cells.size(); ++i) (*row)[header[i]] = cells[i];
    } else {
      header.clear();
    }
  }
  return rows;
}

struct LatencyReport {
  int exitCode = -1;
  std::string out;                    // standard output and error
  std::vector<ReportRow> measurements;  // reportTable(out)
};

// The latency-report at `tool` on `trace`, with quobbin's console when
// there is one.
inline LatencyReport judgeWithLatencyReport(const std::string& tool, const std::string& trace,
                                            const std::optional<std::string>& consolePath = std::nullopt) {
  LatencyReport report;
  std::string command = "'" + tool + "'";
  if (consolePath) command += " --console '" + *consolePath + "'";
  command += " '" + trace + "' 2>&1";
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return report;
  char buffer[4096];
  for (size_t n; (n = fread(buffer, 1, sizeof buffer, pipe)) > 0;) report.out.append(buffer, n);
  const int status = pclose(pipe);
  report.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  report.measurements = reportTable(report.out);
  return report;
}
