// The trace layer between Quobbin and the simulated headset: both witnesses
// write a trace of the same run, and they must agree row by row; the judge
// passes the run on the layer's trace, and catches the layer's late-pose
// test setting as one frame added in both eyes.
#include "tests/support/latency_report_run.h"
#include "tests/xr/quobbin_run.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

namespace {

using ::testing::HasSubstr;
using ::testing::Not;

// The faults a real runtime can show, spread over one measurement: a lost
// end and wait of a frame, frames it does not want rendered, a tracking gap
// while the drift is sampled, failed locates and acquires.
constexpr const char* kFaultedScenario =
    "eye 64 64\n"
    "seed 5\n"
    "jitter right 0.2 0.05\n"
    "at 10 press right a\n"
    "at 12 release right a\n"
    "at 100 fault xrEndFrame XR_ERROR_RUNTIME_FAILURE once\n"
    "at 150 fault xrWaitFrame XR_ERROR_RUNTIME_FAILURE once\n"
    "at 200 norender 3\n"
    "at 400 tracking right lost\n"
    "at 403 tracking right ok\n"
    "at 450 fault xrLocateSpace XR_ERROR_RUNTIME_FAILURE once\n"
    "at 500 fault xrAcquireSwapchainImage XR_ERROR_RUNTIME_FAILURE once\n"
    "at 660 step right 0 0 -0.05\n"
    "at 700 fault xrLocateViews XR_ERROR_RUNTIME_FAILURE once\n"
    "at 980 session exit\n";

constexpr const char* kLateScenario =
    "eye 64 64\n"
    "seed 9\n"
    "jitter right 0.2 0.05\n"
    "at 10 press right a\n"
    "at 12 release right a\n"
    "at 660 ramp right 0 0.02 -0.05 12\n"
    "at 980 session exit\n";

// The columns the layer adds after the simulated headset's.
const char* const kLayerOnly[] = {"right_a_active", "right_b_active", "views_match", "end_result"};

std::string readWhole(const std::string& path) {
  std::ifstream in(path);
  std::ostringstream all;
  all << in.rdbuf();
  return all.str();
}

std::string demoScenario() { return readWhole(QUOBBIN_SOURCE_DIR "/scripts/demo-scenario.txt"); }

RunResult runWithLayer(const std::string& name, const std::string& scenario, bool latePose) {
  const std::string runs = QUOBBIN_TEST_RUNS;
  return runQuobbin({.name = name,
                     .scenario = scenario,
                     .until = "[8] Exiting",
                     .environment = {"XR_ENABLE_API_LAYERS=XR_APILAYER_QUOBBIN_trace",
                                     "XR_API_LAYER_PATH=" TRACE_LAYER_DIR,
                                     "QUOBBIN_LAYER_TRACE=" + runs + "/" + name + "/layer.csv",
                                     std::string("QUOBBIN_LAYER_TEST_LATE_POSE=") + (latePose ? "1" : "0")},
                     .callLog = false});
}

// Every row the runtime wrote has a row of the layer's, equal in every
// column the runtime writes. The layer has the right grip only where the
// app located it, and its frame time ends before the runtime's starts. A
// frame whose end failed has a layer row with its result and no runtime row;
// every submitted projection is drawn for the views located for its time.
void expectSameRows(const Trace& layer, const Trace& runtime) {
  ASSERT_EQ(layer.error, "");
  ASSERT_EQ(runtime.error, "");
  ASSERT_FALSE(runtime.rows.empty());
  size_t compared = 0;
  for (const TraceRow& row : layer.rows) {
    const int64_t end = row.integer("end_result");
    const TraceRow* theirs = runtime.frame(row.frame());
    if (end < 0) {
      // Frame 0: no frame was begun (its wait failed).
      EXPECT_TRUE(row.frame() == 0 || theirs == nullptr)
          << "frame " << row.frame() << " failed to end but the runtime traced it";
      continue;
    }
    ASSERT_NE(theirs, nullptr) << "frame " << row.frame() << " ended but the runtime has no row";
    ++compared;
    for (const std::string& column : runtime.header) {
      const std::string& mine = row.at(column);
      const std::string& other = theirs->at(column);
      if (column == "app_us") {
        EXPECT_LE(std::stoll(mine), std::stoll(other)) << "frame " << row.frame();
      } else if (column.rfind("right_grip_", 0) == 0 && column != "right_grip_located") {
        EXPECT_EQ(mine.empty(), !row.flag("right_grip_located")) << "frame " << row.frame() << " " << column;
        if (!mine.empty()) {
          EXPECT_EQ(mine, other) << "frame " << row.frame() << " " << column;
        }
      } else if ((column == "right_a" || column == "right_b") && row.at(column + "_active") != "1") {
        EXPECT_EQ(mine, "0") << "frame " << row.frame() << ": nothing read, nothing down";
      } else if (column == "left_a" || column == "left_b") {
        EXPECT_EQ(mine, "0") << "frame " << row.frame() << ": the app reads no left button";
      } else {
        EXPECT_EQ(mine, other) << "frame " << row.frame() << " " << column;
      }
    }
    if (row.integer("layer_count") > 0) {
      EXPECT_EQ(row.at("views_match"), "1") << "frame " << row.frame();
    }
  }
  EXPECT_EQ(compared, runtime.rows.size()) << "the layer lost rows the runtime wrote";
}

struct Case {
  const char* name;
  bool demo;
  const char* scenario;
  bool latePose;
  int lag;  // frames latency-report finds in both eyes
};

class TraceLayerOnSimxr : public ::testing::TestWithParam<Case> {};

TEST_P(TraceLayerOnSimxr, AgreesWithTheRuntimeAndTheJudgeFindsTheLag) {
  const Case& c = GetParam();
  const RunResult run = runWithLayer(std::string("trace_layer_") + c.name, c.demo ? demoScenario() : c.scenario,
                                     c.latePose);
  ASSERT_TRUE(reachedUntil(run));
  const Trace layer = readTrace(run.directory + "/layer.csv");
  ASSERT_EQ(layer.error, "");
  ASSERT_EQ(std::string(c.name) == "faulted", [&] {
    for (const TraceRow& row : layer.rows)
      if (row.integer("end_result") < 0) return true;
    return false;
  }()) << "only the faulted run has a frame whose end failed";
  for (const char* column : kLayerOnly) EXPECT_TRUE(layer.rows.front().cells.count(column)) << column;
  if (!c.latePose) expectSameRows(layer, run.trace);

  const LatencyReport report = judgeWithLatencyReport(LATENCY_REPORT_PATH, run.directory + "/layer.csv");
  ASSERT_FALSE(report.measurements.empty()) << report.out;
  const ReportRow& first = report.measurements.front();
  ASSERT_TRUE(first.count("lag_left") && first.count("lag_right")) << report.out;
  EXPECT_EQ(report.exitCode, c.lag == 0 ? 0 : 1) << report.out;
  EXPECT_THAT(report.out, HasSubstr(c.lag == 0 ? "result: PASS" : "result: FAIL"));
  EXPECT_EQ(first.at("lag_left"), std::to_string(c.lag)) << report.out;
  EXPECT_EQ(first.at("lag_right"), std::to_string(c.lag)) << report.out;
  if (c.latePose)
    EXPECT_THAT(run.errors, HasSubstr("QUOBBIN_LAYER_TEST_LATE_POSE")) << "the setting says it is on";
  else
    EXPECT_THAT(run.errors, Not(HasSubstr("XR_APILAYER_QUOBBIN_trace")));
}

INSTANTIATE_TEST_SUITE_P(Runs, TraceLayerOnSimxr,
                         ::testing::Values(Case{"demo", true, nullptr, false, 0},
                                           Case{"faulted", false, kFaultedScenario, false, 0},
                                           Case{"late_pose", false, kLateScenario, true, 1}),
                         [](const ::testing::TestParamInfo<Case>& param) { return std::string(param.param.name); });

}  // namespace
