// The command-line tools alike: --help prints the usage on standard output
// and succeeds; a usage error says what is wrong and gives the usage on
// standard error, with the tool's usage code.
#include "tests/support/file_text.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <ostream>
#include <string>

namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::StartsWith;

struct ToolRun {
  // Stands for a run with no exit code of its own, a value no program can return, so it cannot
  // match an expected one.
  int status = -1;
  std::string out, err;
};

// The arguments go to the shell as they are, so "a.csv b.csv" arrives as two and an empty text as
// none. Input comes from /dev/null, so a tool that tried to read it would meet the end at once
// instead of hanging the test.
ToolRun runTool(const std::string& name, const std::string& program, const std::string& arguments) {
  const fs::path folder = fs::path(QUOBBIN_TEST_OUTPUT_DIR) / name;
  fs::create_directories(folder);
  const std::string line = program + " " + arguments + " >" + (folder / "out.txt").string() + " 2>" +
                           (folder / "err.txt").string() + " </dev/null";
  const int status = std::system(line.c_str());
  // If the shell cannot find the program it exits with 127, which fails the comparison of codes
  // like any other wrong one.
  return ToolRun{WIFEXITED(status) ? WEXITSTATUS(status) : -1, fileText(folder / "out.txt"), fileText(folder / "err.txt")};
}

struct ToolCase {
  const char* name;
  const char* program;
  const char* arguments;
  int exitCode;          // 0: the usage on standard output
  // The whole line after the tool's name and colon, since the test matches it up to the newline; a
  // part of the message is not enough.
  const char* problem;   // the first line on standard error for a usage error
};

// Lets GoogleTest name the case in a failure instead of printing the bytes of the struct.
void PrintTo(const ToolCase& c, std::ostream* out) { *out << c.name; }

class ToolUsage : public ::testing::TestWithParam<ToolCase> {};

TEST_P(ToolUsage, HelpSucceedsAndAUsageErrorSaysWhat) {
  const ToolCase& c = GetParam();
  // The last part of the built program's path, which the tool must use for itself both in its
  // usage and in front of an error.
  const std::string tool = fs::path(c.program).filename().string();
  const ToolRun run = runTool(c.name, c.program, c.arguments);
  EXPECT_EQ(run.status, c.exitCode) << run.out << run.err;
  const std::string usage = "usage: " + tool + " ";
  // Each kind of run must leave the other stream empty, so help can be piped and an error never
  // mixes with results.
  if (c.exitCode == 0) {
    EXPECT_THAT(run.out, StartsWith(usage));
    EXPECT_THAT(run.out, HasSubstr("exit code: "));
    EXPECT_EQ(run.err, "");
  } else {
    EXPECT_EQ(run.out, "");
    // For report_nothing, standard error must open with the tool's name, ": no trace given", a
    // newline and then the usage line. What follows the name in the usage is left free.
    EXPECT_THAT(run.err, StartsWith(tool + ": " + c.problem + "\n" + usage));
  }
}

// The tools do not share one usage code, so each row states its own; the scenario rows give
// theirs, 1, directly.
constexpr int kReportUsage = 2;
constexpr int kReplayUsage = 1;

// The file names in these rows are never created here, so a tool has to judge its arguments before
// it opens anything, and help has to win even after a file name.
INSTANTIATE_TEST_SUITE_P(
    Tools, ToolUsage,
    ::testing::Values(
        ToolCase{"report_help", LATENCY_REPORT_PATH, "--help", 0, ""},
        ToolCase{"report_h", LATENCY_REPORT_PATH, "-h", 0, ""},
        ToolCase{"report_help_after_a_trace", LATENCY_REPORT_PATH, "trace.csv --help", 0, ""},
        ToolCase{"report_nothing", LATENCY_REPORT_PATH, "", kReportUsage, "no trace given"},
        ToolCase{"report_unknown", LATENCY_REPORT_PATH, "--colour trace.csv", kReportUsage, "unknown option --colour"},
        ToolCase{"report_console_alone", LATENCY_REPORT_PATH, "trace.csv --console", kReportUsage,
                 "--console needs a file"},
        ToolCase{"report_two_traces", LATENCY_REPORT_PATH, "a.csv b.csv", kReportUsage, "one trace at a time"},
        ToolCase{"scenario_help", SIMXR_SCENARIO_PATH, "--help", 0, ""},
        ToolCase{"scenario_nothing", SIMXR_SCENARIO_PATH, "", 1, "one scenario file"},
        ToolCase{"scenario_unknown", SIMXR_SCENARIO_PATH, "--all", 1, "unknown option"},
        ToolCase{"replay_help", MOTION_REPLAY_PATH, "--help", 0, ""},
        ToolCase{"replay_h", MOTION_REPLAY_PATH, "in.csv -h", 0, ""},
        ToolCase{"replay_nothing", MOTION_REPLAY_PATH, "", kReplayUsage, "too few files given"},
        ToolCase{"replay_three", MOTION_REPLAY_PATH, "a.csv b.csv c.csv", kReplayUsage, "too many files given"},
        ToolCase{"replay_unknown", MOTION_REPLAY_PATH, "--fast in.csv out.csv", kReplayUsage,
                 "unknown option --fast"}),
    [](const ::testing::TestParamInfo<ToolCase>& c) { return std::string(c.param.name); });

}  // namespace
