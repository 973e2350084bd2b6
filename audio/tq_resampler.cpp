/*
 * Changes the sample rate of 16-bit stereo by running a table-driven filter over each channel in
 * turn. init must come first: it reduces the rates to a ratio and has buildFilter make the table
 * and the zeroed history. Input is then taken in chunks, each placed behind the samples kept in
 * that channel's history, filtered to floats and converted back to 16 bits. Position, phase and
 * history persist per channel, so consecutive calls continue one signal.
 */
#include "audio/tq_resampler.h"

#include "app/console_out.h"
#include "audio/tq_resampler_tables.h"

#include <cstring>

namespace {

constexpr int32_t kDefaultQuality = -1;

uint32_t greatestCommonDivisor(uint32_t a, uint32_t b) {
  while (b != 0) {
    const uint32_t r = a % b;
    a = b;
    b = r;
  }
  return a;
}

}  // namespace

// The weights sum to one because c2 is the remainder. At f = 0 lane 2 has all the weight; by f = 1
// it has passed to lane 1, the table entry before it.
CubicWeights cubicCoefficients(float f) {
  CubicWeights c;
  c.c0 = -0.16667f * f + 0.16667f * f * f * f;
  c.c1 = (0.5f * f * f + f) - 0.5f * f * f * f;
  c.c3 = (-0.33333f * f + 0.5f * f * f) - 0.16667f * f * f * f;
  c.c2 = ((1.0f - c.c0) - c.c1) - c.c3;
  return c;
}

float phaseDot(const float* a, const float* b, uint32_t n, uint32_t ov, const CubicWeights& c) {
  float s[4] = {0.0f, 0.0f, 0.0f, 0.0f};
  for (uint32_t j = 0; j < n; j += 2) {
    for (uint32_t k = 0; k < 4; ++k) {
      s[k] += a[j] * b[j * ov + k];
      s[k] += a[j + 1] * b[(j + 1) * ov + k];
    }
  }
  return (c.c0 * s[0] + c.c2 * s[2]) + (c.c1 * s[1] + c.c3 * s[3]);
}

int16_t toSample16(float y) {
  // Both limits are tested before the cast, which is undefined for values int32_t cannot hold.
  if (y < -32767.5f) return -32768;
  if (y > 32766.5f) return 32767;
  // The sum in double is exact; in float 0.49999997 + 0.5 would round up to 1.
  return static_cast<int16_t>(static_cast<int32_t>(static_cast<double>(y) + 0.5));
}

void tqResampler::init(uint32_t channelCount, int32_t qualityLevel, uint32_t inputRate, uint32_t outputRate) {
  // Also zeroes filterTableLength and historyLength, so buildFilter allocates on every init
  // instead of reusing earlier storage.
  std::memset(this, 0, sizeof *this);
  quality = kDefaultQuality;
  cutoff = 1.0f;
  channels = channelCount;
  inputStride = 1;
  outputStride = 1;
  chunkLength = kResamplerChunkLength;
  if (qualityLevel >= 0 && qualityLevel < kResamplerQualities) quality = qualityLevel;
  // Never asked for; the nearest row keeps the table lookups in range.
  if (quality < 0) quality = qualityLevel < 0 ? 0 : kResamplerQualities - 1;
  inRate = inputRate;
  outRate = outputRate;
  // 44100 and 48000 share the divisor 300, which gives 147 / 160: 160 output frames for every 147
  // input frames.
  const uint32_t g = greatestCommonDivisor(inRate, outRate);
  reducedIn = inRate / g;
  reducedOut = outRate / g;
  buildFilter();
}

uint32_t tqResampler::convertRun(uint32_t channel, const float* in, uint32_t inLen, float* out, uint32_t outLen) {
  uint32_t k = 0;
  while (inputPos[channel] < static_cast<int32_t>(inLen) && k < outLen) {
    // phase / reducedOut is the fraction of an input sample already passed. Its whole table phases
    // become offset, and the rest becomes frac. Since phase stays below reducedOut, offset stays
    // below tablePhases and the table index below starts at 3 or more.
    const uint32_t scaled = phase[channel] * tablePhases;
    const uint32_t offset = scaled / reducedOut;
    const float frac = static_cast<float>(scaled % reducedOut) / static_cast<float>(reducedOut);
    const CubicWeights c = cubicCoefficients(frac);
    out[static_cast<int32_t>(k) * outputStride] =
        phaseDot(in + inputPos[channel], filterTable + tablePhases + 2 - offset, filterLength, tablePhases, c);
    ++k;
    inputPos[channel] += wholeStep;
    phase[channel] += static_cast<uint32_t>(fractionStep);
    // At 147 / 160 wholeStep is 0, so phase goes from 0 to 147, then to 294 - 160 = 134 as the
    // position moves on by one.
    if (phase[channel] >= reducedOut) {
      phase[channel] -= reducedOut;
      inputPos[channel] += 1;
    }
  }
  return k;
}

void tqResampler::convertFromHistory(uint32_t channel, uint32_t& inLen, float* out, uint32_t& outLen) {
  float* m = history + channel * historyLength;
  const uint32_t n = convertRun(channel, m, inLen, out, outLen);
  // A full output can stop the run early; samples not reached then count as unconsumed, and
  // convertChannel16 feeds them again.
  if (inputPos[channel] < static_cast<int32_t>(inLen)) inLen = static_cast<uint32_t>(inputPos[channel]);
  outLen = n;
  inputPos[channel] -= static_cast<int32_t>(inLen);
  // Keeps the filterLength - 1 samples the next output still needs. The ranges may overlap, so the
  // copy must run upwards.
  for (uint32_t j = 0; j + 1 < filterLength; ++j) m[j] = m[j + inLen];
}

void tqResampler::convertChannel16(uint32_t channel, const int16_t* in, uint32_t& inLen, int16_t* out,
                                   uint32_t& outLen) {
  if (in == nullptr) {
    consoleMessage("tqResampler, trying to process null array");
    return;
  }
  const int32_t inStride = inputStride;
  const int32_t outStride = outputStride;
  // convertRun writes into the packed buffer y, so its stride must be 1; the caller's stride is
  // applied when y is copied out.
  outputStride = 1;
  uint32_t ilen = inLen;
  uint32_t olen = outLen;
  float* x = history + channel * historyLength;
  const uint32_t xlen = historyLength - (filterLength - 1);
  float y[kResamplerOutputChunk];
  while (ilen > 0 && olen > 0) {
    uint32_t ichunk = ilen < xlen ? ilen : xlen;
    uint32_t ochunk = olen < kResamplerOutputChunk ? olen : kResamplerOutputChunk;
    for (uint32_t j = 0; j < ichunk; ++j) x[filterLength - 1 + j] = static_cast<float>(in[static_cast<int32_t>(j) * inStride]);
    convertFromHistory(channel, ichunk, y, ochunk);
    for (uint32_t j = 0; j < ochunk; ++j) out[static_cast<int32_t>(j) * outStride] = toSample16(y[j]);
    ilen -= ichunk;
    olen -= ochunk;
    out += static_cast<int32_t>(ochunk) * outStride;
    in += static_cast<int32_t>(ichunk) * inStride;
  }
  outputStride = outStride;
  inLen -= ilen;
  outLen -= olen;
}

void tqResampler::convertInterleaved16(const int16_t* in, uint32_t& inFrames, int16_t* out, uint32_t& outFrames) {
  const uint32_t inGiven = inFrames;
  const uint32_t outGiven = outFrames;
  const int32_t inStride = inputStride;
  const int32_t outStride = outputStride;
  inputStride = 2;
  outputStride = 2;
  for (uint32_t channel = 0; channel < kResamplerMaxChannels; ++channel) {
    // convertChannel16 overwrites the counts with what it used, so each channel must start again
    // from the given ones.
    inFrames = inGiven;
    outFrames = outGiven;
    convertChannel16(channel, in == nullptr ? nullptr : in + channel, inFrames, out + channel, outFrames);
  }
  inputStride = inStride;
  outputStride = outStride;
}
