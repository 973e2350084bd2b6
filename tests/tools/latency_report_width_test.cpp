// The report as a terminal shows it: every line of a passing run, of a run
// with a late eye and of runs with long findings (notes on lost tracking and
// on doubtful frames, a failure of both eyes) fits 100 columns, a finding
// broken over lines still reads as one, and the lag is put in words that
// cannot be taken for the headset's latency.
#include "latency_fixture.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <sstream>

namespace {

using ::testing::HasSubstr;

constexpr uint64_t kPress = 3;
constexpr uint64_t kMove = 700;
constexpr size_t kTerminalColumns = 100;

TraceBuilder movedOnce(std::array<uint64_t, 2> green) {
  TraceBuilder t(1100);
  t.press(kPress);
  t.move(kMove, {0.0f, 0.0f, -0.01f});
  t.paint(kPress, green);
  return t;
}

std::string withoutRowOf(const std::string& csv, uint64_t frame) {
  std::string cut = csv;
  const size_t at = cut.find("\n" + std::to_string(frame) + ",");
  if (at != std::string::npos) cut.erase(at + 1, cut.find('\n', at + 1) - at);
  return cut;
}

struct WidthCase {
  const char* name;
  std::function<std::string()> trace;
  int exitCode;
  const char* finding;  // said in the report, maybe over more than one line
};

void PrintTo(const WidthCase& c, std::ostream* out) { *out << c.name; }

class LatencyReportWidth : public ::testing::TestWithParam<WidthCase> {};

TEST_P(LatencyReportWidth, EveryLineFitsAHundredColumns) {
  const WidthCase& c = GetParam();
  const ReportRun run = runLatencyReport(c.trace(), consoleOfMeasurement("0", "0.0005"), {});
  EXPECT_EQ(run.exitCode, c.exitCode) << run.out << run.err;
  std::istringstream in(run.out);
  for (std::string line; std::getline(in, line);) {
    // The trace's path is the one line as long as the caller makes it.
    if (line.rfind("trace: ", 0) == 0 || line.rfind("console: ", 0) == 0) continue;
    EXPECT_LE(line.size(), kTerminalColumns) << line;
  }
  EXPECT_THAT(run.out, SaysInReport(c.finding));
  EXPECT_THAT(run.out, HasSubstr("\nlag: frames the app added between the move and the green picture"));
  EXPECT_THAT(run.out, HasSubstr("not the headset's latency"));
}

INSTANTIATE_TEST_SUITE_P(
    Runs, LatencyReportWidth,
    ::testing::Values(
        WidthCase{"passing", [] { return movedOnce({kMove, kMove}).csv(); }, 0,
                  "\nmeasurement 1: ok: both eyes green in frame 700, the move's frame: 0 frames added by the app\n"},
        WidthCase{"right_eye_late", [] { return movedOnce({kMove, kMove + 1}).csv(); }, 1,
                  "\nmeasurement 1: FAIL: right eye green in frame 701, 1 frame (11.111 ms) after the move in frame "
                  "700\n"},
        WidthCase{"both_eyes_off", [] { return movedOnce({kMove - 2, kMove + 1}).csv(); }, 1,
                  "\nmeasurement 1: FAIL: left eye green in frame 698, 2 frames (22.222 ms) before the move in frame "
                  "700; right eye green in frame 701, 1 frame (11.111 ms) after the move in frame 700\n"},
        WidthCase{"tracking_lost",
                  [] {
                    TraceBuilder lost = movedOnce({kMove + 5, kMove + 5});
                    lost.lose(400, 404);
                    lost.lose(kMove - 3, kMove + 4);
                    return lost.csv();
                  },
                  0,
                  "\n  note: the right grip was not located in 5 frames of the 301 sampled frames (400, 401, 402 and "
                  "2 more); the last located position stood in"},
        WidthCase{"doubtful_frame", [] { return withoutRowOf(movedOnce({kMove, kMove}).csv(), 100); }, 0,
                  "\nrun: note: left eye: 2 frames show a colour other than the test phase's (first frame 303: blue "
                  "where the phase is black), after frames the trace cannot say the test stepped in (no row, or no "
                  "layer): the phase there is not known to the frame\n"}),
    [](const ::testing::TestParamInfo<WidthCase>& c) { return std::string(c.param.name); });

}  // namespace
