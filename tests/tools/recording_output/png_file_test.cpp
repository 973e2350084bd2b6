// The PNG writer: a drawn page must read back through libpng with every pixel
// as cairo drew it (channel order and rows), and what cannot
// be written must fail.
#include "tools/recording_output/drawing_primitives.h"
#include "tools/recording_output/png_file.h"

#include <gtest/gtest.h>
#include <png.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace {

std::string outputPath(const std::string& name) { return std::string(QUOBBIN_TEST_OUTPUT_DIR) + "/" + name; }

struct Rgb {
  int width = 0, height = 0;
  std::vector<uint8_t> pixels;  // 3 bytes a pixel, rows top down
};

// Through libpng's own reader, as any viewer would.
bool readPng(const std::string& path, Rgb* out) {
  png_image image;
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, path.c_str())) return false;
  image.format = PNG_FORMAT_RGB;
  out->width = static_cast<int>(image.width);
  out->height = static_cast<int>(image.height);
  out->pixels.resize(PNG_IMAGE_SIZE(image));
  const bool ok = png_image_finish_read(&image, nullptr, out->pixels.data(), 0, nullptr) != 0;
  png_image_free(&image);
  return ok;
}

// The surface's pixels as RGB bytes, from cairo's native-endian 0x00RRGGBB.
Rgb surfacePixels(cairo_surface_t* s) {
  cairo_surface_flush(s);
  Rgb r;
  r.width = cairo_image_surface_get_width(s);
  r.height = cairo_image_surface_get_height(s);
  const int stride = cairo_image_surface_get_stride(s);
  const unsigned char* data = cairo_image_surface_get_data(s);
  for (int y = 0; y < r.height; ++y)
    for (int x = 0; x < r.width; ++x) {
      uint32_t p;
      std::memcpy(&p, data + static_cast<ptrdiff_t>(y) * stride + 4 * x, 4);
      r.pixels.push_back(static_cast<uint8_t>(p >> 16));
      r.pixels.push_back(static_cast<uint8_t>(p >> 8));
      r.pixels.push_back(static_cast<uint8_t>(p));
    }
  return r;
}

// A page with flat colours, a gradient and antialiased text.
cairo_surface_t* drawnSurface() {
  Page page = startPage(203, 61);
  cairo_set_source_rgb(page.cr, 1.0, 0.0, 0.0);
  cairo_rectangle(page.cr, 0, 0, 40, 20);
  cairo_fill(page.cr);
  cairo_set_source_rgb(page.cr, 0.0, 0.0, 1.0);
  cairo_rectangle(page.cr, 40, 0, 40, 20);
  cairo_fill(page.cr);
  for (int x = 0; x < 203; ++x) {
    cairo_set_source_rgb(page.cr, x / 202.0, 0.5, 1.0 - x / 202.0);
    cairo_rectangle(page.cr, x, 20, 1, 10);
    cairo_fill(page.cr);
  }
  drawText(page.cr, 4, 52, formatted("latency %.2f ms", 41.953), 16, {0.1, 0.6, 0.15}, true);
  cairo_destroy(page.cr);
  return page.surface;
}

TEST(PngFile, ReadsBackAsDrawn) {
  cairo_surface_t* surface = drawnSurface();
  const std::string path = outputPath("drawn.png");
  ASSERT_TRUE(writePngFile(surface, path));
  const Rgb drawn = surfacePixels(surface);
  cairo_surface_destroy(surface);
  Rgb read;
  ASSERT_TRUE(readPng(path, &read));
  EXPECT_EQ(read.width, 203);
  EXPECT_EQ(read.height, 61);
  ASSERT_EQ(read.pixels.size(), drawn.pixels.size());
  EXPECT_TRUE(read.pixels == drawn.pixels);
  // The corners of the flat parts, so that a wrong order shows by name.
  EXPECT_EQ((std::vector<int>{read.pixels[0], read.pixels[1], read.pixels[2]}), (std::vector<int>{255, 0, 0}));
  const size_t blue = 3 * 50;
  EXPECT_EQ((std::vector<int>{read.pixels[blue], read.pixels[blue + 1], read.pixels[blue + 2]}),
            (std::vector<int>{0, 0, 255}));
  const size_t white = 3 * (static_cast<size_t>(60) * 203 + 202);
  EXPECT_EQ((std::vector<int>{read.pixels[white], read.pixels[white + 1], read.pixels[white + 2]}),
            (std::vector<int>{255, 255, 255}));
}

TEST(PngFile, FinishedPageIsAPng) {
  Page page = startPage(64, 32);
  drawText(page.cr, 2, 20, "ok", 14, {0, 0, 0});
  const std::string path = outputPath("page.png");
  ASSERT_TRUE(finishPage(page, path));
  Rgb read;
  ASSERT_TRUE(readPng(path, &read));
  EXPECT_EQ(read.width, 64);
  EXPECT_EQ(read.height, 32);
  size_t dark = 0;
  for (size_t i = 0; i < read.pixels.size(); i += 3) dark += read.pixels[i] < 128;
  EXPECT_GT(dark, 10u) << "the text is not in the picture";
}

TEST(PngFile, WhatCannotBeWrittenFails) {
  cairo_surface_t* surface = drawnSurface();
  const std::string missing = outputPath("no such folder/plot.png");
  EXPECT_FALSE(writePngFile(surface, missing));
  cairo_surface_destroy(surface);

  // A surface with alpha is not the RGB page the writer expects.
  cairo_surface_t* alpha = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 8, 8);
  EXPECT_FALSE(writePngFile(alpha, outputPath("alpha.png")));
  cairo_surface_destroy(alpha);
}

}  // namespace
