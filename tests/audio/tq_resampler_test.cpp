#include "audio/tq_resampler.h"
#include "audio/tq_resampler_filter.h"
#include "audio/tq_resampler_tables.h"
#include "support/memory_arena_once.h"
#include "support/stdout_capture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

constexpr double kPi = 3.141592653589793;

tqResampler makeCueConverter() {
  ensureMemoryArena();
  tqResampler converter;
  converter.init(2, 6, 44100, 48000);
  return converter;
}

std::vector<int16_t> convertMono(tqResampler& converter, const std::vector<int16_t>& in, uint32_t room) {
  std::vector<int16_t> out(room, 0x5555);
  uint32_t inLen = static_cast<uint32_t>(in.size());
  uint32_t outLen = room;
  converter.convertChannel16(0, in.data(), inLen, out.data(), outLen);
  out.resize(outLen);
  return out;
}

TEST(tqResampler, CreationBuildsTheQualitySixFilterAndWritesOneLineBreak) {
  ensureMemoryArena();
  StdoutCapture capture;
  tqResampler converter;
  converter.init(2, 6, 44100, 48000);
  EXPECT_EQ(capture.take(), "\n");

  EXPECT_EQ(converter.reducedIn, 147u);
  EXPECT_EQ(converter.reducedOut, 160u);
  EXPECT_EQ(converter.wholeStep, 0);
  EXPECT_EQ(converter.fractionStep, 147);
  EXPECT_EQ(converter.filterLength, 96u);
  EXPECT_EQ(converter.tablePhases, 16u);
  EXPECT_EQ(converter.cutoff, 0.945f);
  EXPECT_EQ(converter.historyLength, 255u);
  EXPECT_EQ(converter.chunkLength, 160u);
  EXPECT_EQ(converter.inputStride, 1);
  EXPECT_EQ(converter.outputStride, 1);

  ASSERT_EQ(converter.filterTableLength, 1544u);
  EXPECT_EQ(converter.filterTable[772], converter.cutoff) << "i = 768 is x = 0";
  for (uint32_t e = 0; e < 1544; ++e) {
    const double x = (static_cast<double>(e) - 4.0) / 16.0 - 48.0;
    if (std::fabs(x) > 48.0) {
      EXPECT_EQ(converter.filterTable[e], 0.0f) << e;
    }
  }
  // Symmetric about x = 0 and oscillating, as a windowed sinc is.
  for (uint32_t d = 1; d <= 768; ++d) EXPECT_NEAR(converter.filterTable[772 - d], converter.filterTable[772 + d], 2e-6f) << d;
  EXPECT_LT(converter.filterTable[772 + 18], 0.0f) << "first lobe past the first zero near x = 1.06";
  for (uint32_t c = 0; c < 2 * converter.historyLength; ++c) ASSERT_EQ(converter.history[c], 0.0f);
}

// The window tables follow I0(beta * sqrt(1 - x^2)) / I0(beta) to 8 decimals,
// except the entries that are listed as differing.
double besselI0(double x) {
  double sum = 1.0, term = 1.0;
  for (int k = 1; k < 60; ++k) {
    term *= (x / 2) * (x / 2) / (k * k);
    sum += term;
  }
  return sum;
}

struct WindowCase {
  const WindowTable* table;
  double beta;
  uint32_t oversampling;
  uint32_t count;
  std::vector<std::pair<uint32_t, double>> exceptions;
};

TEST(tqResampler, WindowTablesAreTheirKaiserWindows) {
  const WindowCase cases[] = {
      {&kKaiser12, 12, 64, 68, {{65, 0.0000527734}, {66, 0.00001}}},
      {&kKaiser10, 10, 32, 36, {}},
      {&kKaiser8, 8, 32, 36, {{34, 0.0005}}},
      {&kKaiser6, 6, 32, 36, {{34, 0.00752}}},
  };
  for (const WindowCase& c : cases) {
    ASSERT_EQ(c.table->count, c.count);
    ASSERT_EQ(c.table->oversampling, c.oversampling);
    for (uint32_t i = 0; i < c.count; ++i) {
      const uint32_t mirrored = i == 0 ? 2 : i;
      const double x = std::fabs(static_cast<double>(mirrored) - 1.0) / c.oversampling;
      double expected = x <= 1.0 ? besselI0(c.beta * std::sqrt(1.0 - x * x)) / besselI0(c.beta) : 0.0;
      for (const auto& [entry, value] : c.exceptions)
        if (entry == i) expected = value;
      EXPECT_NEAR(c.table->values[i], expected, 5.1e-9) << "beta " << c.beta << " entry " << i;
    }
  }
  EXPECT_EQ(kQualityRows[6].window, &kKaiser10);
  EXPECT_EQ(kQualityRows[6].upBandwidth, 0.945f);
}

// Every entry of the quality-6 table is the windowed sinc at its position,
// x = i / 16 - 48 for entry i + 4. With the true sine in its place the value
// moves only by sinApprox's error (at most 3.1e-7 on the sine, divided by
// the angle) and the rounding to float. The entries at exactly x = -48 and
// x = +48 are the last inside the filter: tiny (about -2.1e-6), not zero.
TEST(tqResampler, EveryTableEntryIsTheWindowedSincAtItsPosition) {
  tqResampler converter = makeCueConverter();
  ASSERT_EQ(converter.filterTableLength, 1544u);
  const float cutoff = 0.945f;
  for (uint32_t e = 0; e < 1544; ++e) {
    const float x = static_cast<float>(static_cast<int32_t>(e) - 4) / 16.0f - 48.0f;
    if (x == 0.0f || std::fabs(x) > 48.0f) continue;  // the cut-off itself, and zero: tested above
    const float xx = x * cutoff;
    const double angle = static_cast<double>(xx) * kPi;
    const double window = windowValue(std::fabs((x + x) / 96.0f), kKaiser10);
    const double sine = static_cast<double>(sinl(static_cast<long double>(angle)));
    const double expected = static_cast<double>(cutoff) * sine / angle * window;
    const double tolerance = 3.2e-7 * cutoff * window / std::fabs(angle) + 1.2e-7 * std::fabs(expected);
    ASSERT_NEAR(converter.filterTable[e], expected, tolerance) << "entry " << e << ", x = " << x;
  }
  EXPECT_LT(converter.filterTable[4], -1e-6f) << "x = -48";
  EXPECT_LT(converter.filterTable[1540], -1e-6f) << "x = +48";
  EXPECT_EQ(converter.filterTable[3], 0.0f) << "x = -48.0625";
  EXPECT_EQ(converter.filterTable[1541], 0.0f) << "x = +48.0625";
}

// Between its table points the window is a cubic through four of them: at
// the points it is exactly the table, between them close to the Kaiser
// window itself (measured: within 0.41%, worst near x = 1).
TEST(tqResampler, WindowValueInterpolatesItsTable) {
  for (uint32_t k = 0; k <= 32; ++k) {
    EXPECT_EQ(windowValue(static_cast<float>(k) / 32.0f, kKaiser10), kKaiser10.values[k + 1]) << k;
  }
  for (uint32_t step = 0; step <= 1024; ++step) {
    const float u = static_cast<float>(step) / 1024.0f;
    const double kaiser = besselI0(10.0 * std::sqrt(1.0 - static_cast<double>(u) * u)) / besselI0(10.0);
    EXPECT_NEAR(windowValue(u, kKaiser10), kaiser, 0.0042 * kaiser) << u;
  }
}

TEST(tqResampler, WindowAndWeightsAtTheirEnds) {
  EXPECT_EQ(windowValue(0.0f, kKaiser10), 1.0);
  EXPECT_EQ(windowValue(1.0f, kKaiser10), kKaiser10.values[33]);
  EXPECT_EQ(sinc(0.945f, 0.0f, 96, kKaiser10), 0.945f);
  EXPECT_EQ(sinc(0.945f, 48.0625f, 96, kKaiser10), 0.0f);
  const CubicWeights atZero = cubicCoefficients(0.0f);
  EXPECT_EQ(atZero.c0, 0.0f);
  EXPECT_EQ(atZero.c1, 0.0f);
  EXPECT_EQ(atZero.c2, 1.0f);
  EXPECT_EQ(atZero.c3, 0.0f);
  for (float f : {0.25f, 0.5f, 0.9f}) {
    const CubicWeights c = cubicCoefficients(f);
    EXPECT_NEAR(c.c0 + c.c1 + c.c2 + c.c3, 1.0f, 1e-6f) << f;
  }
}

TEST(tqResampler, RoundsTo16BitsTowardsZeroAfterAddingOneHalf) {
  const std::pair<float, int16_t> cases[] = {
      {1.3f, 1},         {1.5f, 2},         {-1.3f, 0},       {-1.7f, -1},      {0.0f, 0},
      {-40000.0f, -32768}, {40000.0f, 32767}, {32766.4f, 32766}, {32766.6f, 32767}, {-32767.4f, -32766},
      {-32767.6f, -32768},
      // The float just below one half: y + 0.5 is just below 1 and truncates
      // to 0, though the same sum in float rounds to 1.
      {0x1.fffffep-2f, 0}, {0.5f, 1}, {-0x1.fffffep-2f, 0}, {-0.5f, 0},
  };
  for (const auto& [y, expected] : cases) EXPECT_EQ(toSample16(y), expected) << y;
}

TEST(tqResampler, SilenceInGivesSilenceOut) {
  tqResampler converter = makeCueConverter();
  const std::vector<int16_t> out = convertMono(converter, std::vector<int16_t>(4000, 0), 5000);
  ASSERT_EQ(out.size(), 4354u);  // 4,000 x 160 / 147, rounded up: the last input yields one more
  for (int16_t s : out) ASSERT_EQ(s, 0);
}

TEST(tqResampler, OutputLagsTheInputByHalfTheFilter) {
  // Output k is taken at input position k x 147 / 160 - 48: an impulse at
  // input 99 peaks exactly at output 160, symmetric around it.
  tqResampler converter = makeCueConverter();
  std::vector<int16_t> in(400, 0);
  in[99] = 20000;
  const std::vector<int16_t> out = convertMono(converter, in, 436);
  ASSERT_EQ(out.size(), 436u);
  size_t peak = 0;
  for (size_t k = 0; k < out.size(); ++k)
    if (out[k] > out[peak]) peak = k;
  EXPECT_EQ(peak, 160u);
  EXPECT_NEAR(out[160], 20000 * 0.945, 30);
  EXPECT_NEAR(out[159], out[161], 2);
  for (size_t k = 0; k < 100; ++k) EXPECT_EQ(out[k], 0) << k;
}

TEST(tqResampler, ConvertsTheCueLengthIntoExactlyItsRoom) {
  tqResampler converter = makeCueConverter();
  std::vector<int16_t> in(2 * 132300, 0);
  std::vector<int16_t> out(2 * 144000, 0);
  uint32_t inFrames = 132300, outFrames = 144000;
  converter.convertInterleaved16(in.data(), inFrames, out.data(), outFrames);
  EXPECT_EQ(inFrames, 132300u);
  EXPECT_EQ(outFrames, 144000u);
  EXPECT_EQ(converter.inputStride, 1);
  EXPECT_EQ(converter.outputStride, 1);
}

TEST(tqResampler, ChannelsOfInterleavedDataStayApart) {
  tqResampler converter = makeCueConverter();
  std::vector<int16_t> in(2 * 1000, 0);
  for (size_t f = 0; f < 1000; ++f) in[2 * f + 1] = static_cast<int16_t>(f % 50 < 25 ? 12000 : -12000);
  std::vector<int16_t> out(2 * 1088, 0x7777);
  uint32_t inFrames = 1000, outFrames = 1088;
  converter.convertInterleaved16(in.data(), inFrames, out.data(), outFrames);
  ASSERT_EQ(outFrames, 1088u);
  int16_t loudest = 0;
  for (size_t f = 0; f < 1088; ++f) {
    ASSERT_EQ(out[2 * f], 0) << f;
    loudest = std::max<int16_t>(loudest, out[2 * f + 1]);
  }
  EXPECT_GT(loudest, 11000);
}

TEST(tqResampler, ASignalFedInPiecesConvertsAsInOneGo) {
  std::vector<int16_t> in(3000);
  for (size_t i = 0; i < in.size(); ++i) in[i] = static_cast<int16_t>(10000 * std::sin(0.05 * static_cast<double>(i)) + static_cast<double>(i * 7919 % 301) - 150);
  tqResampler whole = makeCueConverter();
  const std::vector<int16_t> once = convertMono(whole, in, 4000);

  tqResampler pieces = makeCueConverter();
  std::vector<int16_t> joined;
  for (size_t at = 0; at < in.size(); at += 777) {
    const std::vector<int16_t> piece(in.begin() + static_cast<long>(at), in.begin() + static_cast<long>(std::min(in.size(), at + 777)));
    const std::vector<int16_t> out = convertMono(pieces, piece, 4000);
    joined.insert(joined.end(), out.begin(), out.end());
  }
  EXPECT_EQ(joined, once);
}

TEST(tqResampler, FullOutputStopsTheInputWhereItGotTo) {
  tqResampler converter = makeCueConverter();
  std::vector<int16_t> in(1000, 100);
  std::vector<int16_t> out(500);
  uint32_t inLen = 1000, outLen = 500;
  converter.convertChannel16(0, in.data(), inLen, out.data(), outLen);
  EXPECT_EQ(outLen, 500u);
  // After 500 outputs the input position is 500 x 147 / 160 = 459.4: 459
  // samples are used up, the rest is left for the next call.
  EXPECT_EQ(inLen, 459u);
}

TEST(tqResampler, NullInputIsReportedOncePerChannelAndChangesNothing) {
  tqResampler converter = makeCueConverter();
  std::vector<int16_t> out(100, 3);
  uint32_t inFrames = 50, outFrames = 50;
  StdoutCapture capture;
  converter.convertInterleaved16(nullptr, inFrames, out.data(), outFrames);
  EXPECT_EQ(capture.take(), "tqResampler, trying to process null array" "tqResampler, trying to process null array");
  EXPECT_EQ(inFrames, 50u);
  EXPECT_EQ(outFrames, 50u);
  for (int16_t s : out) EXPECT_EQ(s, 3);
}

TEST(tqResampler, ConvertsASineCleanly) {
  // A 1 kHz sine at 44,100 Hz against the ideal sine at 48,000 Hz, taken
  // at the converter's lag of 48 input samples. Measured: 78.7 dB, and lower
  // for any other lag or gain, so the filter itself is well below the noise.
  // The floor is the 16-bit rounding: y + 0.5 truncated towards zero is
  // unbiased for positive values but errs by 0.5 to 1.5 for negative ones
  // (mean error +0.5), about 79 dB at this amplitude. Asserted with a 2.5 dB
  // margin, so a broken table, wrong phase arithmetic or a lost cubic weight,
  // each of which costs tens of dB, fails.
  constexpr double kFrequency = 1000.0, kAmplitude = 10000.0;
  constexpr uint32_t kInput = 44100, kOutput = 48000;
  tqResampler converter = makeCueConverter();
  std::vector<int16_t> in(kInput);
  for (uint32_t i = 0; i < kInput; ++i)
    in[i] = static_cast<int16_t>(std::lround(kAmplitude * std::sin(2 * kPi * kFrequency * i / 44100.0)));
  const std::vector<int16_t> out = convertMono(converter, in, kOutput);
  ASSERT_EQ(out.size(), kOutput);
  double signal = 0, noise = 0;
  for (uint32_t k = 1000; k < kOutput - 1000; ++k) {
    const double t = (k * 147.0 / 160.0 - 48.0) / 44100.0;
    const double ideal = kAmplitude * std::sin(2 * kPi * kFrequency * t);
    signal += ideal * ideal;
    noise += (out[k] - ideal) * (out[k] - ideal);
  }
  const double snr = 10 * std::log10(signal / noise);
  RecordProperty("snr_db", std::to_string(snr));
  EXPECT_GT(snr, 76.2) << snr;
}

}  // namespace
