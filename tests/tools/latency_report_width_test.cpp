// The report as a terminal shows it: every line of a passing run and of a
// run with a late eye fits 100 columns, and the lag is put in words that
// cannot be taken for the headset's latency.
#include "latency_fixture.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sstream>

namespace {

using ::testing::HasSubstr;

constexpr uint64_t kPress = 3;
constexpr uint64_t kMove = 700;

struct WidthCase {
  const char* name;
  uint64_t rightGreen;  // the right eye's first green frame
  int exitCode;
  const char* verdict;
};

void PrintTo(const WidthCase& c, std::ostream* out) { *out << c.name; }

class LatencyReportWidth : public ::testing::TestWithParam<WidthCase> {};

TEST_P(LatencyReportWidth, EveryLineFitsAHundredColumns) {
  const WidthCase& c = GetParam();
  TraceBuilder t(1100);
  t.press(kPress);
  t.move(kMove, {0.0f, 0.0f, -0.01f});
  t.paint(kPress, {kMove, c.rightGreen});
  const ReportRun run = runLatencyReport(t.csv(), consoleOfMeasurement("0", "0.0005"), {});
  EXPECT_EQ(run.exitCode, c.exitCode) << run.out << run.err;
  std::istringstream in(run.out);
  for (std::string line; std::getline(in, line);) {
    // The trace's path is the one line as long as the caller makes it.
    if (line.rfind("trace: ", 0) == 0 || line.rfind("console: ", 0) == 0) continue;
    EXPECT_LE(line.size(), 100u) << line;
  }
  EXPECT_THAT(run.out, HasSubstr(c.verdict));
  EXPECT_THAT(run.out, HasSubstr("\nlag: frames the app added between the move and the green picture"));
  EXPECT_THAT(run.out, HasSubstr("not the headset's latency"));
}

INSTANTIATE_TEST_SUITE_P(
    Runs, LatencyReportWidth,
    ::testing::Values(WidthCase{"passing", kMove, 0,
                                "\nmeasurement 1: ok: both eyes green in frame 700, the move's frame: 0 frames added "
                                "by the app\n"},
                      WidthCase{"right_eye_late", kMove + 1, 1,
                                "\nmeasurement 1: FAIL: right eye green in frame 701, 1 frame (11.111 ms) after the "
                                "move in frame 700\n"}),
    [](const ::testing::TestParamInfo<WidthCase>& c) { return std::string(c.param.name); });

}  // namespace
