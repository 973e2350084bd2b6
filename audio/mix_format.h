#pragma once
// The first 40 bytes of a device mix format, laid out as an extensible wave
// format (little-endian), so portable code can read it without OS headers.
#include <cstdint>

struct MixFormat {
  uint16_t formatTag;
  uint16_t channels;
  uint32_t sampleRate;
  uint32_t byteRate;
  uint16_t blockAlign;
  uint16_t bitsPerSample;
  uint16_t extraBytes;  // bytes that follow the first 18
  uint16_t validBitsPerSample;
  uint32_t channelMask;
  uint8_t subFormat[16];
};
static_assert(sizeof(MixFormat) == 40);
