// The cue sound as generated: exactly the layout and the sound shape that
// the sound bank and the cue timing expect.
#include "core/resource_reader.h"
#include "resources/resource_ids.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// The bytes promote to int, so the top one is cast to unsigned first: shifted by 24 as an int, a
// byte of 0x80 or more would run into the sign bit.
uint32_t le32(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24; }
uint16_t le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }

TEST(EmbeddedCue, HasTheChunksFormatAndShapeOfTheCue) {
  ResourceReader reader;
  reader.open(RESOURCE_CUE_SOUND);
  ASSERT_EQ(reader.size, 529890u);
  const uint8_t* bytes = reader.data;

  struct Chunk {
    std::string id;
    uint32_t size;
    uint64_t body;
  };
  std::vector<Chunk> chunks;
  // Starts behind the 12-byte RIFF header and steps over an 8-byte chunk header plus its body.
  // With the sizes expected below the headers sit at 12, 36, 646 and 682, and the data body from
  // 690 ends exactly at 529890.
  for (uint64_t at = 12; at + 8 <= reader.size;) {
    const uint32_t size = le32(bytes + at + 4);
    chunks.push_back({std::string(reinterpret_cast<const char*>(bytes + at), 4), size, at + 8});
    at += 8 + size;
  }
  ASSERT_EQ(chunks.size(), 4u);
  const std::pair<const char*, uint32_t> expected[] = {{"fmt ", 16}, {"bext", 602}, {"junk", 28}, {"data", 529200}};
  for (size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(chunks[i].id, expected[i].first);
    EXPECT_EQ(chunks[i].size, expected[i].second);
  }

  const uint8_t* fmt = bytes + chunks[0].body;
  EXPECT_EQ(le16(fmt + 0), 1);       // PCM
  EXPECT_EQ(le16(fmt + 2), 2);       // channels
  EXPECT_EQ(le32(fmt + 4), 44100u);  // sample rate
  EXPECT_EQ(le16(fmt + 14), 16);     // bits per sample

  const int16_t* samples = reinterpret_cast<const int16_t*>(bytes + chunks[3].body);
  // A stereo frame is two samples, so frame f starts at index 2 * f; 529200 bytes / 4 make 132300
  // frames, 3 s at 44100 Hz.
  constexpr uint32_t kSilentFrames = 4304, kFrames = 132300, kQuietFrame = 79380;  // 1.8 s
  for (uint32_t i = 0; i < 2 * kSilentFrames; ++i) ASSERT_EQ(samples[i], 0) << i;
  EXPECT_NE(samples[2 * kSilentFrames] | samples[2 * kSilentFrames + 1], 0) << "the sound starts right after the silence";

  // Rises within a few milliseconds: loud 5 ms into the sound.
  int peakEarly = 0;
  // 221 frames are about 5 ms; the peak is taken over both channels.
  for (uint32_t i = 2 * kSilentFrames; i < 2 * (kSilentFrames + 221); ++i) peakEarly = std::max(peakEarly, std::abs(samples[i]));
  EXPECT_GT(peakEarly, 10000);
  for (uint32_t i = 2 * kQuietFrame; i < 2 * kFrames; ++i) ASSERT_LE(std::abs(samples[i]), 10) << i;
}

}  // namespace
