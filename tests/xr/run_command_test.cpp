// The run command, scripts/run.sh, on this build tree. Its demo, as a user
// without a headset gets it (the demo scenario on the simulated headset,
// unpaced): the report must find the picture green in the very frame of the
// move in both eyes, and the pictures must show each phase. With a runtime
// of the system's, and in the demo, Ctrl+C and SIGTERM end the command, and
// Quobbin and the private X server with it.
#include "tests/support/file_text.h"
#include "tests/support/latency_report_run.h"
#include "tests/support/signalled_command.h"
#include "tests/xr/eye_picture.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/utsname.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <regex>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;

struct Demo {
  int status = -1;
  std::string output;  // what the command printed
  fs::path folder;
};

// The run command on this build tree (or another BINARY_DIR), from a shell
// without DISPLAY: `environment` is put before the command, `options` after.
Demo runCommand(const std::string& name, const std::string& options, const std::string& environment = "",
                const std::string& binaryDir = QUOBBIN_BINARY_DIR) {
  Demo d;
  d.folder = fs::path(QUOBBIN_TEST_RUNS) / name;
  fs::remove_all(d.folder);
  fs::create_directories(d.folder);
  const fs::path output = d.folder.parent_path() / (name + "_command_output.txt");
  const std::string command = "env -u DISPLAY " + environment + " bash " QUOBBIN_SOURCE_DIR "/scripts/run.sh " +
                              options + " --binary-dir " + binaryDir + " --out " + d.folder.string() + " >" +
                              output.string() + " 2>&1 </dev/null";
  const int status = std::system(command.c_str());
  d.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  d.output = fileText(output);
  return d;
}

Demo runDemo() { return runCommand("demo", "--simulated --unpaced"); }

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
  EXPECT_THAT(d.output, HasSubstr("\nPlace the controllers on a static surface."));
  EXPECT_THAT(d.output, HasSubstr("\n=== Test Complete. ===\n"));
  EXPECT_THAT(d.output, HasSubstr("result: PASS"));
  EXPECT_THAT(d.output, HasSubstr("ending Quobbin"));

  const std::string report = fileText(d.folder / "report.txt");
  const std::vector<ReportRow> measurements = reportTable(report);
  ASSERT_FALSE(measurements.empty()) << report;
  ReportRow row = measurements.front();
  EXPECT_NE(row["moved"], "-") << report;
  EXPECT_EQ(row["lag_left"], "0") << report;
  EXPECT_EQ(row["lag_right"], "0") << report;
  EXPECT_EQ(row["false_left"], "0") << report;
  EXPECT_EQ(row["false_right"], "0") << report;
  EXPECT_EQ(row["drift_printed"], row["drift_trace"]) << report;
  EXPECT_THAT(report, HasSubstr("result: PASS"));
  EXPECT_THAT(d.output, HasSubstr("run: measurement 1: moved in frame " + row["moved"] +
                                  "; frames added by the app: 0 (left eye), 0 (right eye)\n"));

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

// --- The report decides the command's exit code

void writeFile(const fs::path& path, const std::string& text) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

void writeScript(const fs::path& path, const std::string& text) {
  writeFile(path, "#!/bin/bash\n" + text);
  fs::permissions(path, fs::perms::owner_all, fs::perm_options::add);
}

// A build tree of links to this one's, with `replaced` (a path inside it)
// a script of the test's instead.
fs::path treeWith(const fs::path& tree, const std::string& replaced, const std::string& script) {
  fs::remove_all(tree);
  fs::create_directories(tree / "tools");
  const fs::path real = QUOBBIN_BINARY_DIR;
  for (const char* part : {"quobbin", "simxr", "tools/latency-report"}) {
    if (part != replaced) fs::create_symlink(real / part, tree / part);
  }
  writeScript(tree / replaced, script);
  return tree;
}

// The demo's scenario up to the press, and the session's end soon after.
std::string shortScenario(const fs::path& folder, const std::string& lines) {
  const fs::path path = folder.parent_path() / (folder.filename().string() + "_scenario.txt");
  writeFile(path, "eye 256 256\nrest right 0.12 1.05 -0.75\nrest left -0.12 1.05 -0.75\n" + lines);
  return path.string();
}

TEST(RunCommandStatus, NoPressIsNoMeasurementAndTheCommandSaysSo) {
  const fs::path folder = fs::path(QUOBBIN_TEST_RUNS) / "no_press";
  const Demo d = runCommand("no_press", "--simulated --unpaced --scenario " + shortScenario(folder, "at 60 session exit\n"));
  EXPECT_EQ(d.status, 3) << d.output;
  EXPECT_THAT(d.output, HasSubstr("result: NO MEASUREMENT"));
}

// A scenario the simulated headset cannot read stops the command before
// anything runs, with the headset's own report of the line.
TEST(RunCommandStatus, ABadScenarioLineIsReportedBeforeTheRun) {
  const fs::path folder = fs::path(QUOBBIN_TEST_RUNS) / "bad_scenario";
  const std::string scenario = shortScenario(folder, "at 60 press right c\n");
  const Demo d = runCommand("bad_scenario", "--simulated --unpaced --scenario " + scenario);
  EXPECT_EQ(d.status, 1) << d.output;
  EXPECT_THAT(d.output, HasSubstr("simxr: " + scenario + ":4: "));
  EXPECT_THAT(d.output, HasSubstr("run: the simulated headset cannot read " + scenario));
  EXPECT_THAT(d.output, Not(HasSubstr("Quobbin's console follows")));
}

// Quobbin's console with "Required Move" misspelt (byte by byte: the
// console's lines end only when the next begins): the report fails the
// measurement, and so does the command.
TEST(RunCommandStatus, AFailedMeasurementFailsTheCommand) {
  const fs::path tree = treeWith(fs::path(QUOBBIN_TEST_RUNS) / "failed_tree", "quobbin",
                                 "exec " QUOBBIN_BINARY_DIR "/quobbin \"$@\" > >(exec perl -e '$|=1; $/=\\1; "
                                 "while (<STDIN>) { tr/R/r/; print }')\n");
  const Demo d = runCommand("failed", "--simulated --unpaced", "", tree.string());
  EXPECT_EQ(d.status, 1) << d.output;
  EXPECT_THAT(d.output, HasSubstr("result: FAIL"));
}

// A report whose eyes differ: the command's sentence gives each its own
// figure, and the report's code is the command's.
TEST(RunCommandStatus, TheLagSentenceGivesEachEyeItsOwnFigure) {
  const fs::path folder = fs::path(QUOBBIN_TEST_RUNS) / "eyes_differ";
  const fs::path tree = treeWith(folder.string() + "_tree", "tools/latency-report",
                                 "echo '#  start  armed  moved'\n"
                                 "echo '1  45     646    700'\n"
                                 "echo; echo '#  green_left  green_right  lag_left  lag_right'\n"
                                 "echo '1  701         703          1         3'\n"
                                 "echo; echo 'result: FAIL'; exit 1\n");
  const Demo d = runCommand("eyes_differ", "--simulated --unpaced --scenario " + shortScenario(folder, "at 60 session exit\n"),
                            "", tree.string());
  EXPECT_EQ(d.status, 1) << d.output;
  EXPECT_THAT(d.output, HasSubstr("run: measurement 1: moved in frame 700; frames added by the app: 1 (left eye), "
                                  "3 (right eye)\n"));
}

// --- Which runtime: the loader's order

struct RuntimeCase {
  const char* name;
  std::vector<std::string> files;  // under the config folders: "home/", "first/", "second/"
  const char* chosen;
};

void PrintTo(const RuntimeCase& c, std::ostream* out) { *out << c.name; }

class RuntimeOrder : public ::testing::TestWithParam<RuntimeCase> {};

std::string machineArch() {
  utsname name{};
  uname(&name);
  return name.machine;
}

// The command is ended (SIGTERM) as soon as it has said which runtime it
// takes; that ending is tested on its own below.
TEST_P(RuntimeOrder, TheCommandTakesTheFileTheLoaderWould) {
  const RuntimeCase& c = GetParam();
  const fs::path folder = fs::path(QUOBBIN_TEST_RUNS) / (std::string("runtime_") + c.name);
  fs::remove_all(folder);
  const std::string arch = machineArch();
  auto place = [&](std::string file) {
    const size_t at = file.find("ARCH");
    if (at != std::string::npos) file.replace(at, 4, arch);
    return folder / "config" / file;
  };
  for (const std::string& file : c.files) {
    fs::create_directories(place(file).parent_path());
    fs::copy_file(fs::path(QUOBBIN_BINARY_DIR) / "simxr" / "simxr_runtime.json", place(file));
  }
  const fs::path config = folder / "config";
  const fs::path output = folder / "output.txt";
  const std::string line =
      "cd " + folder.string() + " && (env -u DISPLAY -u XR_RUNTIME_JSON XDG_CONFIG_HOME=" + (config / "home").string() +
      " XDG_CONFIG_DIRS=" + (config / "first").string() + ":" + (config / "second").string() + " bash " +
      QUOBBIN_SOURCE_DIR "/scripts/run.sh --binary-dir " QUOBBIN_BINARY_DIR " --out " + (folder / "out").string() +
      " >" + output.string() + " 2>&1 </dev/null & command=$!; for i in $(seq 1200); do"
      " grep -q 'OpenXR runtime' " + output.string() + " && break; sleep 0.05; done;"
      " kill -TERM $command; wait $command)";
  std::system(line.c_str());
  const std::string printed = fileText(output);
  EXPECT_THAT(printed,
              HasSubstr("run: OpenXR runtime: " + place(c.chosen).string() + " (the system's active runtime)\n"));
}

INSTANTIATE_TEST_SUITE_P(
    Files, RuntimeOrder,
    ::testing::Values(
        RuntimeCase{"architecture_first",
                    {"home/openxr/1/active_runtime.json", "home/openxr/1/active_runtime.ARCH.json"},
                    "home/openxr/1/active_runtime.ARCH.json"},
        RuntimeCase{"home_before_the_config_dirs",
                    {"home/openxr/1/active_runtime.json", "first/openxr/1/active_runtime.ARCH.json"},
                    "home/openxr/1/active_runtime.json"},
        RuntimeCase{"first_config_dir_first",
                    {"first/openxr/1/active_runtime.json", "second/openxr/1/active_runtime.ARCH.json"},
                    "first/openxr/1/active_runtime.json"},
        RuntimeCase{"a_later_config_dir",
                    {"second/openxr/1/active_runtime.json", "second/openxr/1/active_runtime.ARCH.json"},
                    "second/openxr/1/active_runtime.ARCH.json"}),
    [](const ::testing::TestParamInfo<RuntimeCase>& c) { return std::string(c.param.name); });

// --- Without a private X server the command says why and leaves nothing

struct NoDisplayCase {
  const char* name;
  const char* command;  // after "bash <source>/scripts/"
  int exitCode;
};

void PrintTo(const NoDisplayCase& c, std::ostream* out) { *out << c.name; }

class NoXServer : public ::testing::TestWithParam<NoDisplayCase> {};

TEST_P(NoXServer, SaysWhyRunsNothingAndCleansUp) {
  const NoDisplayCase& c = GetParam();
  const fs::path folder = fs::path(QUOBBIN_TEST_RUNS) / (std::string("no_x_") + c.name);
  fs::remove_all(folder);
  // An Xvfb that cannot start, first on the PATH.
  writeScript(folder / "bin" / "Xvfb", "echo 'Fatal server error: seeded by the test' >&2\nexit 1\n");
  const fs::path tmp = folder / "tmp";
  fs::create_directories(tmp);
  fs::copy_file(fs::path(QUOBBIN_BINARY_DIR) / "simxr" / "simxr_runtime.json", folder / "runtime.json");
  const fs::path output = folder / "output.txt";
  std::string command = std::string(c.command);
  for (const auto& [from, to] : {std::pair<std::string, std::string>{"@BIN@", QUOBBIN_BINARY_DIR},
                                 {"@OUT@", (folder / "out").string()},
                                 {"@RUNTIME@", (folder / "runtime.json").string()}}) {
    for (size_t at; (at = command.find(from)) != std::string::npos;) command.replace(at, from.size(), to);
  }
  const std::string line = "env -u DISPLAY PATH=" + (folder / "bin").string() + ":$PATH TMPDIR=" + tmp.string() +
                           " QUOBBIN_RUN_COMMAND_TEST=" + folder.string() + " " + command + " >" +
                           output.string() + " 2>&1 </dev/null";
  const int status = std::system(line.c_str());
  const std::string printed = fileText(output);
  ASSERT_TRUE(WIFEXITED(status)) << printed;
  EXPECT_EQ(WEXITSTATUS(status), c.exitCode) << printed;
  EXPECT_THAT(printed, HasSubstr("the private X server (Xvfb) did not start (exit status 1); it said: Fatal server "
                                 "error: seeded by the test"));
  EXPECT_THAT(printed, Not(HasSubstr("Quobbin's console follows")));
  EXPECT_FALSE(fs::exists(folder / "ran")) << printed;
  // The run command keeps its temporary files in its folder's tmp/.
  for (const fs::path& used : {tmp, folder / "out" / "tmp"}) {
    EXPECT_TRUE(!fs::exists(used) || fs::is_empty(used)) << "left: " << fs::directory_iterator(used)->path();
  }
}

INSTANTIATE_TEST_SUITE_P(
    Scripts, NoXServer,
    ::testing::Values(
        NoDisplayCase{"demo", "bash " QUOBBIN_SOURCE_DIR "/scripts/run.sh --simulated --binary-dir @BIN@ --out @OUT@", 1},
        NoDisplayCase{"headset",
                      "XR_RUNTIME_JSON=@RUNTIME@ bash " QUOBBIN_SOURCE_DIR
                      "/scripts/run.sh --binary-dir @BIN@ --out @OUT@",
                      1},
        NoDisplayCase{"with_xvfb", "bash " QUOBBIN_SOURCE_DIR "/scripts/with-xvfb.sh touch @OUT@/../ran", 1}),
    [](const ::testing::TestParamInfo<NoDisplayCase>& c) { return std::string(c.param.name); });

// --- --help prints the usage and does nothing else

TEST(ScriptHelp, PrintsTheUsageOnlyAndSucceeds) {
  const fs::path folder = fs::path(QUOBBIN_TEST_RUNS) / "help";
  fs::remove_all(folder);
  fs::create_directories(folder);
  // A build folder that cannot be made: any work past the usage fails.
  writeFile(folder / "not_a_folder", "");
  for (const char* script : {"run.sh", "test.sh"}) {
    SCOPED_TRACE(script);
    const fs::path output = folder / (std::string(script) + ".txt");
    const std::string line = "QUOBBIN_BUILD_DIR=" + (folder / "not_a_folder" / "build").string() +
                             " bash " QUOBBIN_SOURCE_DIR "/scripts/" + script + " --help >" + output.string() +
                             " 2>&1 </dev/null";
    const int status = std::system(line.c_str());
    const std::string printed = fileText(output);
    ASSERT_TRUE(WIFEXITED(status)) << printed;
    EXPECT_EQ(WEXITSTATUS(status), 0) << printed;
    EXPECT_THAT(printed, StartsWith(std::string("usage: bash scripts/") + script));
    EXPECT_THAT(printed, Not(HasSubstr("\n==")));
    EXPECT_THAT(printed, Not(HasSubstr("run: ")));
  }
}

// --- Ending the command from outside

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
  // A copy of the simulated headset's manifest is not the build's own, so
  // the command takes it for a headset's runtime and runs Quobbin on it.
  const fs::path manifest = fs::path(QUOBBIN_TEST_RUNS) / (std::string("end_") + c.name + "_runtime.json");
  fs::remove(manifest);
  fs::copy_file(fs::path(QUOBBIN_BINARY_DIR) / "simxr" / "simxr_runtime.json", manifest);
  CommandStart start{.folder = folder.string(), .until = "[5] Focused", .ctrlC = c.ctrlC};
  if (c.headset) {
    start.environment.push_back("XR_RUNTIME_JSON=" + manifest.string());
  } else {
    start.unset.push_back("XR_RUNTIME_JSON");
  }
  const SignalledCommand run = runCommandUntilSignal(start);
  ASSERT_TRUE(reachedBeforeTheSignal(run));
  EXPECT_TRUE(run.ended || run.quobbinRan) << "Quobbin is not running";
  ASSERT_TRUE(WIFEXITED(run.status)) << run.printed;
  EXPECT_EQ(WEXITSTATUS(run.status), c.exitCode) << run.printed;
  EXPECT_THAT(run.printed, HasSubstr(c.said));
  EXPECT_THAT(run.printed, HasSubstr(c.headset ? "OpenXR runtime: " + manifest.string() : "no OpenXR runtime found"));
  EXPECT_TRUE(run.left.empty()) << "still running: " << run.left.front();
}

INSTANTIATE_TEST_SUITE_P(Signals, RunCommandEnd,
                         ::testing::Values(EndCase{"headset_ctrl_c", true, true, 130, "interrupted: ending Quobbin"},
                                           EndCase{"headset_sigterm", true, false, 143, "terminated: ending Quobbin"},
                                           EndCase{"demo_ctrl_c", false, true, 130, "interrupted: ending Quobbin"},
                                           EndCase{"demo_sigterm", false, false, 143, "terminated: ending Quobbin"}),
                         [](const ::testing::TestParamInfo<EndCase>& end) { return std::string(end.param.name); });

}  // namespace
