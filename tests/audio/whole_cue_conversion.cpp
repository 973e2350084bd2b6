/*
 * Builds the reference cue by finding the PCM data in the embedded sound, resampling it from
 * 44,100 to 48,000 Hz in a single converter call and scaling the result to floats.
 */
#include "whole_cue_conversion.h"

#include "audio/tq_resampler.h"
#include "core/resource_reader.h"
#include "resources/resource_ids.h"
#include "support/memory_arena_once.h"
#include "support/stdout_capture.h"

#include <cstdint>
#include <cstring>

namespace {

// The top byte is widened to unsigned first, because shifting a promoted int left by 24 could
// reach its sign bit.
uint32_t le32(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24; }

}  // namespace

std::vector<float> wholeCueConversion() {
  ensureMemoryArena();
  ResourceReader reader;
  reader.open(RESOURCE_CUE_SOUND);
  // The data chunk, found by its header; no other chunk matters here.
  std::vector<int16_t> samples;
  for (uint64_t at = 12; at + 8 <= reader.size; at += 8 + le32(reader.data + at + 4)) {
    if (std::memcmp(reader.data + at, "data", 4) != 0) continue;
    samples.resize(le32(reader.data + at + 4) / 2);
    std::memcpy(samples.data(), reader.data + at + 8, samples.size() * 2);
    break;
  }
  tqResampler converter;
  {
    StdoutCapture quiet;  // the converter's line break
    converter.init(2, 6, 44100, 48000);
  }
  uint32_t frames = static_cast<uint32_t>(samples.size() / 2);
  // Rounds down: 132,300 frames give exactly 144,000.
  uint32_t outFrames = frames * 160 / 147;
  std::vector<int16_t> converted(2 * size_t{outFrames});
  converter.convertInterleaved16(samples.data(), frames, converted.data(), outFrames);
  std::vector<float> cue(2 * size_t{outFrames});
  // Dividing by a power of two is exact in float, so equal 16-bit samples give bit-equal floats.
  for (size_t i = 0; i < cue.size(); ++i) cue[i] = static_cast<float>(converted[i]) / 32768.0f;
  return cue;
}
