#include "audio/audio_bank.h"

#include "audio/sound_conversion.h"
#include "audio/tq_resampler.h"
#include "core/resource_reader.h"
#include "core/short_arena.h"

#include <cstring>

namespace {

constexpr uint32_t kRiffHeaderBytes = 12;
constexpr uint16_t kFormatPcm = 1;
constexpr uint16_t kSupportedChannels = 2;  // the converter and the mixer are stereo
constexpr uint16_t kSupportedBits = 16;

struct WaveFormat {
  uint16_t formatTag;
  uint16_t channels;
  uint32_t sampleRate;  // not consulted: the converter's rates are fixed
  uint32_t byteRate;
  uint16_t blockAlign;
  uint16_t bitsPerSample;
};
static_assert(sizeof(WaveFormat) == 16);

struct ChunkHeader {
  char id[4];
  uint32_t size;
};
static_assert(sizeof(ChunkHeader) == 8);

bool isChunk(const ChunkHeader& header, const char* id) { return std::memcmp(header.id, id, 4) == 0; }

}  // namespace

void AudioBank::loadSound(uint32_t entry, uint16_t id, ShortArena& scratch, ShortArena& storage,
                          tqResampler& converter) {
  ResourceReader reader;
  reader.open(id);
  loadSoundFrom(entry, reader, scratch, storage, converter);
}

void AudioBank::loadSoundFrom(uint32_t entry, ResourceReader& reader, ShortArena& scratch, ShortArena& storage,
                              tqResampler& converter) {
  SoundConversion conversion;
  if (!beginSoundFrom(entry, reader, scratch, storage, converter, conversion)) return;
  conversion.convertUntil(conversion.outputFrames, converter);
  scratch.pop(conversion.input);
}

bool AudioBank::beginSound(uint32_t entry, uint16_t id, ShortArena& scratch, ShortArena& storage,
                           const tqResampler& converter, SoundConversion& conversion) {
  ResourceReader reader;
  reader.open(id);
  return beginSoundFrom(entry, reader, scratch, storage, converter, conversion);
}

bool AudioBank::beginSoundFrom(uint32_t entry, ResourceReader& reader, ShortArena& scratch, ShortArena& storage,
                               const tqResampler& converter, SoundConversion& conversion) {
  std::memset(&conversion, 0, sizeof conversion);
  uint8_t riff[kRiffHeaderBytes];
  reader.read(riff, sizeof riff);

  WaveFormat format{};
  int16_t* data = nullptr;
  uint32_t dataBytes = 0;
  for (;;) {
    ChunkHeader header;
    std::memset(&header, 0, sizeof header);
    reader.read(&header, sizeof header);
    // A chunk of odd size is followed by one pad byte.
    const uint32_t pad = header.size & 1;
    if (isChunk(header, "data") && data == nullptr) {
      data = static_cast<int16_t*>(scratch.push(header.size));
      // A truncated resource yields only the bytes it has.
      const uint64_t before = reader.cursor;
      reader.read(data, header.size);
      dataBytes = static_cast<uint32_t>(reader.cursor - before);
      reader.skip(pad);
    } else if (isChunk(header, "fmt ")) {
      const uint32_t recordBytes = header.size < sizeof format ? header.size : sizeof format;
      reader.read(&format, recordBytes);
      reader.skip(header.size - recordBytes + pad);
    } else if (header.size > 0) {
      reader.skip(header.size);
      reader.skip(pad);
    } else {
      // Also the end of the resource, where nothing more is read.
      break;
    }
  }

  if (data == nullptr) return false;
  // Only 16-bit stereo PCM can be converted; anything else leaves the entry empty.
  if (format.formatTag != kFormatPcm || format.channels != kSupportedChannels || format.bitsPerSample != kSupportedBits) {
    scratch.pop(data);
    return false;
  }

  const uint32_t bytesPerSample = format.bitsPerSample / 8u;
  const uint32_t frames = dataBytes / format.channels / bytesPerSample;
  const uint32_t outFrames = frames * converter.reducedOut / converter.reducedIn;
  // The conversion fills the whole room, so the length is known before it runs.
  const uint32_t soundLength = outFrames * format.channels;
  float* samples = static_cast<float*>(storage.push(uint64_t{soundLength} * 4));
  entries[entry].soundData = samples;
  entries[entry].soundLength = soundLength;
  conversion.start(entry, data, frames, samples, outFrames);
  return true;
}
