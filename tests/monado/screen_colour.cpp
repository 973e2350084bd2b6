/*
 * Reads the X server's root window through XCB, either as single pixels at the two eye centres or
 * as a whole image packed into a PNG with zlib. Each public read opens its own connection and
 * closes it again, so nothing is kept between calls. A pixel that could not be read keeps its -1
 * components, which text() and phaseColour() check before using the colour.
 */
#include "monado/screen_colour.h"

#include <xcb/xcb.h>
#include <zlib.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <vector>

namespace {

// The reply is allocated by XCB and must be freed here. A missing reply or one shorter than four
// bytes returns the default pixel, with r at -1.
ScreenPixel pixelAt(xcb_connection_t* connection, xcb_window_t root, int16_t x, int16_t y) {
  ScreenPixel pixel;
  xcb_get_image_reply_t* image = xcb_get_image_reply(
      connection, xcb_get_image(connection, XCB_IMAGE_FORMAT_Z_PIXMAP, root, x, y, 1, 1, ~0u), nullptr);
  if (image == nullptr) return pixel;
  // A 24-bit TrueColor screen stores a pixel as B, G, R, unused.
  if (xcb_get_image_data_length(image) >= 4) {
    const uint8_t* data = xcb_get_image_data(image);
    pixel = {data[2], data[1], data[0]};
  }
  std::free(image);
  return pixel;
}

// PNG stores integers with the high byte first: 800 (0x320) becomes 00 00 03 20.
void put32(std::vector<uint8_t>& out, uint32_t value) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<uint8_t>(value >> shift));
}

void putChunk(std::vector<uint8_t>& png, const char* type, const std::vector<uint8_t>& data) {
  put32(png, static_cast<uint32_t>(data.size()));
  // The checksum covers the type and the data but not the length, so the start is taken after the
  // length is written.
  const size_t start = png.size();
  png.insert(png.end(), type, type + 4);
  png.insert(png.end(), data.begin(), data.end());
  put32(png, static_cast<uint32_t>(crc32(0, &png[start], static_cast<uInt>(png.size() - start))));
}

}  // namespace

std::string ScreenPixel::text() const {
  if (r < 0) return "(unreadable)";
  return "(" + std::to_string(r) + ", " + std::to_string(g) + ", " + std::to_string(b) + ")";
}

EyeCentres readEyeCentres() {
  EyeCentres centres;
  xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
  if (xcb_connection_has_error(connection) == 0) {
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
    // A screen 1920 wide is sampled at x = 480 and x = 1440, the middles of its two halves.
    const auto quarter = static_cast<int16_t>(screen->width_in_pixels / 4);
    const auto middle = static_cast<int16_t>(screen->height_in_pixels / 2);
    centres.left = pixelAt(connection, screen->root, quarter, middle);
    centres.right = pixelAt(connection, screen->root, static_cast<int16_t>(3 * quarter), middle);
  }
  // xcb_connect returns an object even when connecting failed, so it is released on both paths.
  xcb_disconnect(connection);
  return centres;
}

bool writeScreenPng(const std::string& path) {
  xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
  bool written = false;
  if (xcb_connection_has_error(connection) == 0) {
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
    const uint16_t width = screen->width_in_pixels;
    const uint16_t height = screen->height_in_pixels;
    xcb_get_image_reply_t* image = xcb_get_image_reply(
        connection, xcb_get_image(connection, XCB_IMAGE_FORMAT_Z_PIXMAP, screen->root, 0, 0, width, height, ~0u),
        nullptr);
    // The loop below reads four bytes for each pixel, so a shorter reply, as from a 16-bit screen,
    // is refused. The size_t keeps the product from being computed in int.
    if (image != nullptr && static_cast<size_t>(xcb_get_image_data_length(image)) >= size_t{width} * height * 4) {
      const uint8_t* pixels = xcb_get_image_data(image);
      std::vector<uint8_t> raw;
      // Each row is one filter byte followed by three bytes per pixel.
      raw.reserve((size_t{width} * 3 + 1) * height);
      for (size_t y = 0; y < height; ++y) {
        raw.push_back(0);  // no filter
        for (size_t x = 0; x < width; ++x) {
          const uint8_t* p = pixels + (y * width + x) * 4;
          raw.insert(raw.end(), {p[2], p[1], p[0]});
        }
      }
      // compressBound gives the worst case; compress then sets packedSize to the bytes really
      // used, and the resize cuts off the rest.
      uLongf packedSize = compressBound(static_cast<uLong>(raw.size()));
      std::vector<uint8_t> packed(packedSize);
      compress(packed.data(), &packedSize, raw.data(), static_cast<uLong>(raw.size()));
      packed.resize(packedSize);
      std::vector<uint8_t> header;
      put32(header, width);
      put32(header, height);
      header.insert(header.end(), {8, 2, 0, 0, 0});  // 8-bit RGB, no interlace
      std::vector<uint8_t> png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
      putChunk(png, "IHDR", header);
      putChunk(png, "IDAT", packed);
      putChunk(png, "IEND", {});
      std::ofstream out(path, std::ios::binary);
      out.write(reinterpret_cast<const char*>(png.data()), static_cast<std::streamsize>(png.size()));
      written = out.good();
    }
    std::free(image);
  }
  xcb_disconnect(connection);
  return written;
}

CubeColour phaseColour(const ScreenPixel& p) {
  // Checked first because -1 lies within the margin of 0 and could otherwise be taken for a dark
  // component.
  if (p.r < 0) return CubeColour::none;
  constexpr int kMargin = 12;
  return cubeColourNear(p.r, p.g, p.b, kMargin);
}
