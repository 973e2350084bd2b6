#pragma once
// The sounds the audio engine can play, decoded once at load: interleaved
// stereo float samples at the engine's 48,000 Hz. Audio thread only.
#include <cstdint>

struct ResourceReader;
struct ShortArena;
struct SoundConversion;
struct tqResampler;

constexpr uint32_t kBankEntries = 16;

struct SoundEntry {
  float* soundData;      // left then right for each frame; null when empty
  uint32_t soundLength;  // float samples (frames x 2); 0 when empty
};

struct AudioBank {
  SoundEntry entries[kBankEntries];

  // Decodes the RIFF/WAVE raw-data resource id into entry, or leaves the
  // entry empty when it is not 16-bit stereo PCM. Working storage comes from
  // scratch and is given back; the samples stay on storage for good.
  void loadSound(uint32_t entry, uint16_t id, ShortArena& scratch, ShortArena& storage, tqResampler& converter);
  // The same, from a reader that is already open.
  void loadSoundFrom(uint32_t entry, ResourceReader& reader, ShortArena& scratch, ShortArena& storage,
                     tqResampler& converter);
  // The first half of loading: the entry gets its length and its storage,
  // and conversion is set to convert its samples into it slice by slice.
  // The data chunk stays on scratch as the conversion's input until the
  // caller pops it (conversion.input), after the last slice. False, with
  // the entry empty and scratch as it was, when the resource is unusable.
  bool beginSound(uint32_t entry, uint16_t id, ShortArena& scratch, ShortArena& storage, const tqResampler& converter,
                  SoundConversion& conversion);
  bool beginSoundFrom(uint32_t entry, ResourceReader& reader, ShortArena& scratch, ShortArena& storage,
                      const tqResampler& converter, SoundConversion& conversion);
  // The sample at index position of sound (below kBankEntries); null for an
  // empty entry at position 0. Unchecked.
  const float* samplesAt(uint32_t sound, uint64_t position) const { return entries[sound].soundData + position; }
};
