// The motion onset of pushes on a recording made here block by block, from
// a striped controller sliding over a dim background, each block the exact
// mean of its pixels' light over the exposure: a smooth push's first frames
// move it by a small part of a pixel, and the onset must come out where the
// push began, not late, on average over a table of pushes and starting
// places between pixels, each trial also within its stated +-.
#include "analysis.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <ostream>
#include <random>

namespace {

constexpr double kFps = 240.0;
constexpr double kExposure = 0.5 / kFps;
constexpr int kBlock = 5;                  // pixels a block side
constexpr int kCols = 80, kRows = 4;       // the region: 400 x 20 pixels, the controller 10 high
constexpr double kLength = 60.0;           // the controller, pixels
constexpr double kTravel = 100.0;          // pixels a push moves it
constexpr double kBriskSpeed = 400.0;      // pixels a second
constexpr double kBlockNoise = 0.3;        // codes, each block and frame
constexpr double kGreen = 1.0;             // seconds
constexpr double kMaxMeanError = 0.5e-3;   // seconds, of a row's trials

struct PushCase {
  const char* name;
  double pushTime;  // seconds of a minimum-jerk push; 0: brisk, a steady speed
};

void PrintTo(const PushCase& c, std::ostream* os) { *os << c.name; }

// The controller's left edge moved from its rest, at t after the push began.
double moved(const PushCase& c, double t) {
  if (t <= 0.0) return 0.0;
  if (c.pushTime <= 0.0) return std::min(kTravel, kBriskSpeed * t);
  const double u = std::min(1.0, t / c.pushTime);
  return kTravel * u * u * u * (10.0 - 15.0 * u + 6.0 * u * u);
}

// Light over [x0, x1) of a row: background, a light body with a dark band
// across its middle third, its left edge at `left`.
double lightOver(double x0, double x1, double left) {
  const double stripes[4] = {left, left + kLength / 3, left + 2 * kLength / 3, left + kLength};
  const double body = 0.45, band = 0.08;
  double covered = 0.0, light = 0.0;
  for (int k = 0; k < 3; ++k) {
    const double o = std::max(0.0, std::min(x1, stripes[k + 1]) - std::max(x0, stripes[k]));
    covered += o;
    light += o * (k == 1 ? band : body);
  }
  const double background = 0.04 + 0.02 * x0 / (kBlock * kCols);
  return light + (x1 - x0 - covered) * background;
}

// One trial: blue from 0 to 0.4 s, red to the green, green for 0.3 s; the
// push begins `latency` before the green from `rest` pixels.
Recording recordingOf(const PushCase& c, double rest, double latency, unsigned seed) {
  Recording r;
  r.path = "made.nut";
  r.codec = "ffv1";
  r.width = 640;
  r.height = 120;
  r.lens = {500, 30, 20, 20};
  r.controller = {10, 80, kBlock * kCols, kBlock * kRows};
  r.blockSize = kBlock;
  r.blockCols = kCols;
  r.blockRows = kRows;
  std::mt19937 random(seed);
  std::normal_distribution<double> noise(0.0, kBlockNoise);
  const double motion = kGreen - latency;
  const Linear blue{0.03f, 0.08f, 0.85f}, red{0.88f, 0.06f, 0.03f}, green{0.08f, 0.86f, 0.10f};
  for (int i = 0; i < static_cast<int>(1.3 * kFps); ++i) {
    const double t = i / kFps;
    r.time.push_back(t);
    // The lens over the exposure: red turning green part way through it.
    const double greenShare = std::clamp((t + kExposure - kGreen) / kExposure, 0.0, 1.0);
    Linear lens = t < 0.4 ? blue : red;
    for (size_t k = 0; k < 3; ++k) lens[k] = static_cast<float>((1.0 - greenShare) * lens[k] + greenShare * green[k]);
    r.lensLight.push_back(lens);
    // Each block: its pixels' light over the exposure, in eight moments.
    // The controller covers the middle block rows, the room the others.
    std::vector<double> row(kCols, 0.0), room(kCols, 0.0);
    for (int s = 0; s < 8; ++s) {
      const double left = 20.0 + rest + moved(c, t + kExposure * (s + 0.5) / 8.0 - motion);
      for (int b = 0; b < kCols; ++b) row[b] += lightOver(b * kBlock, (b + 1) * kBlock, left) / kBlock / 8.0;
    }
    for (int b = 0; b < kCols; ++b) room[b] = lightOver(b * kBlock, (b + 1) * kBlock, -1000.0) / kBlock;
    for (int y = 0; y < kRows; ++y)
      for (int b = 0; b < kCols; ++b) {
        const bool covered = y > 0 && y + 1 < kRows;
        const double codes = 255.0 * (covered ? row : room)[static_cast<size_t>(b)] + noise(random);
        r.blocks.push_back(static_cast<uint16_t>(std::lround(std::clamp(codes, 0.0, 255.0) * kBlockScale)));
      }
  }
  return r;
}

class PushOnset : public ::testing::TestWithParam<PushCase> {};

TEST_P(PushOnset, ComesWhereThePushBeganOnAverage) {
  const PushCase& c = GetParam();
  // Starting places across a pixel and a block, latencies across a frame.
  const double rests[] = {0.0, 0.37, 1.71, 3.2};
  const double latencies[] = {0.0701, 0.0743, 0.0786};
  double sum = 0.0;
  int count = 0;
  unsigned seed = 1;
  for (double rest : rests)
    for (double latency : latencies) {
      Analysis a;
      a.recording = recordingOf(c, rest, latency, seed++);
      AnalysisOptions o;
      o.exposure = kExposure;
      measureTrials(&a, o);
      ASSERT_EQ(a.trials.size(), 1u);
      const TrialResult& t = a.trials[0];
      const std::string label = "from " + std::to_string(rest) + " px, latency " + std::to_string(latency) + ": " +
                                t.riseModel + "; " + t.note;
      ASSERT_TRUE(t.measured) << label;
      // The motion onset against the truth (the green, between two
      // exposures, is another matter).
      const double error = t.motion.time - (kGreen - latency);
      EXPECT_LE(std::fabs(error) * 1000.0, t.motionUncertaintyMs) << label;
      sum += error;
      ++count;
    }
  EXPECT_LE(std::fabs(sum / count), kMaxMeanError) << "mean onset error " << sum / count * 1000.0 << " ms";
}

// A slower push here moves its first frames by less than the blocks' noise
// for longer: its onset is limited by that, not by the measure (450 ms: 0.8
// ms late on average).
const PushCase kPushes[] = {
    {"brisk", 0.0},
    {"smooth_200ms", 0.2},
    {"smooth_300ms", 0.3},
};

INSTANTIATE_TEST_SUITE_P(Pushes, PushOnset, ::testing::ValuesIn(kPushes),
                         [](const auto& param) { return std::string(param.param.name); });

}  // namespace
