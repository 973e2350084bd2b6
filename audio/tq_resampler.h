#pragma once
// Windowed-sinc sample-rate converter with a rational rate ratio: one
// oversampled sinc table read with cubic interpolation between its phases,
// four float lanes over the taps. Per-channel filter memory, so a signal can
// be fed in pieces. Storage from the long arena; up-sampling only.
#include <cstdint>

constexpr uint32_t kResamplerMaxChannels = 2;
constexpr uint32_t kResamplerChunkLength = 160;  // input samples per chunk and channel
constexpr uint32_t kResamplerOutputChunk = 1024;  // output samples per chunk and channel

struct CubicWeights {
  float c0, c1, c2, c3;
};

CubicWeights cubicCoefficients(float f);
// Four-lane dot product of n taps (n even) of a with the table b, lanes
// interleaved with stride ov, then weighted by c.
float phaseDot(const float* a, const float* b, uint32_t n, uint32_t ov, const CubicWeights& c);
// Rounds one converted value to a signed 16-bit sample (saturating).
int16_t toSample16(float y);

struct tqResampler {
  uint32_t inRate;
  uint32_t outRate;
  uint32_t reducedIn;
  uint32_t reducedOut;
  int32_t quality;
  uint32_t channels;
  uint32_t filterLength;
  int32_t wholeStep;
  int32_t fractionStep;
  float cutoff;
  uint32_t tablePhases;
  int32_t inputPos[kResamplerMaxChannels];
  uint32_t phase[kResamplerMaxChannels];
  float* filterTable;
  uint32_t filterTableLength;
  float* history;
  uint32_t historyLength;
  uint32_t chunkLength;
  int32_t inputStride;
  int32_t outputStride;

  // Builds the filter; writes a single line break to the console.
  void init(uint32_t channelCount, int32_t qualityLevel, uint32_t inputRate, uint32_t outputRate);
  void buildFilter();
  uint32_t convertRun(uint32_t channel, const float* in, uint32_t inLen, float* out, uint32_t outLen);
  void convertFromHistory(uint32_t channel, uint32_t& inLen, float* out, uint32_t& outLen);
  // On return inLen and outLen count what was consumed and produced.
  void convertChannel16(uint32_t channel, const int16_t* in, uint32_t& inLen, int16_t* out, uint32_t& outLen);
  // Interleaved stereo; the counts are those of the last channel processed.
  void convertInterleaved16(const int16_t* in, uint32_t& inFrames, int16_t* out, uint32_t& outFrames);
};
