// latency-report against the app's own Motion test: random runs (drift,
// restarts, frames not rendered, tracking loss, moves of every speed) are
// fed to the app's test frame by frame, painted with the colours it chose
// and printed with the console text it wrote. The report must find the
// app's frames exactly, and a picture one frame behind must fail.
#include "latency_fixture.h"
#include "motion/motion_input.h"
#include "motion/motion_run.h"
#include "motion/vec_compare.h"
#include "motion/motion_test.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <random>

namespace {

using ::testing::HasSubstr;

constexpr uint64_t kFrames = 1500;
constexpr int kSeeds = 24;

Vec3 sceneOf(const std::array<float, 3>& stage) { return {stage[0], -stage[2], stage[1]}; }

Rgb pixelOf(Vec3 c) {
  if (c == kTestGrey) return kGreyPixel;
  if (c == kTestBlack) return kBlackPixel;
  if (c == kTestBlue) return kBluePixel;
  if (c == kTestRed) return kRedPixel;
  EXPECT_EQ(c, kTestGreen);
  return kGreenPixel;
}

struct AppRun {
  std::string console;
  std::vector<std::string> greenStarts;  // frames whose cube turned green
};

// Feeds the rendered frames to the app's Motion test the way the XR frame
// does (actions synchronised in every rendered frame) and paints each
// frame's centre pixels with the cube colour it chose; `late` paints every
// frame with the colour of the rendered frame before it.
AppRun paintFromApp(TraceBuilder& t, bool late) {
  MotionRun app;
  RightGripMemory grip;
  bool syncedDown = false;
  AppRun result;
  Rgb previous = kGreyPixel;
  for (uint64_t f = 1; f <= kFrames; ++f) {
    TraceRow& row = t.at(f);
    if (!row.rendered) continue;
    const bool pressed = row.rightA && !syncedDown;
    syncedDown = row.rightA;
    const bool located[kHandCount] = {false, row.located};
    const Vec3 positions[kHandCount] = {{0, 0, 0}, sceneOf(row.grip)};
    app.frame(makeMotionTestInput(grip, pressed, false, located, positions));
    const Rgb now = pixelOf(app.at(app.frames()).cubeColor);
    if (now.g == 255 && previous.g != 255) result.greenStarts.push_back(std::to_string(f));
    row.eye[0] = row.eye[1] = late ? previous : now;
    previous = now;
  }
  result.console = app.transcript();
  return result;
}

// A random run: a still hand with drift, one or two presses, a few frames
// not rendered and a few with the hand out of sight, then a move whose speed
// ranges from barely over the threshold per second to centimetres per frame.
TraceBuilder randomRun(std::mt19937& random) {
  auto uniform = [&](double low, double high) { return std::uniform_real_distribution<double>(low, high)(random); };
  auto whole = [&](uint64_t low, uint64_t high) { return std::uniform_int_distribution<uint64_t>(low, high)(random); };
  const std::array<float, 3> rest = {static_cast<float>(uniform(-0.3, 0.3)), static_cast<float>(uniform(0.8, 1.4)),
                                     static_cast<float>(uniform(-0.6, -0.2))};
  TraceBuilder t(kFrames, rest);
  const double jitter = std::array<double, 4>{0.0, 0.00005, 0.0002, 0.0006}[whole(0, 3)];
  std::normal_distribution<double> wobble(0.0, 1.0);
  for (uint64_t f = 1; f <= kFrames; ++f)
    for (int i = 0; i < 3; ++i) t.at(f).grip[i] += static_cast<float>(jitter * wobble(random));

  const uint64_t press = whole(1, 40);
  t.press(press, whole(1, 20));
  if (whole(0, 3) == 0) t.press(press + whole(30, 700), 2);
  for (uint64_t n = whole(0, 3); n > 0; --n) t.skipRendering(whole(2, kFrames - 10), whole(1, 4));
  for (uint64_t n = whole(0, 2); n > 0; --n) {
    const uint64_t first = whole(2, kFrames - 20);
    t.lose(first, first + whole(0, 9));
  }

  const uint64_t start = whole(press + 620, press + 760);
  const double speed = std::pow(10.0, uniform(-5.5, -2.0));  // metres per frame
  const double direction[3] = {wobble(random), wobble(random), wobble(random)};
  const double length =
      std::sqrt(direction[0] * direction[0] + direction[1] * direction[1] + direction[2] * direction[2]);
  for (uint64_t f = start; f <= kFrames; ++f)
    for (int i = 0; i < 3; ++i)
      t.at(f).grip[i] += static_cast<float>(direction[i] / length * speed * static_cast<double>(f - start));
  return t;
}

TEST(LatencyReportAgreement, FindsTheAppsFramesInRandomRuns) {
  int detected = 0;
  for (int seed = 1; seed <= kSeeds; ++seed) {
    std::mt19937 random(static_cast<uint32_t>(seed));
    TraceBuilder t = randomRun(random);
    const AppRun app = paintFromApp(t, false);
    const ReportRun run = runLatencyReport(t.csv(), app.console);
    EXPECT_EQ(run.exitCode, 0) << "seed " << seed << "\n" << run.out << run.err;
    const auto table = reportTable(run.out);
    ASSERT_FALSE(table.empty()) << "seed " << seed << "\n" << run.out;
    std::vector<std::string> moves;
    for (const auto& row : table) {
      if (row.at("moved") != "-") moves.push_back(row.at("moved"));
      EXPECT_EQ(row.at("move_printed"), row.at("move_trace")) << "seed " << seed;
      EXPECT_EQ(row.at("drift_printed"), row.at("drift_trace")) << "seed " << seed;
    }
    EXPECT_EQ(moves, app.greenStarts) << "seed " << seed << "\n" << run.out;
    if (!app.greenStarts.empty()) ++detected;

    // One frame behind fails with or without green: every phase's colour
    // then comes a frame late.
    const AppRun behind = paintFromApp(t, true);
    const ReportRun lateRun = runLatencyReport(t.csv(), behind.console);
    EXPECT_EQ(lateRun.exitCode, 1) << "seed " << seed << "\n" << lateRun.out;
    EXPECT_THAT(lateRun.out, HasSubstr("a colour other than the test phase's"))
        << "seed " << seed << "\n" << lateRun.out;
  }
  // Most runs must get as far as a detection, or the check above is thin.
  EXPECT_GE(detected, kSeeds * 3 / 4);
}

// Positions that exceed the threshold by less than the rounding of the
// length's sum: only the app's order of terms in scene coordinates, (x·x +
// y·y) + z·z with the scene's (X, -Z, Y), decides whether they trigger.
// The search looks for a position on which that order and the plain order of
// the STAGE coordinates disagree; the app's own watch distance says which
// side it is on, and the report must say the same.
TEST(LatencyReportAgreement, WatchDistanceIsSummedInTheAppsOrder) {
  const std::array<float, 3> rest = {0.2f, 1.1f, -0.35f};
  constexpr float kThreshold = 0.0005f;  // a still hand
  MotionTest watch;
  watch.reference = sceneOf(rest);
  std::mt19937 random(7);
  std::normal_distribution<float> wobble(0.0f, 1.0f);
  for (bool appTriggers : {true, false}) {
    std::array<float, 3> edge{};
    bool found = false;
    for (int attempt = 0; attempt < 10000000 && !found; ++attempt) {
      const float d[3] = {wobble(random), wobble(random), wobble(random)};
      const float length = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
      for (int i = 0; i < 3; ++i) edge[i] = rest[i] + d[i] / length * kThreshold;
      const float x = rest[0] - edge[0], y = rest[1] - edge[1], z = rest[2] - edge[2];
      const bool stageOrder = std::sqrt((x * x + y * y) + z * z) > kThreshold;
      const bool appOrder = motionWatchDistance(watch, sceneOf(edge)) > kThreshold;
      found = appOrder == appTriggers && stageOrder != appOrder;
    }
    ASSERT_TRUE(found);

    constexpr uint64_t kPress = 3, kEdge = 700, kMove = 720;
    TraceBuilder t(1100, rest);
    t.press(kPress);
    t.place(kEdge, edge);
    t.move(kMove, {0.0f, 0.0f, -0.01f});
    t.paintBoth(kPress, appTriggers ? kEdge : kMove);
    const ReportRun run = runLatencyReport(t.csv(), consoleOfMeasurement("0", "0.0005"));
    EXPECT_EQ(run.exitCode, 0) << run.out;
    const auto table = reportTable(run.out);
    ASSERT_EQ(table.size(), 1u) << run.out;
    EXPECT_EQ(table[0].at("moved"), std::to_string(appTriggers ? kEdge : kMove)) << run.out;
  }
}

}  // namespace
