/*
 * Renders synthetic scenes to video files with known truth, runs the video-latency program on them
 * through the shell, and loads what it printed and wrote so that tests can compare the two. A test
 * usually takes a folder from workDir, makes a clip in it, hands the clip's path to runTool and
 * holds the returned rows against the clip's truth. Failed steps show in the returned values, so
 * callers check ok and exitCode before they read rows.
 */
#include "tool_run.h"

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

std::string workDir(const std::string& name) {
  const std::filesystem::path dir = std::filesystem::path(VIDEO_LATENCY_WORK_DIR) / name;
  // Results left by an earlier run would otherwise be read as this run's, so each test needs a
  // name of its own.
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

// Quotes switch comma splitting off and on and are dropped themselves: a,"b,c" gives a and b,c.
std::vector<std::string> splitCsv(const std::string& line) {
  std::vector<std::string> out;
  std::string field;
  bool quoted = false;
  for (char c : line) {
    if (c == '"') {
      quoted = !quoted;
    } else if (c == ',' && !quoted) {
      out.push_back(field);
      field.clear();
    } else {
      field += c;
    }
  }
  out.push_back(field);
  return out;
}

// Appended piece by piece: GCC 12 at -O3 warns falsely (-Wrestrict) on "'" + s.
std::string quote(const std::string& s) {
  std::string q(1, '\'');
  q += s;
  q += '\'';
  return q;
}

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
    // A short row is padded with empty strings, so at() finds every header column; surplus fields
    // are dropped.
    for (size_t i = 0; i < header.size(); ++i) row[header[i]] = i < f.size() ? f[i] : "";
    rows.push_back(row);
  }
  return rows;
}

ToolRun runTool(const std::string& video, const std::vector<std::string>& args, const std::string& outDir) {
  ToolRun run;
  run.outDir = outDir;
  // Beside outDir, not inside it: the shell opens both files before the tool starts, when outDir
  // may not exist yet.
  const std::string out = outDir + ".stdout", err = outDir + ".stderr";
  std::string command = quote(VIDEO_LATENCY_PATH) + " --threads 2 --out " + quote(outDir);
  for (const std::string& a : args) (command += ' ') += quote(a);
  if (!video.empty()) (command += ' ') += quote(video);
  ((command += " >") += quote(out)) += " 2>";
  command += quote(err);
  const int status = std::system(command.c_str());
  // Exit codes span 0 to 255, so -1 cannot be mistaken for one.
  run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  run.out = readText(out);
  run.err = readText(err);
  // A missing file reads as no rows, so a run that wrote nothing leaves trials and summary empty.
  run.trials = readCsv(outDir + "/trials.csv");
  const auto summary = readCsv(outDir + "/summary.csv");
  if (!summary.empty()) run.summary = summary.front();
  return run;
}

MadeVideo makeTrialsVideo(const std::string& path, const SynthScene& scene, const std::vector<SynthTrial>& trials,
                          HeadsetPhases phases, const WriterSettings& settings) {
  MadeVideo v;
  v.path = path;
  const Headset headset = headsetFromTrials(trials, phases, 90.0);
  v.truth = truthOf(scene, headset, &trials);
  v.ok = makeVideo(path, scene, headset, v.truth, settings, &v.error);
  return v;
}

MadeVideo makeShortClip(const std::string& dir, const char* extension, const SynthScene& scene,
                        const std::vector<double>& latencyMs, const char* codec) {
  std::vector<SynthTrial> trials;
  for (double ms : latencyMs) {
    SynthTrial t;
    t.latency = ms / 1000.0;
    trials.push_back(t);
  }
  WriterSettings settings;
  settings.codec = codec;
  settings.threads = 2;
  return makeTrialsVideo(dir + "/clip." + extension, scene, trials, kShortPhases, settings);
}

void expectWithinStated(const std::map<std::string, std::string>& row, const SynthTruth& truth,
                        const std::string& label) {
  constexpr double kRounding = 1e-4;  // milliseconds
  // Throws on an absent column or an empty field, so pass only rows that hold figures.
  auto ms = [&](const char* name) { return std::stod(row.at(name)); };
  EXPECT_NEAR(ms("latency_ms"), truth.latency() * 1000.0, ms("latency_uncertainty_ms") + kRounding) << label;
  EXPECT_NEAR(ms("motion_s") * 1000.0, truth.motionTime * 1000.0, ms("motion_uncertainty_ms") + kRounding) << label;
  EXPECT_NEAR(ms("photon_s") * 1000.0, truth.greenTime * 1000.0, ms("photon_uncertainty_ms") + kRounding) << label;
}

bool reportedRegion(const std::string& out, const std::string& label, Rect* r) {
  const size_t at = out.find(label + " region: ");
  if (at == std::string::npos) return false;
  // 9 is the length of " region: ". The rectangle ends at the next space: "120,30,40,40 (found)"
  // yields 120,30,40,40.
  const size_t start = at + label.size() + 9;
  return parseRect(out.substr(start, out.find(' ', start) - start), r);
}
