// The run command, scripts/run.sh, on this build tree. Its demo, as a user
// without a headset gets it (the demo scenario on the simulated headset,
// unpaced): the report must find the picture green in the very frame of the
// move in both eyes, and the pictures must show each phase. With a runtime
// of the system's, and in the demo, Ctrl+C and SIGTERM end the command, and
// Quobbin and the private X server with it.
#include "tests/xr/eye_picture.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <ostream>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;

std::string readFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

std::vector<std::string> words(const std::string& line) {
  std::istringstream in(line);
  std::vector<std::string> out;
  for (std::string w; in >> w;) out.push_back(w);
  return out;
}

// The report's table: column name to the first measurement's value.
std::map<std::string, std::string> firstMeasurement(const std::string& report) {
  std::istringstream in(report);
  std::map<std::string, std::string> row;
  for (std::string line; std::getline(in, line);) {
    if (line.rfind("#  start", 0) != 0) continue;
    const std::vector<std::string> names = words(line);
    std::string values;
    std::getline(in, values);
    const std::vector<std::string> cells = words(values);
    for (size_t i = 0; i < names.size() && i < cells.size(); ++i) row[names[i]] = cells[i];
    break;
  }
  return row;
}

struct Demo {
  int status = -1;
  std::string output;  // what the command printed
  fs::path folder;
};

Demo runDemo() {
  Demo d;
  d.folder = fs::path(QUOBBIN_TEST_RUNS) / "demo";
  fs::remove_all(d.folder);
  fs::create_directories(d.folder);
  const fs::path output = d.folder.parent_path() / "demo_command_output.txt";
  const std::string command = std::string("bash ") + QUOBBIN_SOURCE_DIR "/scripts/run.sh --simulated --unpaced" +
                              " --binary-dir " + QUOBBIN_BINARY_DIR + " --out " + d.folder.string() + " >" +
                              output.string() + " 2>&1 </dev/null";
  const int status = std::system(command.c_str());
  d.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  d.output = readFile(output);
  return d;
}

// The one picture pair of a phase: "<k>-<phase>-frame<N>_<eye>.png".
struct PhasePicture {
  std::string frame;  // empty when there is none
  EyePicture eye[2];
};

PhasePicture phasePicture(const fs::path& folder, const std::string& numberedPhase) {
  PhasePicture picture;
  const std::regex name(numberedPhase + "-frame([0-9]+)_left\\.png");
  std::error_code error;
  for (const fs::directory_entry& entry : fs::directory_iterator(folder / "pictures", error)) {
    std::smatch match;
    const std::string file = entry.path().filename().string();
    if (std::regex_match(file, match, name)) picture.frame = match[1];
  }
  if (picture.frame.empty()) return picture;
  const std::string stem = (folder / "pictures" / (numberedPhase + "-frame" + picture.frame)).string();
  picture.eye[0] = readEyePicture(stem + "_left.png");
  picture.eye[1] = readEyePicture(stem + "_right.png");
  return picture;
}

bool isColour(const uint8_t* p, uint8_t r, uint8_t g, uint8_t b) {
  auto near = [](uint8_t a, uint8_t want) { return a + 12 >= want && a <= want + 12; };
  return near(p[0], r) && near(p[1], g) && near(p[2], b);
}

bool isMarker(const uint8_t* p) { return isColour(p, 0, 0, 0); }

struct PhaseCase {
  const char* picture;
  uint8_t r, g, b;    // the enclosing cube's colour as stored (sRGB)
  bool markersShow;   // the black controller markers stand out
  bool wallShows;     // red cubes of the wall
};

const PhaseCase kPhases[] = {
    {"1-idle", 89, 89, 89, true, false},     {"2-settling", 0, 0, 0, false, false},
    {"3-sampling", 0, 0, 255, true, false},  {"4-armed", 255, 0, 0, true, false},
    {"5-detection", 0, 255, 0, true, false}, {"6-wall-on", 89, 89, 89, true, true},
};

void expectPhaseShown(const PhaseCase& c, const EyePicture& eye) {
  ASSERT_EQ(eye.error, "");
  const uint32_t all = eye.width * eye.height;
  const uint32_t cube = eye.count([&](const uint8_t* p) { return isColour(p, c.r, c.g, c.b); });
  EXPECT_GT(cube, all / 2) << "the cube's colour is not most of the view";
  if (c.markersShow) {
    // The two spheres of 3 cm radius, about a metre away: the left
    // controller's left of the middle of the view, the right one's right of it.
    auto markersOn = [&](bool rightHalf) {
      return eye.count([&](const uint8_t* p) {
        const size_t x = static_cast<size_t>(p - eye.rgba.data()) / 4 % eye.width;
        return isMarker(p) && (x >= eye.width / 2) == rightHalf;
      });
    };
    for (const bool rightHalf : {false, true}) {
      EXPECT_GT(markersOn(rightHalf), 100u) << (rightHalf ? "right" : "left") << " controller";
      EXPECT_LT(markersOn(rightHalf), all / 100) << (rightHalf ? "right" : "left") << " controller";
    }
  }
  const uint32_t wall = eye.count([](const uint8_t* p) { return isColour(p, 255, 0, 0); });
  if (c.wallShows) {
    EXPECT_GT(wall, 1000u);
  } else if (c.r != 255) {
    EXPECT_EQ(wall, 0u);
  }
}

// One run for all checks: the demo takes a while even unpaced.
TEST(Demo, RunsToAPassingReportAndPicturesOfEachPhase) {
  const Demo d = runDemo();
  ASSERT_EQ(d.status, 0) << d.output;
  // Quobbin's own console came through as it ran, then the report.
  EXPECT_NE(d.output.find("\nPlace the controllers on a static surface."), std::string::npos) << d.output;
  EXPECT_NE(d.output.find("\n=== Test Complete. ===\n"), std::string::npos) << d.output;
  EXPECT_NE(d.output.find("result: PASS"), std::string::npos) << d.output;
  EXPECT_NE(d.output.find("ending Quobbin"), std::string::npos) << d.output;

  const std::string report = readFile(d.folder / "report.txt");
  std::map<std::string, std::string> row = firstMeasurement(report);
  ASSERT_FALSE(row.empty()) << report;
  EXPECT_NE(row["moved"], "-") << report;
  EXPECT_EQ(row["lag_left"], "0") << report;
  EXPECT_EQ(row["lag_right"], "0") << report;
  EXPECT_EQ(row["false_left"], "0") << report;
  EXPECT_EQ(row["false_right"], "0") << report;
  EXPECT_EQ(row["drift_printed"], row["drift_trace"]) << report;
  EXPECT_NE(report.find("result: PASS"), std::string::npos) << report;

  for (const PhaseCase& c : kPhases) {
    SCOPED_TRACE(c.picture);
    const PhasePicture picture = phasePicture(d.folder, c.picture);
    ASSERT_FALSE(picture.frame.empty()) << "no such picture; the command printed:\n" << d.output;
    for (const EyePicture& eye : picture.eye) expectPhaseShown(c, eye);
    // The detection picture is of the frame the report found the move in.
    if (std::string(c.picture) == "5-detection") {
      EXPECT_EQ(picture.frame, row["moved"]);
    }
  }
}

// --- Ending the command from outside

// Wall-clock limit on waiting for Quobbin's console, only so that a hang
// fails instead of blocking the suite; no result depends on it.
constexpr auto kWaitLimit = std::chrono::seconds(120);

// Quobbin and X servers whose environment holds `marker`.
std::vector<std::string> processesWith(const std::string& marker) {
  std::vector<std::string> found;
  std::error_code error;
  for (const fs::directory_entry& entry : fs::directory_iterator("/proc", error)) {
    const std::string environment = readFile(entry.path() / "environ");
    if (environment.find(marker) == std::string::npos) continue;
    const std::string program = fs::read_symlink(entry.path() / "exe", error).filename().string();
    if (program == "quobbin" || program == "Xvfb") found.push_back(program + " " + entry.path().filename().string());
  }
  return found;
}

struct EndCase {
  const char* name;
  bool headset;     // a runtime the command takes for the system's; else the demo
  bool ctrlC;       // SIGINT to the command's process group, as a terminal sends it; else SIGTERM to the command
  int exitCode;
  const char* said;
};

void PrintTo(const EndCase& c, std::ostream* out) { *out << c.name; }

class RunCommandEnd : public ::testing::TestWithParam<EndCase> {};

TEST_P(RunCommandEnd, EndsTheCommandQuobbinAndTheDisplay) {
  const EndCase& c = GetParam();
  const fs::path folder = fs::path(QUOBBIN_TEST_RUNS) / (std::string("end_") + c.name);
  fs::remove_all(folder);
  fs::create_directories(folder);
  const std::string marker = "QUOBBIN_RUN_COMMAND_TEST=" + folder.string();
  // A copy of the simulated headset's manifest is not the build's own, so
  // the command takes it for a headset's runtime and runs Quobbin on it.
  const fs::path manifest = folder / "runtime.json";
  fs::copy_file(fs::path(QUOBBIN_BINARY_DIR) / "simxr" / "simxr_runtime.json", manifest);
  const std::string script = QUOBBIN_SOURCE_DIR "/scripts/run.sh";
  const std::string binaryDir = QUOBBIN_BINARY_DIR;
  const std::string out = folder.string();
  const std::string output = (folder / "command_output.txt").string();

  const pid_t command = fork();
  if (command == 0) {
    setpgid(0, 0);
    putenv(const_cast<char*>(marker.c_str()));
    unsetenv("DISPLAY");
    if (c.headset) {
      setenv("XR_RUNTIME_JSON", manifest.c_str(), 1);
    } else {
      unsetenv("XR_RUNTIME_JSON");
    }
    freopen(output.c_str(), "w", stdout);
    dup2(STDOUT_FILENO, STDERR_FILENO);
    freopen("/dev/null", "r", stdin);
    execl("/bin/bash", "bash", script.c_str(), "--binary-dir", binaryDir.c_str(), "--out", out.c_str(),
          static_cast<char*>(nullptr));
    _exit(127);
  }
  ASSERT_GT(command, 0);
  setpgid(command, command);

  const auto start = std::chrono::steady_clock::now();
  bool focused = false;
  int status = 0;
  bool ended = false;
  while (!focused && !ended && std::chrono::steady_clock::now() - start < kWaitLimit) {
    focused = readFile(folder / "console.txt").find("[5] Focused") != std::string::npos;
    ended = waitpid(command, &status, WNOHANG) == command;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  if (!ended) {
    if (focused) {
      EXPECT_FALSE(processesWith(marker).empty()) << "Quobbin is not running";
      if (c.ctrlC) {
        kill(-command, SIGINT);
      } else {
        kill(command, SIGTERM);
      }
    } else {
      kill(-command, SIGKILL);
    }
    waitpid(command, &status, 0);
  }
  const std::string printed = readFile(output);
  ASSERT_TRUE(focused) << (ended ? "the command ended before the session was focused:\n" : "no focused session in time:\n")
                       << printed;
  ASSERT_TRUE(WIFEXITED(status)) << printed;
  EXPECT_EQ(WEXITSTATUS(status), c.exitCode) << printed;
  EXPECT_NE(printed.find(c.said), std::string::npos) << printed;
  EXPECT_NE(printed.find(c.headset ? "OpenXR runtime: " + manifest.string() : "no OpenXR runtime found"),
            std::string::npos)
      << printed;
  const std::vector<std::string> left = processesWith(marker);
  EXPECT_TRUE(left.empty()) << "still running: " << left.front();
  // They would outlive the test.
  for (const std::string& process : left) kill(std::stoi(process.substr(process.find(' ') + 1)), SIGKILL);
}

INSTANTIATE_TEST_SUITE_P(Signals, RunCommandEnd,
                         ::testing::Values(EndCase{"headset_ctrl_c", true, true, 130, "interrupted: ending Quobbin"},
                                           EndCase{"headset_sigterm", true, false, 143, "terminated: ending Quobbin"},
                                           EndCase{"demo_ctrl_c", false, true, 130, "interrupted: ending Quobbin"},
                                           EndCase{"demo_sigterm", false, false, 143, "terminated: ending Quobbin"}),
                         [](const ::testing::TestParamInfo<EndCase>& end) { return std::string(end.param.name); });

}  // namespace
