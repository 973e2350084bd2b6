// latency-report on traces in the trace layer's columns: the simulated
// headset's plus right_a_active, right_b_active, views_match and end_result.
// A row whose xrEndFrame failed showed nothing and does not count; a
// rendered frame drawn for views other than the located ones is a fault.
#include "tools/latency_fixture.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <sstream>

namespace {

using ::testing::HasSubstr;

constexpr uint64_t kPress = 3;
constexpr uint64_t kMove = 700;
constexpr const char* kLayerColumns = ",right_a_active,right_b_active,views_match,end_result";
constexpr const char* kGoodRow = ",1,1,1,0";

// The trace in the layer's columns: each row gets the layer's cells from
// `cells` (by frame), and `extra` may add rows before a frame's own.
std::string layerCsv(const TraceBuilder& t, const std::function<std::string(uint64_t)>& cells,
                     const std::function<std::string(uint64_t, const std::string&)>& extra = nullptr) {
  std::istringstream in(t.csv());
  std::string line, out;
  std::getline(in, line);
  out += line + kLayerColumns + "\n";
  for (uint64_t frame = 1; std::getline(in, line); ++frame) {
    if (extra) out += extra(frame, line);
    out += line + cells(frame) + "\n";
  }
  return out;
}

TraceBuilder correctRun() {
  TraceBuilder t(1100);
  t.press(kPress);
  t.move(kMove, {0.0f, 0.0f, -0.01f});
  t.paintBoth(kPress, kMove);
  return t;
}

struct Case {
  const char* name;
  std::function<std::string(uint64_t)> cells;
  std::function<std::string(uint64_t, const std::string&)> extra;
  int exitCode;
  const char* said;  // in the report, or on standard error for bad input
};

// A failed end of frame 650 before its successful one, showing green: were
// it counted, frame numbers would not increase and green would come early.
std::string failedEndOf650(uint64_t frame, const std::string& row) {
  if (frame != 650) return "";
  std::string failed = row;
  const size_t pixels = [&] {
    size_t at = 0;
    for (int comma = 0; comma < 12; ++comma) at = failed.find(',', at) + 1;
    return at;
  }();
  failed.replace(pixels, std::string::npos, "0,255,0,255,0,255,0,255,120");
  return failed + ",1,1,1,-2\n";
}

class LatencyReportLayerTrace : public ::testing::TestWithParam<Case> {};

TEST_P(LatencyReportLayerTrace, Judged) {
  const Case& c = GetParam();
  const ReportRun run = runLatencyReport(layerCsv(correctRun(), c.cells, c.extra));
  EXPECT_EQ(run.exitCode, c.exitCode) << run.out << run.err;
  EXPECT_THAT(run.out + run.err, SaysInReport(c.said)) << run.out << run.err;
  if (c.exitCode == 0) {
    const auto table = reportTable(run.out);
    ASSERT_EQ(table.size(), 1u) << run.out;
    EXPECT_EQ(table[0].at("green_left"), "700");
    EXPECT_EQ(table[0].at("lag_right"), "0");
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LatencyReportLayerTrace,
    ::testing::Values(
        Case{"correct", [](uint64_t) { return kGoodRow; }, nullptr, 0, "\nresult: PASS\n"},
        Case{"unread_buttons_and_no_layer", [](uint64_t f) { return f < 3 ? ",,,," + std::string("0") : kGoodRow; },
             nullptr, 0, "\nresult: PASS\n"},
        Case{"failed_end_left_out", [](uint64_t) { return kGoodRow; }, failedEndOf650, 0, "\nresult: PASS\n"},
        Case{"views_not_located", [](uint64_t f) { return f == 800 ? ",1,1,0,0" : kGoodRow; }, nullptr, 1,
             "1 frame submitted views other than the ones located for their display time (first frame 800)"},
        Case{"bad_views_cell", [](uint64_t f) { return f == 5 ? ",1,1,2,0" : kGoodRow; }, nullptr, 2,
             "line 6: field views_match is not 0 or 1: \"2\""},
        Case{"bad_end_result", [](uint64_t f) { return f == 5 ? ",1,1,1,x" : kGoodRow; }, nullptr, 2,
             "line 6: field end_result is not a whole number: \"x\""},
        Case{"missing_layer_cell", [](uint64_t f) { return f == 5 ? ",1,1,1" : kGoodRow; }, nullptr, 2,
             "line 6: expected 25 fields, found 24"}),
    [](const ::testing::TestParamInfo<Case>& param) { return std::string(param.param.name); });

}  // namespace
