/*
 * Runs the sensor-latency program through the shell and turns what it leaves behind into plain
 * data for the tests. A test first takes an emptied folder from workDir, fills it with
 * writeRecording, which returns the truth to compare with, and then calls runSensorLatency. That
 * sends both output streams to files and reads them back together with the two CSV tables. A file
 * that does not exist reads as empty, so after a failed run the tables are empty and the exit code
 * has to be checked first.
 */
#include "sensor_run.h"

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

std::string workDir(const std::string& name) {
  const std::filesystem::path dir = std::filesystem::path(SENSOR_LATENCY_WORK_DIR) / name;
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  return dir.string();
}

std::string readText(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

namespace {

std::vector<std::string> splitCsv(const std::string& line) {
  std::vector<std::string> out;
  std::string field;
  bool quoted = false;
  for (char c : line) {
    if (c == '"')
      quoted = !quoted;
    else if (c == ',' && !quoted) {
      // A comma inside quotes does not get here: a,"b,c",d splits into a then b,c then d, with the
      // quotes dropped.
      out.push_back(field);
      field.clear();
    } else
      field += c;
  }
  out.push_back(field);
  return out;
}

std::string quote(const std::string& s) { return "'" + s + "'"; }

}  // namespace

std::vector<std::map<std::string, std::string>> readCsv(const std::string& path) {
  std::ifstream in(path);
  std::string line;
  std::vector<std::map<std::string, std::string>> rows;
  if (!std::getline(in, line)) return rows;
  const std::vector<std::string> header = splitCsv(line);
  while (std::getline(in, line)) {
    const std::vector<std::string> f = splitCsv(line);
    std::map<std::string, std::string> row;
    // A short row gets empty text for the columns it lacks, so at() works for every heading.
    for (size_t i = 0; i < header.size(); ++i) row[header[i]] = i < f.size() ? f[i] : "";
    rows.push_back(row);
  }
  return rows;
}

SensorRun runSensorLatency(const std::vector<std::string>& args, const std::string& outDir) {
  SensorRun r;
  // The logs lie outside outDir, named by its hash, so that writing them never creates the folder
  // whose absence the tests check.
  const std::string log = std::string(SENSOR_LATENCY_WORK_DIR) + "/" + std::to_string(std::hash<std::string>{}(outDir));
  const std::string out = log + ".stdout", err = log + ".stderr";
  std::string command = quote(SENSOR_LATENCY_PATH);
  for (const std::string& a : args) command += " " + quote(a);
  command += " --out " + quote(outDir) + " >" + quote(out) + " 2>" + quote(err);
  const int status = std::system(command.c_str());
  // A command ended by a signal has no exit code and gives -1.
  r.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  r.out = readText(out);
  r.err = readText(err);
  r.trials = readCsv(outDir + "/trials.csv");
  r.summary = readCsv(outDir + "/summary.csv");
  return r;
}

std::vector<SynthTruth> writeRecording(const std::string& path, const SynthSpec& recipe) {
  const SynthRecording r = synthesise(recipe);
  std::string error;
  // EXPECT and not ASSERT, which cannot be used in a function that returns a value; a failed write
  // is recorded and the test goes on.
  EXPECT_TRUE(writeSynthFile(path, recipe, r, &error)) << error;
  return r.truth;
}

std::vector<SynthTrial> ordinaryTrials(int n) {
  std::vector<SynthTrial> t(static_cast<size_t>(n));
  // For n = 3 the latencies are 20, 27.1 and 34.2 ms.
  for (int i = 0; i < n; ++i) t[static_cast<size_t>(i)].latency = 0.020 + 0.0071 * i;
  return t;
}
