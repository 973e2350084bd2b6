#include "audio/sound_conversion.h"

#include "audio/tq_resampler.h"

namespace {

constexpr uint32_t kChannels = 2;
constexpr float kSampleScale = 32768.0f;
// One chunk of input never makes more than a chunk of output (the rate
// rises by less than kResamplerOutputChunk / kResamplerChunkLength), so
// the room of a slice is never smaller than the one-call conversion's.
constexpr uint32_t kSliceInputFrames = kResamplerChunkLength;
constexpr uint32_t kSliceOutputFrames = kResamplerOutputChunk;

}  // namespace

void SoundConversion::start(uint32_t bankEntry, int16_t* in, uint32_t inFrames, float* out, uint32_t outFrames) {
  entry = bankEntry;
  input = in;
  inputFrames = inFrames;
  inputFed = 0;
  output = out;
  outputFrames = outFrames;
  readyFrames = 0;
  converting = inFrames > 0 && outFrames > 0;
}

void SoundConversion::convertSlice(tqResampler& converter) {
  if (!converting) return;
  const uint32_t inLeft = inputFrames - inputFed;
  const uint32_t outLeft = outputFrames - readyFrames;
  uint32_t inFrames = inLeft < kSliceInputFrames ? inLeft : kSliceInputFrames;
  uint32_t outFrames = outLeft < kSliceOutputFrames ? outLeft : kSliceOutputFrames;
  int16_t converted[kSliceOutputFrames * kChannels];
  converter.convertInterleaved16(input + uint64_t{inputFed} * kChannels, inFrames, converted, outFrames);
  float* samples = output + uint64_t{readyFrames} * kChannels;
  for (uint32_t i = 0; i < outFrames * kChannels; ++i) samples[i] = static_cast<float>(converted[i]) / kSampleScale;
  inputFed += inFrames;
  readyFrames += outFrames;
  // All of the input always fills the room (the room is the input's length
  // at the output rate, rounded down); a full room may leave input unread.
  if (inputFed == inputFrames || readyFrames == outputFrames) converting = false;
}

void SoundConversion::convertUntil(uint64_t frames, tqResampler& converter) {
  while (converting && readyFrames < frames) convertSlice(converter);
}
