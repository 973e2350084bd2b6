#include "png_file.h"

#include <png.h>

#include <csetjmp>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {

// Everything the writer needs lives outside the function that setjmp()s, so
// that a longjmp() from libpng skips no destructor.
struct PngWrite {
  std::FILE* file = nullptr;
  png_structp png = nullptr;
  png_infop info = nullptr;
  std::vector<png_byte> row;
};

bool writeRows(PngWrite* w, cairo_surface_t* surface) {
  if (setjmp(png_jmpbuf(w->png))) return false;
  const int width = cairo_image_surface_get_width(surface);
  const int height = cairo_image_surface_get_height(surface);
  const int stride = cairo_image_surface_get_stride(surface);
  const unsigned char* data = cairo_image_surface_get_data(surface);
  png_init_io(w->png, w->file);
  png_set_IHDR(w->png, w->info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8,
               PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_set_compression_level(w->png, 1);
  // Of the row filters, the two that suit drawn pages, flat runs and rows
  // like the one above; trying all five costs half as long again.
  png_set_filter(w->png, PNG_FILTER_TYPE_BASE, PNG_FILTER_SUB | PNG_FILTER_UP);
  png_write_info(w->png, w->info);
  for (int y = 0; y < height; ++y) {
    const unsigned char* line = data + static_cast<ptrdiff_t>(y) * stride;
    for (int x = 0; x < width; ++x) {
      uint32_t pixel;  // cairo's RGB24: native-endian 0x00RRGGBB
      std::memcpy(&pixel, line + 4 * x, 4);
      w->row[3 * static_cast<size_t>(x)] = static_cast<png_byte>(pixel >> 16);
      w->row[3 * static_cast<size_t>(x) + 1] = static_cast<png_byte>(pixel >> 8);
      w->row[3 * static_cast<size_t>(x) + 2] = static_cast<png_byte>(pixel);
    }
    png_write_row(w->png, w->row.data());
  }
  png_write_end(w->png, w->info);
  return true;
}

}  // namespace

bool writePngFile(cairo_surface_t* surface, const std::string& path) {
  if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS ||
      cairo_image_surface_get_format(surface) != CAIRO_FORMAT_RGB24)
    return false;
  cairo_surface_flush(surface);
  PngWrite w;
  w.row.resize(3 * static_cast<size_t>(cairo_image_surface_get_width(surface)));
  w.file = std::fopen(path.c_str(), "wb");
  if (w.file == nullptr) return false;
  w.png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  w.info = w.png ? png_create_info_struct(w.png) : nullptr;
  bool ok = w.info != nullptr && writeRows(&w, surface);
  png_destroy_write_struct(&w.png, &w.info);
  ok = std::fclose(w.file) == 0 && ok;
  if (!ok) std::remove(path.c_str());
  return ok;
}
