/*
 * Thin helpers over cairo for drawing a page and saving it. startPage creates the surface and its
 * context, the drawing calls work on that context, and finishPage releases both, so each page must
 * be finished exactly once.
 */
#include "drawing_primitives.h"

#include "png_file.h"

#include <cstdio>

void setColour(cairo_t* cr, Colour c) { cairo_set_source_rgb(cr, c.r, c.g, c.b); }

void drawText(cairo_t* cr, double x, double y, const std::string& text, double size, Colour colour, bool bold) {
  cairo_select_font_face(cr, "sans-serif", CAIRO_FONT_SLANT_NORMAL,
                         bold ? CAIRO_FONT_WEIGHT_BOLD : CAIRO_FONT_WEIGHT_NORMAL);
  cairo_set_font_size(cr, size);
  setColour(cr, colour);
  cairo_move_to(cr, x, y);
  cairo_show_text(cr, text.c_str());
}

std::string formatted(const char* format, double v) {
  // snprintf cuts the result at 95 characters.
  char text[96];
  std::snprintf(text, sizeof text, format, v);
  return text;
}

Page startPage(int width, int height) {
  Page p;
  p.surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height);
  p.cr = cairo_create(p.surface);
  cairo_set_source_rgb(p.cr, 1, 1, 1);
  cairo_paint(p.cr);
  return p;
}

bool finishPage(Page page, const std::string& path) {
  // The context goes first, but the surface must live until its pixels are written; it is freed
  // even if writing fails.
  cairo_destroy(page.cr);
  const bool ok = writePngFile(page.surface, path);
  cairo_surface_destroy(page.surface);
  return ok;
}
