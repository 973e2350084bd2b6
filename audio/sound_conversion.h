#pragma once
// A sound's conversion into its bank entry's float samples, a slice at a
// time, so that the audio engine can spread it over its mixing passes
// instead of spending a start-up's worth of CPU on it at once. Each slice
// feeds the converter one of its own chunks with the room the conversion of
// the whole sound in one call would have left, so the samples come out bit
// for bit as that call gives them. Audio thread only.
#include <cstdint>

struct tqResampler;

struct SoundConversion {
  int16_t* input;  // interleaved stereo 16-bit frames; the owner gives them back once done
  uint32_t inputFrames;
  uint32_t inputFed;      // frames the converter has taken so far
  float* output;          // the entry's samples, left then right
  uint32_t outputFrames;  // the room the whole sound converts into
  uint32_t readyFrames;   // frames of output converted so far
  uint32_t entry;         // the bank entry being filled
  bool converting;        // slices are left

  void start(uint32_t bankEntry, int16_t* in, uint32_t inFrames, float* out, uint32_t outFrames);
  // At most one converter chunk of input.
  void convertSlice(tqResampler& converter);
  // Slices until the first frames of output are ready, or all of them are.
  void convertUntil(uint64_t frames, tqResampler& converter);
};
