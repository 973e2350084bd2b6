/*
 * Tests how a 32-bit image is picked out of .ico bytes and turned into the cardinals of a
 * _NET_WM_ICON property. makeIcon assembles small files in memory, so each test controls the
 * sizes, colour depths and damage. findIconImage32 fills an IconImage, whose size and pixels are
 * then checked directly or through writeNetWmIcon. The last test runs the same search over a real
 * icon file from disk.
 */
#include "app/window_icon.h"

#include "resources/tools/byte_output.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <iterator>
#include <vector>

namespace {

struct Entry {
  uint32_t side;
  uint16_t bits;
  std::vector<uint8_t> bgra;  // bottom row first
};

// An .ico with one DIB image per entry (colour rows, then a 1-bit mask).
std::vector<uint8_t> makeIcon(const std::vector<Entry>& entries) {
  std::vector<uint8_t> images;
  std::vector<uint32_t> offsets, sizes;
  // Image data follows the 6-byte file header and one 16-byte directory entry per image, so with
  // three entries the first image starts at 6 + 48 = 54.
  const uint32_t start = 6 + 16 * static_cast<uint32_t>(entries.size());
  for (const Entry& e : entries) {
    offsets.push_back(start + static_cast<uint32_t>(images.size()));
    const size_t before = images.size();
    put32(images, 40);
    put32(images, e.side);
    // An icon's DIB height counts the colour rows and the mask rows together, hence twice the
    // side.
    put32(images, e.side * 2);
    put16(images, 1);
    put16(images, e.bits);
    for (int i = 0; i < 6; ++i) put32(images, 0);
    images.insert(images.end(), e.bgra.begin(), e.bgra.end());
    // Four bytes a mask row are enough only up to 32 pixels a side.
    images.insert(images.end(), 4 * e.side, 0);  // mask rows, 32-bit aligned
    sizes.push_back(static_cast<uint32_t>(images.size() - before));
  }
  std::vector<uint8_t> file;
  put16(file, 0);
  put16(file, 1);
  put16(file, static_cast<uint32_t>(entries.size()));
  for (size_t i = 0; i < entries.size(); ++i) {
    file.push_back(static_cast<uint8_t>(entries[i].side));
    file.push_back(static_cast<uint8_t>(entries[i].side));
    file.push_back(0);
    file.push_back(0);
    put16(file, 1);
    put16(file, entries[i].bits);
    put32(file, sizes[i]);
    put32(file, offsets[i]);
  }
  file.insert(file.end(), images.begin(), images.end());
  return file;
}

TEST(WindowIcon, LargestTrueColourImageBecomesTopDownArgb) {
  // 2 x 2, bottom row first: bottom-left blue, bottom-right green,
  // top-left red, top-right half-transparent white.
  const std::vector<uint8_t> pixels = {255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 255, 255, 255, 128};
  // The 4 x 4 image is larger but has 8 bits a pixel, so the 2 x 2 one must win.
  const std::vector<uint8_t> file =
      makeIcon({{1, 32, {1, 2, 3, 4}}, {2, 32, pixels}, {4, 8, std::vector<uint8_t>(16 * 4, 9)}});
  IconImage image{};
  ASSERT_TRUE(findIconImage32(file.data(), file.size(), image));
  EXPECT_EQ(image.width, 2u);
  EXPECT_EQ(image.height, 2u);
  // Width and height come first, then one cardinal per pixel: 2 + 2 x 2 = 6.
  ASSERT_EQ(netWmIconLength(image), 6u);
  std::vector<uint32_t> cardinals(6);
  writeNetWmIcon(image, cardinals.data());
  EXPECT_EQ(cardinals, (std::vector<uint32_t>{2, 2, 0xFFFF0000, 0x80FFFFFF, 0xFF0000FF, 0xFF00FF00}));
}

TEST(WindowIcon, FilesWithoutAUsableImageAreRefused) {
  const std::vector<uint8_t> onlyPalette = makeIcon({{2, 8, std::vector<uint8_t>(16, 0)}});
  std::vector<uint8_t> cutShort = makeIcon({{2, 32, std::vector<uint8_t>(16, 0)}});
  // The image takes 40 + 16 + 8 = 64 bytes, so only 24 are left, less than its own header, while
  // the directory still promises 64.
  cutShort.resize(cutShort.size() - 40);
  std::vector<uint8_t> notAnIcon = makeIcon({{2, 32, std::vector<uint8_t>(16, 0)}});
  notAnIcon[2] = 2;  // a cursor file
  IconImage image{};
  EXPECT_FALSE(findIconImage32(onlyPalette.data(), onlyPalette.size(), image));
  EXPECT_FALSE(findIconImage32(cutShort.data(), cutShort.size(), image));
  EXPECT_FALSE(findIconImage32(notAnIcon.data(), notAnIcon.size(), image));
  // Three bytes end inside the 6-byte file header.
  EXPECT_FALSE(findIconImage32(notAnIcon.data(), 3, image));
}

TEST(WindowIcon, TheExecutablesIconGivesIts256PixelImage) {
  std::ifstream in(QUOBBIN_ICON_FILE, std::ios::binary);
  ASSERT_TRUE(in.good()) << QUOBBIN_ICON_FILE;
  const std::vector<uint8_t> file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  IconImage image{};
  ASSERT_TRUE(findIconImage32(file.data(), file.size(), image));
  EXPECT_EQ(image.width, 256u);
  EXPECT_EQ(image.height, 256u);
}

}  // namespace
