/*
 * Picks the largest usable 32-bit bitmap from an icon file in memory and repacks it for the window
 * manager. The search hands back a pointer into the file's own bytes, so these must stay alive
 * until the pixels are written. The writer checks nothing: its buffer must already have the length
 * computed from the same image.
 */
#include "app/window_icon.h"

#include <cstring>

namespace {

constexpr uint64_t kDirectoryHeaderBytes = 6;
constexpr uint64_t kDirectoryEntryBytes = 16;
constexpr uint64_t kBitmapHeaderBytes = 40;
constexpr uint16_t kIconType = 1;
constexpr uint16_t kTrueColourBits = 32;
constexpr uint32_t kBitmapSizeField = 40;

// Assembled from little-endian bytes, so neither the host's byte order nor the alignment of p
// matters.
uint16_t read16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
uint32_t read32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
         static_cast<uint32_t>(p[3]) << 24;
}

}  // namespace

bool findIconImage32(const uint8_t* file, uint64_t size, IconImage& image) {
  if (size < kDirectoryHeaderBytes || read16(file + 2) != kIconType) return false;
  const uint16_t count = read16(file + 4);
  if (size < kDirectoryHeaderBytes + count * kDirectoryEntryBytes) return false;

  bool found = false;
  for (uint16_t i = 0; i < count; ++i) {
    const uint8_t* entry = file + kDirectoryHeaderBytes + i * kDirectoryEntryBytes;
    const uint32_t bytes = read32(entry + 8);
    const uint32_t offset = read32(entry + 12);
    // The offset is tested first so that size - offset cannot wrap; the minimum length covers the
    // header reads below.
    if (read16(entry + 6) != kTrueColourBits || offset > size || bytes > size - offset ||
        bytes < kBitmapHeaderBytes) {
      continue;
    }
    // A DIB header; its height counts the colour rows and the mask rows.
    const uint8_t* header = file + offset;
    // Also passes over PNG entries, which begin with a signature instead of this size.
    if (read32(header) != kBitmapSizeField || read16(header + 14) != kTrueColourBits) continue;
    const uint32_t width = read32(header + 4);
    const uint32_t height = read32(header + 8) / 2;
    if (width == 0 || height == 0 || static_cast<uint64_t>(width) * height * 4 > bytes - kBitmapHeaderBytes) continue;
    // On equal area the earlier entry stays.
    if (found && width * height <= image.width * image.height) continue;
    image = {width, height, header + kBitmapHeaderBytes};
    found = true;
  }
  return found;
}

uint64_t netWmIconLength(const IconImage& image) { return 2 + static_cast<uint64_t>(image.width) * image.height; }

void writeNetWmIcon(const IconImage& image, uint32_t* out) {
  out[0] = image.width;
  out[1] = image.height;
  for (uint32_t y = 0; y < image.height; ++y) {
    // Rows are stored bottom up: with height 32, output row 0 reads stored row 31.
    const uint8_t* row = image.pixels + static_cast<uint64_t>(image.height - 1 - y) * image.width * 4;
    for (uint32_t x = 0; x < image.width; ++x) {
      const uint8_t* bgra = row + x * 4;
      // Bytes 10 20 30 FF (hex) become 0xFF302010.
      out[2 + static_cast<uint64_t>(y) * image.width + x] = static_cast<uint32_t>(bgra[3]) << 24 |
                                                            static_cast<uint32_t>(bgra[2]) << 16 |
                                                            static_cast<uint32_t>(bgra[1]) << 8 | bgra[0];
    }
  }
}
