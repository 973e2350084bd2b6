// Runs the built latency-report on synthetic traces: correct runs, pictures
// that lag or lead the pose, green without motion, thresholds from drift,
// frames that were not rendered or not tracked, and bad input.
#include "latency_fixture.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cmath>
#include <functional>

namespace {

using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;

constexpr uint64_t kPress = 3;
constexpr uint64_t kArmed = kPress + kSettle + kBlue;  // every frame rendered
constexpr uint64_t kMove = 700;
constexpr std::array<float, 3> kCentimetreForward = {0.0f, 0.0f, -0.01f};

// One measurement: press in frame 3, a 1 cm move in frame 700.
TraceBuilder movedOnce(uint64_t frames = 1100) {
  TraceBuilder t(frames);
  t.press(kPress);
  t.move(kMove, kCentimetreForward);
  return t;
}

const std::string kStillConsole = consoleOfMeasurement("0", "0.0005");

TEST(LatencyReport, CorrectRunPassesWithTheFramesOfEachPhase) {
  TraceBuilder t = movedOnce();
  t.paintBoth(kPress, kMove);
  const ReportRun run = runLatencyReport(t.csv(), kStillConsole);
  EXPECT_EQ(run.exitCode, 0) << run.out << run.err;
  EXPECT_EQ(run.err, "");
  const auto table = reportTable(run.out);
  ASSERT_EQ(table.size(), 1u) << run.out;
  const std::map<std::string, std::string> want = {{"#", "1"},
                                                   {"start", "3"},
                                                   {"armed", "604"},
                                                   {"drift_printed", "0"},
                                                   {"drift_trace", "0"},
                                                   {"move_printed", "0.0005"},
                                                   {"move_trace", "0.0005"},
                                                   {"moved", "700"},
                                                   {"green_left", "700"},
                                                   {"green_right", "700"},
                                                   {"lag_left", "0"},
                                                   {"lag_right", "0"},
                                                   {"ms_left", "0.000"},
                                                   {"ms_right", "0.000"},
                                                   {"false_left", "0"},
                                                   {"false_right", "0"}};
  EXPECT_EQ(table[0], want) << run.out;
  EXPECT_THAT(run.out, SaysInReport("trace: "));
  EXPECT_THAT(run.out, SaysInReport("1100 frames (1 to 1100), 1100 rendered, display period 11.111 ms"));
  EXPECT_THAT(run.out, SaysInReport("measurement 1: ok: both eyes green in frame 700"));
  EXPECT_THAT(run.out, Not(HasSubstr("note:")));
  EXPECT_THAT(run.out, SaysInReport("\nresult: PASS\n"));
}

TEST(LatencyReport, PictureThatLagsOrLeadsThePoseFails) {
  struct Case {
    const char* name;
    std::array<uint64_t, 2> green;
    const char* lagLeft;
    const char* lagRight;
    const char* msRight;
    const char* verdict;
  };
  const Case cases[] = {
      {"both late",
       {kMove + 1, kMove + 1},
       "1",
       "1",
       "11.111",
       "FAIL: both eyes green in frame 701, 1 frame (11.111 ms) after the move in frame 700"},
      {"both early",
       {kMove - 1, kMove - 1},
       "-1",
       "-1",
       "-11.111",
       "FAIL: both eyes green in frame 699, 1 frame (11.111 ms) before the move in frame 700"},
      {"right eye three late",
       {kMove, kMove + 3},
       "0",
       "3",
       "33.333",
       "FAIL: right eye green in frame 703, 3 frames (33.333 ms) after the move in frame 700"},
      {"left early, right late",
       {kMove - 2, kMove + 1},
       "-2",
       "1",
       "11.111",
       "FAIL: left eye green in frame 698, 2 frames (22.222 ms) before the move in frame 700; right eye green in "
       "frame 701, 1 frame (11.111 ms) after"},
  };
  for (const Case& c : cases) {
    TraceBuilder t = movedOnce();
    t.paint(kPress, c.green);
    const ReportRun run = runLatencyReport(t.csv(), kStillConsole);
    EXPECT_EQ(run.exitCode, 1) << c.name << "\n" << run.out;
    const auto table = reportTable(run.out);
    ASSERT_EQ(table.size(), 1u) << c.name << "\n" << run.out;
    EXPECT_EQ(table[0].at("moved"), "700") << c.name;
    EXPECT_EQ(table[0].at("lag_left"), c.lagLeft) << c.name;
    EXPECT_EQ(table[0].at("lag_right"), c.lagRight) << c.name;
    EXPECT_EQ(table[0].at("ms_right"), c.msRight) << c.name;
    EXPECT_EQ(table[0].at("false_left"), "0") << c.name;
    EXPECT_THAT(run.out, SaysInReport("measurement 1: " + std::string(c.verdict))) << c.name;
    EXPECT_THAT(run.out, SaysInReport("\nresult: FAIL\n")) << c.name;
  }
}

TEST(LatencyReport, NeverGreenAfterTheMoveFails) {
  TraceBuilder t = movedOnce();
  t.paint(kPress, {kMove, 0});
  const ReportRun run = runLatencyReport(t.csv());
  EXPECT_EQ(run.exitCode, 1) << run.out;
  const auto table = reportTable(run.out);
  ASSERT_EQ(table.size(), 1u) << run.out;
  EXPECT_EQ(table[0].at("green_left"), "700");
  EXPECT_EQ(table[0].at("green_right"), "-");
  EXPECT_THAT(run.out, SaysInReport("measurement 1: FAIL: right eye never green after the move in frame 700"));
}

TEST(LatencyReport, GreenWithoutMotionIsAFalseTrigger) {
  struct Case {
    const char* name;
    bool moves;                      // the 1 cm move in frame 700, judged correct
    uint64_t blinkFirst, blinkLast;  // frames painted green besides
    const char* greenLeft;
    const char* falseLeft;
    const char* finding;
  };
  const Case cases[] = {
      {"armed and still", false, 800, 802, "-", "1",
       "measurement 1: FAIL: both eyes turned green in frame 800 without a move beyond the threshold"},
      // The move is still judged on its own green; the blink is the trigger.
      {"blink before the move", true, 650, 650, "700", "1",
       "measurement 1: FAIL: both eyes turned green in frame 650 without a move beyond the threshold"},
      {"again after the hold", true, 1050, 1050, "700", "1",
       "measurement 1: FAIL: both eyes turned green in frame 1050 without a move beyond the threshold"},
      {"during the settle delay", true, 100, 100, "700", "0",
       "run: FAIL: both eyes turned green in frame 100 while no motion watch was armed"},
  };
  for (const Case& c : cases) {
    TraceBuilder t(1100);
    t.press(kPress);
    if (c.moves) t.move(kMove, kCentimetreForward);
    t.paintBoth(kPress, c.moves ? kMove : 0);
    t.setEyes(c.blinkFirst, c.blinkLast, kGreenPixel);
    const ReportRun run = runLatencyReport(t.csv(), kStillConsole);
    EXPECT_EQ(run.exitCode, 1) << c.name << "\n" << run.out;
    const auto table = reportTable(run.out);
    ASSERT_EQ(table.size(), 1u) << c.name << "\n" << run.out;
    EXPECT_EQ(table[0].at("moved"), c.moves ? "700" : "-") << c.name;
    EXPECT_EQ(table[0].at("green_left"), c.greenLeft) << c.name;
    EXPECT_EQ(table[0].at("lag_left"), c.moves ? "0" : "-") << c.name;
    EXPECT_EQ(table[0].at("false_left"), c.falseLeft) << c.name;
    EXPECT_EQ(table[0].at("false_right"), c.falseLeft) << c.name;
    EXPECT_THAT(run.out, SaysInReport(c.finding)) << c.name;
  }
}

TEST(LatencyReport, StillControllerWithoutGreenPasses) {
  TraceBuilder t(1000);
  t.press(kPress);
  t.paint(kPress, {0, 0});
  const ReportRun run = runLatencyReport(t.csv(), kStillConsole);
  EXPECT_EQ(run.exitCode, 0) << run.out;
  EXPECT_THAT(run.out,
              SaysInReport("measurement 1: ok: no move beyond the threshold (0.0005 m) from frame 604 to 1000, and no "
                           "green"));
}

TEST(LatencyReport, TwoMeasurementsAreJudgedEachAgainstItsOwnWatch) {
  // The second press comes after the first hold ended; its measurement rests
  // at the moved place and moves back in frame 1800.
  constexpr uint64_t kSecondPress = 1100, kSecondMove = 1800;
  TraceBuilder t = movedOnce(2200);
  t.move(kSecondMove, {0.0f, 0.0f, 0.01f});
  t.paintBoth(kPress, kMove);
  t.paintBoth(kSecondPress, kSecondMove);
  t.press(kSecondPress, 40);
  const std::string console = kStillConsole + "\n=== Test Complete. ===\n" + consoleOfMeasurement("0", "0.0005");
  ReportRun run = runLatencyReport(t.csv(), console);
  EXPECT_EQ(run.exitCode, 0) << run.out;
  auto table = reportTable(run.out);
  ASSERT_EQ(table.size(), 2u) << run.out;
  EXPECT_EQ(table[0].at("armed"), "604");
  EXPECT_EQ(table[0].at("moved"), "700");
  EXPECT_EQ(table[1].at("start"), "1100");
  EXPECT_EQ(table[1].at("armed"), "1701");
  EXPECT_EQ(table[1].at("moved"), "1800");
  EXPECT_EQ(table[1].at("green_right"), "1800");

  // Only the second one late: the first stays ok.
  t.paint(kSecondPress, {kSecondMove, kSecondMove + 1});
  run = runLatencyReport(t.csv(), console);
  EXPECT_EQ(run.exitCode, 1) << run.out;
  EXPECT_THAT(run.out, SaysInReport("measurement 1: ok:"));
  EXPECT_THAT(run.out, SaysInReport("measurement 2: FAIL: right eye green in frame 1801, 1 frame"));
}

TEST(LatencyReport, PressDuringTheSettleDelayRestartsTheMeasurement) {
  constexpr uint64_t kRestart = 200;
  TraceBuilder t(1200);
  t.press(kPress);
  t.press(kRestart);
  t.move(1000, kCentimetreForward);
  t.paintBoth(kPress, 0);
  t.paintBoth(kRestart, 1000);
  const std::string console = "\nPlace the controllers on a static surface." + kStillConsole;
  const ReportRun run = runLatencyReport(t.csv(), console);
  EXPECT_EQ(run.exitCode, 0) << run.out;
  const auto table = reportTable(run.out);
  ASSERT_EQ(table.size(), 2u) << run.out;
  EXPECT_EQ(table[0].at("armed"), "-");
  EXPECT_EQ(table[1].at("armed"), "801");
  EXPECT_EQ(table[1].at("moved"), "1000");
  EXPECT_THAT(run.out, SaysInReport("measurement 1: restarted by the press in frame 200 before its analysis"));
}

// Sample 150 lies 2^-9 m above the rest, so the drift is exactly 2^-9 and
// the threshold the float product 2^-9 * 1.1 (printed 0.002148). The frame
// that ends the settle delay and the last sample lie far off: neither may
// count in the drift. The watch measures from the last sample.
TEST(LatencyReport, ThresholdComesFromTheDriftOfTheFirst300Samples) {
  const std::array<float, 3> rest = {0.0f, 1.1f, -0.35f};
  const float threshold = 0.001953125f * 1.1f;
  constexpr uint64_t kDelayOver = kPress + kSettle, kFirstSample = kDelayOver + 1, kExact = 650, kBeyond = 660;
  TraceBuilder t(1000, rest);
  t.press(kPress);
  t.place(kDelayOver, {0.0f, 1.2f, -0.35f});
  t.place(kFirstSample + 150, {0.0f, 1.1f + 0.001953125f, -0.35f});
  t.move(kArmed, {0.0f, 0.0f, 0.05f});      // the last sample and everything after
  t.move(kExact, {threshold, 0.0f, 0.0f});  // exactly the threshold away: no trigger
  t.move(kBeyond, {std::nextafter(threshold, 1.0f) - threshold, 0.0f, 0.0f});
  t.paintBoth(kPress, kBeyond);
  const std::string console = consoleOfMeasurement("0.001953", "0.002148");
  ReportRun run = runLatencyReport(t.csv(), console);
  EXPECT_EQ(run.exitCode, 0) << run.out;
  auto table = reportTable(run.out);
  ASSERT_EQ(table.size(), 1u) << run.out;
  EXPECT_EQ(table[0].at("drift_trace"), "0.001953");
  EXPECT_EQ(table[0].at("move_trace"), "0.002148");
  EXPECT_EQ(table[0].at("moved"), "660");

  // The app printing another threshold is a fault of its own.
  run = runLatencyReport(t.csv(), consoleOfMeasurement("0.001953", "0.002149"));
  EXPECT_EQ(run.exitCode, 1) << run.out;
  EXPECT_THAT(run.out, SaysInReport("FAIL: printed Required Move 0.002149, the trace's positions give 0.002148"));
}

TEST(LatencyReport, ThresholdRuleAtTheMinimumMove) {
  struct Case {
    float drift;
    const char* driftText;
    const char* moveText;
    const char* otherRuleText;  // max(0.0005, 1.1 x drift), which the app does not use
  };
  const Case cases[] = {
      {0.0004999f, "0.000499", "0.0005", "0.000549"},
      {0.0005f, "0.0005", "0.00055", "0.0005"},
  };
  for (const Case& c : cases) {
    TraceBuilder t(1000, {0.0f, 1.1f, -0.35f});
    t.press(kPress);
    t.place(kPress + kSettle + 1 + 100, {c.drift, 1.1f, -0.35f});
    t.move(kMove, kCentimetreForward);
    t.paintBoth(kPress, kMove);
    ReportRun run = runLatencyReport(t.csv(), consoleOfMeasurement(c.driftText, c.moveText));
    EXPECT_EQ(run.exitCode, 0) << c.driftText << "\n" << run.out;
    run = runLatencyReport(t.csv(), consoleOfMeasurement(c.driftText, c.otherRuleText));
    EXPECT_EQ(run.exitCode, 1) << c.driftText << "\n" << run.out;
    EXPECT_THAT(run.out, SaysInReport(std::string("printed Required Move ") + c.otherRuleText));
  }
}

TEST(LatencyReport, FramesNotRenderedDoNotAdvanceTheTest) {
  // Five frames of the settle delay not rendered: every later phase comes
  // five frames later. The frame of the move not rendered either: the app
  // first sees the move in the next rendered frame.
  TraceBuilder t = movedOnce();
  t.skipRendering(100, 5);
  t.skipRendering(kMove, 1);
  t.paintBoth(kPress, kMove + 1);
  const ReportRun run = runLatencyReport(t.csv(), kStillConsole);
  EXPECT_EQ(run.exitCode, 0) << run.out;
  const auto table = reportTable(run.out);
  ASSERT_EQ(table.size(), 1u) << run.out;
  EXPECT_EQ(table[0].at("armed"), std::to_string(kArmed + 5));
  EXPECT_EQ(table[0].at("moved"), "701");
  EXPECT_THAT(run.out, SaysInReport("1100 frames (1 to 1100), 1094 rendered"));
}

TEST(LatencyReport, PressIsAnEdgeBetweenRenderedFrames) {
  // Down and up again in frames that were not rendered: the app never sees it.
  TraceBuilder unseen(1000);
  unseen.press(10, 3);
  unseen.skipRendering(9, 5);
  ReportRun run = runLatencyReport(unseen.csv());
  EXPECT_EQ(run.exitCode, 3) << run.out;
  EXPECT_THAT(run.out, SaysInReport("no measurement: no start press (right A) in a rendered frame"));
  EXPECT_THAT(run.out, SaysInReport("\nresult: NO MEASUREMENT\n"));

  // Down in a frame that was not rendered and held: the next rendered frame
  // starts the test.
  TraceBuilder held = movedOnce();
  held.skipRendering(kPress, 2);
  held.paintBoth(kPress + 2, kMove);
  run = runLatencyReport(held.csv(), kStillConsole);
  EXPECT_EQ(run.exitCode, 0) << run.out;
  const auto table = reportTable(run.out);
  ASSERT_EQ(table.size(), 1u) << run.out;
  EXPECT_EQ(table[0].at("start"), "5");
}

TEST(LatencyReport, LostTrackingMeasuresTheLastLocatedPosition) {
  // Lost for five frames while sampling (the runtime gives no position), and
  // while armed the controller moves out of sight: the first frame it is
  // located again is the move.
  TraceBuilder t = movedOnce();
  t.lose(400, 404);
  t.lose(kMove - 3, kMove + 4);
  t.paintBoth(kPress, kMove + 5);
  const ReportRun run = runLatencyReport(t.csv(), kStillConsole);
  EXPECT_EQ(run.exitCode, 0) << run.out;
  const auto table = reportTable(run.out);
  ASSERT_EQ(table.size(), 1u) << run.out;
  EXPECT_EQ(table[0].at("drift_trace"), "0");
  EXPECT_EQ(table[0].at("moved"), "705");
  EXPECT_THAT(run.out,
              SaysInReport("note: the right grip was not located in 5 frames of the 301 sampled frames (400, 401, 402 "
                           "and 2 more)"));
  EXPECT_THAT(run.out, SaysInReport("note: the right grip was not located in 8 frames while the watch ran"));
}

TEST(LatencyReport, CentrePixelColoursAllowForEncoding) {
  struct Case {
    Rgb green;
    Rgb grey;
    int exitCode;
  };
  const Case cases[] = {
      {{0, 255, 0}, {26, 26, 26}, 0},  // a UNORM swapchain's grey
      {{14, 236, 30}, {89, 89, 89}, 0},
      {{0, 150, 0}, {89, 89, 89}, 1},      // too dark for green
      {{120, 255, 120}, {89, 89, 89}, 1},  // too pale
      {{0, 255, 255}, {89, 89, 89}, 1},    // cyan
      {{255, 255, 255}, {89, 89, 89}, 1},  // white
      {{255, 255, 0}, {89, 89, 89}, 1},    // yellow
  };
  for (const Case& c : cases) {
    TraceBuilder t = movedOnce();
    t.setEyes(1, kPress - 1, c.grey);
    t.paintBoth(kPress, kMove);
    t.setEyes(kMove, kMove + kHold - 1, c.green);
    t.setEyes(kMove + kHold, 1100, c.grey);
    const ReportRun run = runLatencyReport(t.csv());
    EXPECT_EQ(run.exitCode, c.exitCode) << int{c.green.r} << "," << int{c.green.g} << "\n" << run.out;
    if (c.exitCode == 0) {
      EXPECT_THAT(run.out, Not(HasSubstr("note:")));
    }
  }

}

// An eye that shows another colour than its phase's fails the run, even
// where every green is right: one blue frame while armed, or an eye that
// stays grey through a whole measurement without a move.
TEST(LatencyReport, AnEyeInAnotherPhasesColourFailsTheRun) {
  TraceBuilder t = movedOnce();
  t.paintBoth(kPress, kMove);
  t.at(kArmed).eye[0] = kBluePixel;
  ReportRun run = runLatencyReport(t.csv());
  EXPECT_EQ(run.exitCode, 1) << run.out;
  EXPECT_THAT(run.out, SaysInReport("measurement 1: ok:"));
  EXPECT_THAT(run.out,
              SaysInReport("run: FAIL: left eye: 1 frame shows a colour other than the test phase's (first frame 604: "
                           "blue where the phase is red)"));
  EXPECT_THAT(run.out, SaysInReport("\nresult: FAIL\n"));

  TraceBuilder still(1000);
  still.press(kPress);
  still.paint(kPress, {0, 0});
  for (uint64_t f = kPress; f <= 1000; ++f) still.at(f).eye[1] = kGreyPixel;
  run = runLatencyReport(still.csv(), kStillConsole);
  EXPECT_EQ(run.exitCode, 1) << run.out;
  EXPECT_THAT(run.out,
              SaysInReport("run: FAIL: right eye: 998 frames show a colour other than the test phase's (first frame 3: "
                           "grey where the phase is black)"));
}

// A frame whose end failed has no row, though the app's test stepped in
// it; a frame asked to render that shows no layer may not have stepped the
// test. The phases after either may be a frame off from what the trace
// tells, which is noted, not failed. Without such a frame the same shift is
// a fault.
TEST(LatencyReport, PhaseColoursAfterADoubtfulFrameAreOnlyNoted) {
  TraceBuilder t = movedOnce();
  t.paintBoth(kPress, kMove);
  std::string csv = t.csv();
  const size_t at = csv.find("\n100,");
  ASSERT_NE(at, std::string::npos);
  csv.erase(at + 1, csv.find('\n', at + 1) - at);
  ReportRun run = runLatencyReport(csv, kStillConsole);
  EXPECT_EQ(run.exitCode, 0) << run.out;
  const std::string noted =
      "run: note: left eye: 2 frames show a colour other than the test phase's (first frame 303: blue where the phase "
      "is black), after frames the trace cannot say the test stepped in";
  EXPECT_THAT(run.out, SaysInReport(noted));
  EXPECT_THAT(run.out, Not(HasSubstr("run: FAIL")));

  // Frame 100 asked to render but showed no layer, and the app's test did
  // not step in it (painted as not rendered, then marked as asked).
  TraceBuilder noLayer = movedOnce();
  noLayer.skipRendering(100, 1);
  noLayer.paintBoth(kPress, kMove);
  csv = noLayer.csv();
  const std::string unrendered = "\n100," + std::to_string(noLayer.at(100).displayTimeNs) + ",0,0,";
  const size_t row = csv.find(unrendered);
  ASSERT_NE(row, std::string::npos);
  csv.replace(row, unrendered.size(), "\n100," + std::to_string(noLayer.at(100).displayTimeNs) + ",1,0,");
  run = runLatencyReport(csv, kStillConsole);
  EXPECT_EQ(run.exitCode, 0) << run.out;
  EXPECT_THAT(run.out, SaysInReport("run: note: left eye: 2 frames show"));
  EXPECT_THAT(run.out, Not(HasSubstr("run: FAIL")));

  // The same pictures one frame early with every row there.
  TraceBuilder early = movedOnce();
  early.paintBoth(kPress - 1, kMove);
  run = runLatencyReport(early.csv(), kStillConsole);
  EXPECT_EQ(run.exitCode, 1) << run.out;
  EXPECT_THAT(run.out, SaysInReport("run: FAIL: left eye: 3 frames show a colour other than the test phase's"));
}

// Without a controller the app gets no input: A pressed while none is
// connected (the runtime tracks the grip, the app cannot locate it) starts
// nothing, nor does A held down into the frame the controller is back.
TEST(LatencyReport, APressCountsOnlyWhereTheAppCouldReceiveIt) {
  constexpr uint64_t kGone = 50, kBack = 151, kRealPress = 300, kRealMove = 1001;
  TraceBuilder t(1400);
  for (uint64_t f = kGone; f < kBack; ++f) t.at(f).located = false;
  t.press(100);
  t.press(140, 20);
  t.press(kRealPress);
  t.move(kRealMove, kCentimetreForward);
  t.paintBoth(kRealPress, kRealMove);
  const ReportRun run = runLatencyReport(t.csv(), kStillConsole);
  EXPECT_EQ(run.exitCode, 0) << run.out;
  const auto table = reportTable(run.out);
  ASSERT_EQ(table.size(), 1u) << run.out;
  EXPECT_EQ(table[0].at("start"), "300");
  EXPECT_EQ(table[0].at("moved"), "1001");
  EXPECT_THAT(run.out, SaysInReport("\nresult: PASS\n"));
}

// The next analysis replaces the watch: a green start in exactly that frame
// is the next measurement's (a false trigger there), not the last one's.
TEST(LatencyReport, GreenAtTheNextAnalysisBelongsToTheNextMeasurement) {
  constexpr uint64_t kSecondPress = 1100, kSecondArmed = 1701;
  TraceBuilder t(2000);
  t.press(kPress);
  t.press(kSecondPress);
  t.paint(kPress, {0, 0});
  t.paintBoth(kSecondPress, kSecondArmed);
  const std::string console = kStillConsole + consoleOfMeasurement("0", "0.0005");
  const ReportRun run = runLatencyReport(t.csv(), console);
  EXPECT_EQ(run.exitCode, 1) << run.out;
  const auto table = reportTable(run.out);
  ASSERT_EQ(table.size(), 2u) << run.out;
  EXPECT_EQ(table[1].at("armed"), "1701");
  EXPECT_EQ(table[0].at("false_left"), "0") << run.out;
  EXPECT_EQ(table[1].at("false_left"), "1") << run.out;
  EXPECT_THAT(run.out,
              SaysInReport("measurement 1: ok: no move beyond the threshold (0.0005 m) from frame 604 to 1700, and no "
                           "green"));
  EXPECT_THAT(run.out,
              SaysInReport("measurement 2: FAIL: both eyes turned green in frame 1701 without a move beyond the "
                           "threshold"));
}

// The display period is the usual step of the display time: neither a
// missed slot (a step of three periods) nor one short step sets it.
TEST(LatencyReport, DisplayPeriodIsTheUsualStep) {
  TraceBuilder t = movedOnce();
  t.paintBoth(kPress, kMove);
  for (uint64_t f = 200; f <= 1100; ++f) t.at(f).displayTimeNs += 2 * kFramePeriodNs;
  for (uint64_t f = 900; f <= 1100; ++f) t.at(f).displayTimeNs -= kFramePeriodNs / 2;
  const ReportRun run = runLatencyReport(t.csv(), kStillConsole);
  EXPECT_EQ(run.exitCode, 0) << run.out;
  EXPECT_THAT(run.out, SaysInReport("1100 rendered, display period 11.111 ms"));
}

TEST(LatencyReport, ConsoleThatDisagreesWithTheTraceFails) {
  TraceBuilder t = movedOnce();
  t.paintBoth(kPress, kMove);
  ReportRun run = runLatencyReport(t.csv(), "\nPlace the controllers on a static surface." + kStillConsole);
  EXPECT_EQ(run.exitCode, 1) << run.out;
  EXPECT_THAT(run.out, SaysInReport("run: FAIL: the console shows 2 test starts, the trace 1 start press"));

  run = runLatencyReport(t.csv(), "\nPlace the controllers on a static surface.");
  EXPECT_EQ(run.exitCode, 1) << run.out;
  EXPECT_THAT(run.out, SaysInReport("FAIL: the console has no \"Max Delta from Initial Position\" for it"));
}

TEST(LatencyReport, NoMeasurementInTheRun) {
  TraceBuilder t(50);
  ReportRun run = runLatencyReport(t.csv());
  EXPECT_EQ(run.exitCode, 3) << run.out;
  EXPECT_EQ(reportTable(run.out).size(), 0u);
  EXPECT_THAT(run.out, SaysInReport("no measurement"));

  // A press whose analysis the trace does not reach.
  t.press(10);
  t.paintBoth(10, 0);
  run = runLatencyReport(t.csv());
  EXPECT_EQ(run.exitCode, 3) << run.out;
  EXPECT_THAT(run.out, SaysInReport("measurement 1: unfinished: the trace ends at frame 50, before its analysis"));
}

// ---- Bad input

std::string replaceLine(const std::string& csv, size_t line, const std::string& text) {
  size_t begin = 0;
  for (size_t l = 1; l < line; ++l) begin = csv.find('\n', begin) + 1;
  const size_t end = csv.find('\n', begin);
  return csv.substr(0, begin) + text + csv.substr(end);
}

std::string lineOf(const std::string& csv, size_t line) {
  size_t begin = 0;
  for (size_t l = 1; l < line; ++l) begin = csv.find('\n', begin) + 1;
  return csv.substr(begin, csv.find('\n', begin) - begin);
}

// Replaces field `field` (0-based) of a line.
std::string withField(const std::string& line, size_t field, const std::string& value) {
  size_t begin = 0;
  for (size_t f = 0; f < field; ++f) begin = line.find(',', begin) + 1;
  const size_t end = line.find(',', begin);
  return line.substr(0, begin) + value + (end == std::string::npos ? "" : line.substr(end));
}

TEST(LatencyReport, BadTraceLinesAreNamedAndExitWith2) {
  const std::string good = TraceBuilder(10).csv();
  const std::string row5 = lineOf(good, 5);
  struct Case {
    const char* name;
    std::string text;
    const char* message;
  };
  const Case cases[] = {
      {"wrong header", replaceLine(good, 1, "frame,display_time_ns"), "line 1: not the trace header"},
      {"missing field", replaceLine(good, 5, row5.substr(0, row5.rfind(','))), "line 5: expected 21 fields, found 20"},
      {"extra field", replaceLine(good, 5, row5 + ",7"), "line 5: expected 21 fields, found 22"},
      {"empty line", replaceLine(good, 5, ""), "line 5: expected 21 fields, found 1"},
      {"position not a number", replaceLine(good, 5, withField(row5, 5, "1.1x")),
       "line 5: field right_grip_y is not a number: \"1.1x\""},
      {"position not finite", replaceLine(good, 5, withField(row5, 4, "inf")),
       "line 5: field right_grip_x is not a number: \"inf\""},
      {"frame not a number", replaceLine(good, 5, withField(row5, 0, "4a")),
       "line 5: field frame is not a frame number: \"4a\""},
      {"flag not 0 or 1", replaceLine(good, 5, withField(row5, 2, "2")),
       "line 5: field should_render is not 0 or 1: \"2\""},
      {"channel above 255", replaceLine(good, 5, withField(row5, 13, "256")),
       "line 5: field left_g is not a channel value from 0 to 255: \"256\""},
      {"part of a position", replaceLine(good, 5, withField(row5, 6, "")),
       "line 5: right_grip_x, right_grip_y, right_grip_z must be all empty or all filled"},
      {"part of a pixel", replaceLine(good, 5, withField(row5, 19, "")),
       "line 5: right_r, right_g, right_b_ch, right_alpha must be all empty or all filled"},
      {"located without a position", replaceLine(good, 5, withField(withField(withField(row5, 4, ""), 5, ""), 6, "")),
       "line 5: right_grip_located is 1 but the position is empty"},
      {"app time not a number", replaceLine(good, 5, withField(row5, 20, "")),
       "line 5: field app_us is not a whole number: \"\""},
      {"frame repeated", replaceLine(good, 5, withField(row5, 0, "3")),
       "line 5: frame 3 after frame 3: frame numbers must increase"},
      {"display time going back", replaceLine(good, 5, withField(row5, 1, "1")),
       "line 5: display_time_ns 1 is not after the previous frame's"},
      {"truncated last line", good.substr(0, good.size() - 5), "line 11: truncated, the file ends inside it"},
      {"empty file", "", "line 1: the file is empty"},
  };
  for (const Case& c : cases) {
    const ReportRun run = runLatencyReport(c.text);
    EXPECT_EQ(run.exitCode, 2) << c.name << "\n" << run.out << run.err;
    EXPECT_EQ(run.out, "") << c.name;
    EXPECT_THAT(run.err, StartsWith("latency-report: ")) << c.name;
    EXPECT_THAT(run.err, HasSubstr("/trace.csv: " + std::string(c.message))) << c.name;
  }

  // Windows line ends are read like Unix ones.
  std::string crlf;
  for (char ch : good) crlf += ch == '\n' ? std::string("\r\n") : std::string(1, ch);
  const ReportRun run = runLatencyReport(crlf);
  EXPECT_EQ(run.exitCode, 3) << run.err;
}

TEST(LatencyReport, TraceWithoutPicturesCannotBeJudged) {
  TraceBuilder t(20);
  t.skipRendering(1, 20);
  const ReportRun run = runLatencyReport(t.csv());
  EXPECT_EQ(run.exitCode, 2);
  EXPECT_THAT(run.err, HasSubstr("no frame has a centre pixel"));
}

TEST(LatencyReport, WrongArgumentsExitWith2) {
  const std::vector<std::vector<std::string>> argumentLists = {
      {}, {"--console"}, {"--frames", "3"}, {"a.csv", "b.csv"}};
  for (const auto& args : argumentLists) {
    std::string command = std::string("'") + LATENCY_REPORT_PATH + "'";
    for (const std::string& a : args) command += " '" + a + "'";
    command += " >/dev/null 2>&1";
    const int status = std::system(command.c_str());
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 2) << command;
  }
  const ReportRun missing = runLatencyReport(TraceBuilder(3).csv(), std::nullopt, {"--console", "/nonexistent/c.txt"});
  EXPECT_EQ(missing.exitCode, 2);
  EXPECT_THAT(missing.err, HasSubstr("cannot open /nonexistent/c.txt"));
}

}  // namespace
