// Writes the application icon: one .ico file with five images, 16, 32, 48
// and 128 pixels square in 8-bit palette colour and 256 pixels square in
// 32-bit colour with alpha. The art is a red disc with a green ring, the
// colours of the motion test's enclosing cube. Deterministic.
#include "byte_output.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <vector>

namespace {

constexpr uint32_t kDirectoryBytes = 6;
constexpr uint32_t kEntryBytes = 16;
constexpr uint32_t kInfoHeaderBytes = 40;
constexpr uint32_t kPaletteColours = 256;

struct ImageFormat {
  uint32_t size;
  uint16_t bitsPerPixel;
};

constexpr ImageFormat kImages[] = {{16, 8}, {32, 8}, {48, 8}, {128, 8}, {256, 32}};

struct Rgba {
  uint8_t r, g, b, a;
};

// The picture as a function of the pixel centre in [-1, 1]^2.
Rgba shade(double x, double y) {
  const double radius = std::sqrt(x * x + y * y);
  if (radius > 0.95) return {0, 0, 0, 0};
  if (radius > 0.72) {
    const double t = (radius - 0.72) / 0.23;
    return {20, static_cast<uint8_t>(200 - 80 * t), 40, 255};
  }
  const double light = 1.0 - 0.5 * radius;
  return {static_cast<uint8_t>(230 * light), 24, 24, 255};
}

// Palette: index 0 transparent, then 85 steps each of dark-to-bright red,
// green and grey, so the nearest entry is found by channel.
std::vector<Rgba> palette() {
  std::vector<Rgba> colours(kPaletteColours, Rgba{0, 0, 0, 0});
  for (uint32_t i = 0; i < 85; ++i) {
    const uint8_t level = static_cast<uint8_t>(i * 3);
    colours[1 + i] = {level, 24, 24, 255};
    colours[86 + i] = {20, level, 40, 255};
    colours[171 + i] = {level, level, level, 255};
  }
  return colours;
}

uint8_t paletteIndex(const Rgba& c) {
  if (c.a == 0) return 0;
  if (c.r >= c.g) return static_cast<uint8_t>(1 + c.r / 3);
  return static_cast<uint8_t>(86 + c.g / 3);
}

uint32_t rowBytes(uint32_t pixels, uint32_t bitsPerPixel) { return (pixels * bitsPerPixel + 31) / 32 * 4; }

// One image: BITMAPINFOHEADER (height doubled for the mask), palette for
// 8-bit, colour rows bottom-up, then the 1-bit transparency mask.
std::vector<uint8_t> image(const ImageFormat& format) {
  const uint32_t n = format.size;
  const uint32_t colourRow = rowBytes(n, format.bitsPerPixel);
  const uint32_t maskRow = rowBytes(n, 1);
  const bool paletted = format.bitsPerPixel == 8;
  std::vector<uint8_t> out;
  put32(out, kInfoHeaderBytes);
  put32(out, n);
  put32(out, 2 * n);
  put16(out, 1);
  put16(out, format.bitsPerPixel);
  put32(out, 0);  // uncompressed
  put32(out, (colourRow + maskRow) * n);
  put32(out, 0);
  put32(out, 0);
  put32(out, paletted ? kPaletteColours : 0);
  put32(out, 0);
  const std::vector<Rgba> colours = palette();
  if (paletted) {
    for (const Rgba& c : colours) {
      out.push_back(c.b);
      out.push_back(c.g);
      out.push_back(c.r);
      out.push_back(0);
    }
  }
  std::vector<Rgba> pixels(n * n);
  for (uint32_t row = 0; row < n; ++row) {
    for (uint32_t col = 0; col < n; ++col) {
      const double x = (col + 0.5) / n * 2.0 - 1.0;
      const double y = (row + 0.5) / n * 2.0 - 1.0;
      pixels[row * n + col] = shade(x, y);
    }
  }
  for (uint32_t r = n; r-- > 0;) {
    std::vector<uint8_t> line(colourRow, 0);
    for (uint32_t col = 0; col < n; ++col) {
      const Rgba& c = pixels[r * n + col];
      if (paletted) {
        line[col] = paletteIndex(c);
      } else {
        line[col * 4 + 0] = c.b;
        line[col * 4 + 1] = c.g;
        line[col * 4 + 2] = c.r;
        line[col * 4 + 3] = c.a;
      }
    }
    out.insert(out.end(), line.begin(), line.end());
  }
  for (uint32_t r = n; r-- > 0;) {
    std::vector<uint8_t> line(maskRow, 0);
    for (uint32_t col = 0; col < n; ++col) {
      if (pixels[r * n + col].a == 0) line[col / 8] |= static_cast<uint8_t>(0x80 >> (col % 8));
    }
    out.insert(out.end(), line.begin(), line.end());
  }
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_icon OUTPUT.ico\n");
    return 2;
  }
  constexpr uint32_t count = sizeof(kImages) / sizeof(kImages[0]);
  std::vector<std::vector<uint8_t>> images;
  for (const ImageFormat& format : kImages) images.push_back(image(format));

  std::vector<uint8_t> out;
  put16(out, 0);
  put16(out, 1);  // icon
  put16(out, count);
  uint32_t offset = kDirectoryBytes + kEntryBytes * count;
  for (uint32_t i = 0; i < count; ++i) {
    const ImageFormat& format = kImages[i];
    out.push_back(static_cast<uint8_t>(format.size == 256 ? 0 : format.size));
    out.push_back(static_cast<uint8_t>(format.size == 256 ? 0 : format.size));
    out.push_back(0);  // colour count: 0 for 256 colours and more
    out.push_back(0);
    put16(out, 1);
    put16(out, format.bitsPerPixel);
    put32(out, static_cast<uint32_t>(images[i].size()));
    put32(out, offset);
    offset += static_cast<uint32_t>(images[i].size());
  }
  for (const std::vector<uint8_t>& bytes : images) out.insert(out.end(), bytes.begin(), bytes.end());

  return writeBytes(argv[1], out);
}
