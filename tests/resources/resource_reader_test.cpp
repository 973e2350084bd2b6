#include "core/resource_reader.h"

#include "support/stdout_capture.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

constexpr uint16_t kCue = 201;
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
  EXPECT_EQ(length, 529882u);
  EXPECT_EQ(std::memcmp(header + 8, "WAVE", 4), 0);
  EXPECT_EQ(reader.cursor, 12u);
}

TEST(ResourceReader, ReadPastTheEndCopiesWhatIsLeftAndKeepsTheRest) {
  ResourceReader reader;
  reader.open(kCue);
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
  StdoutCapture capture;
  reader.open(999);
  EXPECT_EQ(capture.take(), "\nFailed to open shader file");
  EXPECT_EQ(reader.size, 0u);
  EXPECT_EQ(reader.cursor, 0u);
  EXPECT_EQ(reader.data, nullptr);

  uint8_t destination[2] = {7, 7};
  reader.read(destination, sizeof destination);
  reader.skip(10);
  EXPECT_EQ(reader.cursor, 0u);
  EXPECT_EQ(destination[0], 7);
}

}  // namespace
