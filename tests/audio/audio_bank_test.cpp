/*
 * Tests how WAVE data becomes float samples in an AudioBank entry. WavBuilder makes files in
 * memory, and the fixture supplies two stack-like arenas: scratch for passing data and storage for
 * the samples that stay. Most tests load a file in one call and compare the entry with a separate
 * conversion or with known limits; one drives the embedded cue through beginSound and then slice
 * by slice. The arenas' top counts show whether a load gave back its scratch space and whether a
 * refused file took any storage.
 */
#include "audio/audio_bank.h"

#include "audio/sound_conversion.h"
#include "audio/tq_resampler.h"
#include "core/resource_reader.h"
#include "core/short_arena.h"
#include "resources/resource_ids.h"
#include "support/memory_arena_once.h"
#include "whole_cue_conversion.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Format tags of a WAVE file. Only kPcm is accepted by the loads tested here; the other two appear
// in the files that must be refused.
constexpr uint16_t kPcm = 1, kFloat = 3, kExtensible = 0xFFFE;

// A RIFF/WAVE file assembled chunk by chunk.
// From a string rather than an initializer list, which g++ 12 at -O2
// wrongly reports as read uninitialised.
std::vector<uint8_t> riffHeader() {
  // The length 12 is spelled out because the zero bytes would end a C string after RIFF. The RIFF
  // size field stays zero in every built file, so loading must not depend on it.
  static const char header[] = "RIFF\0\0\0\0WAVE";
  return std::vector<uint8_t>(header, header + 12);
}

// Each call appends one chunk and returns the builder, so the order of the calls is the order of
// the chunks in the file.
struct WavBuilder {
  std::vector<uint8_t> bytes = riffHeader();

  WavBuilder& chunk(const char* id, const std::vector<uint8_t>& body) {
    bytes.insert(bytes.end(), id, id + 4);
    put32(static_cast<uint32_t>(body.size()));
    bytes.insert(bytes.end(), body.begin(), body.end());
    // Chunks start at even offsets, but the size field leaves the pad byte out: a body of 7 bytes
    // is stored as 8 and still says 7. A reader that steps by the bare size would miss the next
    // chunk.
    if (body.size() % 2 == 1) bytes.push_back(0);
    return *this;
  }
  WavBuilder& fmt(uint16_t tag, uint16_t channels, uint16_t bits, uint32_t extra = 0) {
    std::vector<uint8_t> body;
    auto add = [&body](uint32_t v, int n) {
      for (int i = 0; i < n; ++i) body.push_back(static_cast<uint8_t>(v >> (8 * i)));
    };
    add(tag, 2);
    add(channels, 2);
    add(44100, 4);
    // Bytes per second, then bytes per frame: 16-bit stereo gives 44100 x 2 x 16 / 8 = 176400 and
    // 4.
    add(44100u * channels * bits / 8, 4);
    add(channels * bits / 8u, 2);
    add(bits, 2);
    // Lengthens the 16-byte body with filler, as formats with an extension have; an extra of 2
    // gives an 18-byte chunk.
    body.resize(body.size() + extra, 0xEE);
    return chunk("fmt ", body);
  }
  WavBuilder& data(const std::vector<int16_t>& samples) {
    std::vector<uint8_t> body(samples.size() * 2);
    std::memcpy(body.data(), samples.data(), body.size());
    return chunk("data", body);
  }
  void put32(uint32_t v) {
    for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<uint8_t>(v >> (8 * i)));
  }
};

class AudioBankTest : public ::testing::Test {
 protected:
  // Tests that load several files call this again between them, so that no file finds the samples
  // or arena entries of the one before.
  void SetUp() override {
    ensureMemoryArena();
    scratch.init(scratchTable, 64, scratchMemory.data(), scratchMemory.data() + scratchMemory.size());
    storage.init(storageTable, 64, storageMemory.data(), storageMemory.data() + storageMemory.size());
    converter.init(2, 6, 44100, 48000);
    std::memset(&bank, 0, sizeof bank);
  }

  // The reader points into the file's bytes without owning them, so the file must outlive the
  // call. Entry 1 receives the sound.
  void load(const std::vector<uint8_t>& file) {
    ResourceReader reader{file.size(), 0, file.data()};
    bank.loadSoundFrom(1, reader, scratch, storage, converter);
  }

  // What the converter makes of samples, as 16-bit values.
  std::vector<int16_t> reference(const std::vector<int16_t>& samples) {
    // A converter of its own keeps this run from touching the state of the fixture's converter,
    // which the load under test uses.
    tqResampler fresh;
    fresh.init(2, 6, 44100, 48000);
    uint32_t frames = static_cast<uint32_t>(samples.size() / 2);
    // 48000 / 44100 reduces to 160 / 147. The division rounds down: 1000 frames give 1088, which
    // is 2176 interleaved values.
    uint32_t outFrames = frames * 160 / 147;
    std::vector<int16_t> out(2 * outFrames);
    fresh.convertInterleaved16(samples.data(), frames, out.data(), outFrames);
    out.resize(2 * outFrames);
    return out;
  }

  std::vector<uint8_t> scratchMemory = std::vector<uint8_t>(8 << 20);
  std::vector<uint8_t> storageMemory = std::vector<uint8_t>(8 << 20);
  ShortArenaEntry scratchTable[64];
  ShortArenaEntry storageTable[64];
  ShortArena scratch;
  ShortArena storage;
  tqResampler converter;
  AudioBank bank;
};

// The two channels differ in height, sign and frequency, so swapped or mixed channels would not
// match the reference.
std::vector<int16_t> stereoRamp(uint32_t frames) {
  std::vector<int16_t> samples(2 * frames);
  for (uint32_t f = 0; f < frames; ++f) {
    samples[2 * f] = static_cast<int16_t>(12000 * std::sin(0.07 * f));
    samples[2 * f + 1] = static_cast<int16_t>(-9000 * std::sin(0.031 * f));
  }
  return samples;
}

TEST_F(AudioBankTest, EmbeddedCueLoadsToExactly288000Samples) {
  bank.loadSound(1, RESOURCE_CUE_SOUND, scratch, storage, converter);
  EXPECT_EQ(bank.entries[1].soundLength, 288000u);
  ASSERT_NE(bank.entries[1].soundData, nullptr);
  EXPECT_EQ(scratch.top, 0u) << "data chunk and converted samples are given back";
  EXPECT_EQ(storage.top, 1u);
  EXPECT_EQ(storage.table[0].size, arenaRoundedSize(288000 * 4));
  // The load may fill its own entry only; a write to a neighbour would show here.
  for (uint32_t e = 0; e < kBankEntries; ++e) {
    if (e != 1) {
      EXPECT_EQ(bank.entries[e].soundData, nullptr) << e;
    }
  }
  // The silent lead-in stays silent; the sound follows it.
  const float* cue = bank.samplesAt(1, 0);
  for (uint32_t i = 0; i < 2 * 4000; ++i) ASSERT_EQ(cue[i], 0.0f) << i;
  float loudest = 0;
  for (uint32_t i = 0; i < 288000; ++i) loudest = std::max(loudest, std::fabs(cue[i]));
  EXPECT_GT(loudest, 0.3f);
  // Positions count single floats, not stereo frames, so 10 is five frames in.
  EXPECT_EQ(bank.samplesAt(1, 10), cue + 10);
}

// The audio engine converts the cue a slice at a time over its mixing
// passes, at times ahead of a voice by as much as the voice needs. Whatever
// the pattern, the samples are those of one converter call over the whole
// cue, bit for bit, and each slice takes at most one converter chunk.
TEST_F(AudioBankTest, TheCueConvertedSliceBySliceIsTheWholeConversionBitForBit) {
  const std::vector<float> whole = wholeCueConversion();
  ASSERT_EQ(whole.size(), 288000u);
  SoundConversion conversion;
  ASSERT_TRUE(bank.beginSound(1, RESOURCE_CUE_SOUND, scratch, storage, converter, conversion));
  EXPECT_EQ(bank.entries[1].soundLength, 288000u) << "known before any sample is converted";
  EXPECT_EQ(bank.entries[1].soundData, conversion.output);
  EXPECT_EQ(conversion.readyFrames, 0u);
  ASSERT_EQ(scratch.top, 1u) << "the data chunk stays on scratch as the input";
  EXPECT_EQ(static_cast<void*>(scratch.table[0].address), static_cast<void*>(conversion.input));
  // The cue has 132300 input frames of 4 bytes each, and 132300 x 160 / 147 = 144000 output
  // frames, or 288000 samples.
  EXPECT_EQ(scratch.table[0].size, arenaRoundedSize(529200));

  // Runs of single slices, between them targets ahead by odd amounts, as a
  // voice asks for them.
  const uint32_t aheadBy[] = {1, 479, 480, 481, 8191, 1000};
  uint32_t single = 0;
  // Each turn does up to 40 single slices, then one jump ahead. The loop ends because every slice
  // is required to consume input.
  for (size_t t = 0; conversion.converting; ++t) {
    for (int i = 0; i < 40 && conversion.converting; ++i, ++single) {
      const uint32_t fed = conversion.inputFed;
      conversion.convertSlice(converter);
      ASSERT_GT(conversion.inputFed, fed);
      ASSERT_LE(conversion.inputFed - fed, kResamplerChunkLength);
    }
    // The cap keeps the target within the cue's 144000 frames. It also covers the turn in which
    // the single slices have just finished the conversion: the target is then already reached.
    const uint64_t target = std::min<uint64_t>(conversion.readyFrames + aheadBy[t % 6], 144000);
    conversion.convertUntil(target, converter);
    ASSERT_GE(conversion.readyFrames, target);
    ASSERT_LT(conversion.readyFrames, target + 175) << "no further than the slice that reaches it";
  }
  EXPECT_EQ(conversion.inputFed, 132300u);
  EXPECT_EQ(conversion.readyFrames, 144000u);
  EXPECT_GT(single, 500u) << "most slices taken one by one";
  // Comparing bytes instead of float values also tells 0.0 from -0.0. The count stops at the first
  // difference, so it equals the full size only if there is none.
  size_t differs = 0;
  while (differs < whole.size() && std::memcmp(&whole[differs], &bank.entries[1].soundData[differs], 4) == 0) ++differs;
  EXPECT_EQ(differs, whole.size()) << "first differing sample";
  EXPECT_EQ(storage.top, 1u);
}

TEST_F(AudioBankTest, ChunksAreFoundInAnyOrderAndOthersAreSkipped) {
  const std::vector<int16_t> samples = stereoRamp(1000);
  const std::vector<int16_t> expected = reference(samples);
  const std::vector<uint8_t> bext(602, 'b'), junk(28, 'j'), odd(7, 'o');
  // The files put the data after unknown chunks, before the format, and behind an odd-sized chunk
  // with a longer format chunk, with one more chunk at the end.
  const WavBuilder files[] = {
      WavBuilder().fmt(kPcm, 2, 16).chunk("bext", bext).chunk("junk", junk).data(samples),
      WavBuilder().data(samples).fmt(kPcm, 2, 16),
      WavBuilder().chunk("LIST", odd).fmt(kPcm, 2, 16, 2).chunk("junk", junk).data(samples).chunk("cue ", junk),
  };
  for (const WavBuilder& file : files) {
    SetUp();
    load(file.bytes);
    ASSERT_EQ(bank.entries[1].soundLength, expected.size());
    for (size_t i = 0; i < expected.size(); ++i)
      ASSERT_EQ(bank.entries[1].soundData[i], static_cast<float>(expected[i]) / 32768.0f) << i;
    EXPECT_EQ(scratch.top, 0u);
  }
}

TEST_F(AudioBankTest, FramesFollowTheDataSizeAndTheReducedRates) {
  // 4,003 bytes are 1,000 whole frames and 3 spare bytes; 1,000 x 160 / 147 = 1,088.
  std::vector<int16_t> samples = stereoRamp(1000);
  WavBuilder file;
  file.fmt(kPcm, 2, 16);
  // The size is odd, so a pad byte follows in the file that the chunk's size of 4003 does not
  // count.
  std::vector<uint8_t> body(4003, 0);
  std::memcpy(body.data(), samples.data(), 4000);
  file.chunk("data", body);
  load(file.bytes);
  EXPECT_EQ(bank.entries[1].soundLength, 2u * 1088u);
}

// Each file lacks something the load needs or has a format it refuses. The zero-sized chunk hides
// the valid data chunk behind it, since the walk stops there.
TEST_F(AudioBankTest, UnusableFilesLeaveTheEntryEmptyAndTheScratchStackAsItWas) {
  const std::vector<int16_t> samples = stereoRamp(200);
  const std::pair<std::string, WavBuilder> cases[] = {
      {"float", WavBuilder().fmt(kFloat, 2, 16).data(samples)},
      {"extensible", WavBuilder().fmt(kExtensible, 2, 16, 24).data(samples)},
      {"no data chunk", WavBuilder().fmt(kPcm, 2, 16).chunk("junk", std::vector<uint8_t>(28, 0))},
      {"no format chunk", WavBuilder().data(samples)},
      {"mono", WavBuilder().fmt(kPcm, 1, 16).data(samples)},
      {"8-bit", WavBuilder().fmt(kPcm, 2, 8).data(samples)},
      {"empty chunk ends the walk", WavBuilder().fmt(kPcm, 2, 16).chunk("pad ", {}).data(samples)},
      {"empty file", WavBuilder()},
  };
  for (const auto& [name, file] : cases) {
    SetUp();
    load(file.bytes);
    EXPECT_EQ(bank.entries[1].soundData, nullptr) << name;
    EXPECT_EQ(bank.entries[1].soundLength, 0u) << name;
    EXPECT_EQ(scratch.top, 0u) << name;
    // A refused file must not reserve room for samples either.
    EXPECT_EQ(storage.top, 0u) << name;
  }
}

TEST_F(AudioBankTest, SamplesBecomeFloatsByDividingBy32768) {
  // A full-scale square wave overshoots at its edges, so the converter
  // saturates there: its output holds -32768, 32767 and the silent lead-in 0.
  std::vector<int16_t> samples(2 * 2000, 0);
  // The sign flips at every multiple of 300 frames: 200 to 299 are high, 300 to 599 low, 600 to
  // 899 high again.
  for (uint32_t f = 200; f < 2000; ++f) {
    const int16_t v = (f / 300) % 2 == 0 ? int16_t{32767} : int16_t{-32768};
    samples[2 * f] = v;
    samples[2 * f + 1] = v;
  }
  load(WavBuilder().fmt(kPcm, 2, 16).data(samples).bytes);
  const SoundEntry& entry = bank.entries[1];
  ASSERT_GT(entry.soundLength, 0u);
  float lowest = 0, highest = 0;
  for (uint32_t i = 0; i < entry.soundLength; ++i) {
    const float s = entry.soundData[i];
    // Scaling by a power of two is exact in a float, so the product has no fraction if the sample
    // came from a 16-bit value divided by 32768.
    ASSERT_EQ(s * 32768.0f, std::trunc(s * 32768.0f)) << "a whole 16-bit value at " << i;
    lowest = std::min(lowest, s);
    highest = std::max(highest, s);
  }
  EXPECT_EQ(lowest, -1.0f);
  // This is 32767 / 32768. Dividing by 32767 instead would give 1.0 here and a lowest value just
  // below -1.
  EXPECT_EQ(highest, 0.999969482421875f);
  EXPECT_EQ(entry.soundData[0], 0.0f);
}

TEST_F(AudioBankTest, EmptyEntryGivesNullAtPositionZero) {
  // SetUp zeroed the bank and nothing was loaded, so both entries still hold a null pointer.
  EXPECT_EQ(bank.samplesAt(0, 0), nullptr);
  EXPECT_EQ(bank.samplesAt(15, 0), nullptr);
}

}  // namespace
