/*
 * Drives a ResourceReader over the embedded cue sound and checks its data, size and cursor after
 * opening, reading and skipping, including at the end of the resource and after an open that
 * fails. Reads and skips move one shared cursor, so the order of calls within a test decides what
 * is expected next. A last test pins the numeric resource ids, which the reader tests use by name.
 */
#include "core/resource_reader.h"

#include "resources/resource_ids.h"
#include "support/stdout_capture.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

constexpr uint16_t kCue = RESOURCE_CUE_SOUND;
constexpr uint64_t kCueBytes = 529890;

TEST(ResourceReader, OpensTheCueAndReadsItsRiffHeader) {
  StdoutCapture capture;
  ResourceReader reader;
  reader.open(kCue);
  EXPECT_EQ(capture.take(), "");
  ASSERT_NE(reader.data, nullptr);
  EXPECT_EQ(reader.size, kCueBytes);
  EXPECT_EQ(reader.cursor, 0u);

  uint8_t header[12];
  reader.read(header, sizeof header);
  EXPECT_EQ(std::memcmp(header, "RIFF", 4), 0);
  const uint32_t length = header[4] | header[5] << 8 | header[6] << 16 | static_cast<uint32_t>(header[7]) << 24;
  // A RIFF length leaves out the 8 bytes of the id and the length itself: 529890 - 8 = 529882.
  EXPECT_EQ(length, 529882u);
  EXPECT_EQ(std::memcmp(header + 8, "WAVE", 4), 0);
  EXPECT_EQ(reader.cursor, 12u);
}

TEST(ResourceReader, ReadPastTheEndCopiesWhatIsLeftAndKeepsTheRest) {
  ResourceReader reader;
  reader.open(kCue);
  // Leaves the cursor at 529887, so the read of 8 finds 3 bytes; the 0xAB fill shows that the
  // other 5 stay untouched.
  reader.skip(static_cast<uint32_t>(kCueBytes - 3));
  uint8_t destination[8];
  std::memset(destination, 0xAB, sizeof destination);
  reader.read(destination, sizeof destination);
  EXPECT_EQ(reader.cursor, kCueBytes);
  EXPECT_EQ(std::memcmp(destination, reader.data + kCueBytes - 3, 3), 0);
  for (int i = 3; i < 8; ++i) EXPECT_EQ(destination[i], 0xAB) << i;
}

TEST(ResourceReader, SkipPastTheEndStopsThereAndLaterReadsCopyNothing) {
  ResourceReader reader;
  reader.open(kCue);
  reader.skip(100);
  EXPECT_EQ(reader.cursor, 100u);
  // From 100, a sum held in 32 bits would wrap round to 99; the cursor has to stop at the size
  // instead.
  reader.skip(0xFFFFFFFFu);
  EXPECT_EQ(reader.cursor, kCueBytes);
  uint8_t destination[4] = {1, 2, 3, 4};
  reader.read(destination, sizeof destination);
  EXPECT_EQ(reader.cursor, kCueBytes);
  EXPECT_EQ(destination[0], 1);
  EXPECT_EQ(destination[3], 4);
}

TEST(ResourceReader, MissingResourceReportsAndLeavesAnEmptyReader) {
  ResourceReader reader;
  reader.open(kCue);  // open resets whatever the reader held before
  reader.skip(40);
  // Capturing starts after the first open, so the text compared is that of the failing open alone.
  StdoutCapture capture;
  reader.open(999);
  EXPECT_EQ(capture.take(), "\nFailed to open shader file");
  EXPECT_EQ(reader.size, 0u);
  EXPECT_EQ(reader.cursor, 0u);
  EXPECT_EQ(reader.data, nullptr);

  // With no data behind the reader, read and skip must still be harmless calls: the destination
  // keeps its 7s and the cursor stays at 0.
  uint8_t destination[2] = {7, 7};
  reader.read(destination, sizeof destination);
  reader.skip(10);
  EXPECT_EQ(reader.cursor, 0u);
  EXPECT_EQ(destination[0], 7);
}

// The ids are the executable's interface: tools that read the Windows
// executable's resources look for these numbers.
TEST(ResourceIds, AreTheNumbersTheExecutableIsKnownBy) {
  struct Case {
    const char* what;
    uint16_t id;
    uint16_t expected;
  };
  const Case cases[] = {
      {"desktop plain vertex", RESOURCE_SHADER_DESKTOP_PLAIN_VERTEX, 101},
      {"desktop plain fragment", RESOURCE_SHADER_DESKTOP_PLAIN_FRAGMENT, 102},
      {"desktop text vertex", RESOURCE_SHADER_DESKTOP_TEXT_VERTEX, 103},
      {"desktop text fragment", RESOURCE_SHADER_DESKTOP_TEXT_FRAGMENT, 104},
      {"XR plain vertex", RESOURCE_SHADER_XR_PLAIN_VERTEX, 111},
      {"XR plain fragment", RESOURCE_SHADER_XR_PLAIN_FRAGMENT, 112},
      {"XR text vertex", RESOURCE_SHADER_XR_TEXT_VERTEX, 113},
      {"XR text fragment", RESOURCE_SHADER_XR_TEXT_FRAGMENT, 114},
      {"cue sound", RESOURCE_CUE_SOUND, 201},
      {"icon group", RESOURCE_ICON_GROUP, 23},
  };
  for (const Case& c : cases) EXPECT_EQ(c.id, c.expected) << c.what;
}

}  // namespace
