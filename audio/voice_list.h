#pragma once
// The sounds being played and the spare array used while compacting them.
#include <cstdint>

struct Voice {
  uint64_t position;  // next float sample of the sound to play
  uint64_t length;    // the sound's length in float samples (two per frame)
  uint32_t sound;     // index into the bank
};
static_assert(sizeof(Voice) == 24);

constexpr uint16_t kVoiceCapacity = 32;

struct VoiceList {
  uint16_t capacity;
  uint32_t count;
  Voice* active;
  Voice* spare;
};
