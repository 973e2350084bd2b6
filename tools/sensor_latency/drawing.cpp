#include "drawing.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

Sheet startSheet(int width, int height) {
  Sheet s;
  s.surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height);
  s.cr = cairo_create(s.surface);
  cairo_set_source_rgb(s.cr, 1, 1, 1);
  cairo_paint(s.cr);
  return s;
}

bool finishSheet(Sheet s, const std::string& path) {
  cairo_destroy(s.cr);
  const bool ok = cairo_surface_write_to_png(s.surface, path.c_str()) == CAIRO_STATUS_SUCCESS;
  cairo_surface_destroy(s.surface);
  return ok;
}

void ink(cairo_t* cr, Ink c) { cairo_set_source_rgb(cr, c.r, c.g, c.b); }

void label(cairo_t* cr, double x, double y, const std::string& text, double size, Ink colour, bool bold) {
  cairo_select_font_face(cr, "sans-serif", CAIRO_FONT_SLANT_NORMAL,
                         bold ? CAIRO_FONT_WEIGHT_BOLD : CAIRO_FONT_WEIGHT_NORMAL);
  cairo_set_font_size(cr, size);
  ink(cr, colour);
  cairo_move_to(cr, x, y);
  cairo_show_text(cr, text.c_str());
}

void line(cairo_t* cr, double x0, double y0, double x1, double y1, Ink colour, double width, bool dashed) {
  ink(cr, colour);
  cairo_set_line_width(cr, width);
  const double dash[] = {4.0, 3.0};
  cairo_set_dash(cr, dash, dashed ? 2 : 0, 0.0);
  cairo_move_to(cr, x0, y0);
  cairo_line_to(cr, x1, y1);
  cairo_stroke(cr);
  cairo_set_dash(cr, nullptr, 0, 0.0);
}

void drawTrace(cairo_t* cr, const std::vector<float>& s, double first, double count, double x, double y, double w,
               double h, float lo, float hi, Ink colour) {
  if (hi <= lo) hi = lo + 1e-6f;
  ink(cr, colour);
  cairo_set_line_width(cr, 1.0);
  const long n = static_cast<long>(s.size());
  auto yOf = [&](float v) { return y + h - (std::clamp(v, lo, hi) - lo) / (hi - lo) * h; };
  double lastY = NAN;
  for (int px = 0; px < static_cast<int>(w); ++px) {
    const long a = static_cast<long>(std::floor(first + count * px / w));
    const long b = std::max(a + 1, static_cast<long>(std::floor(first + count * (px + 1) / w)));
    if (b <= 0 || a >= n) continue;
    float mn = s[static_cast<size_t>(std::clamp(a, 0L, n - 1))], mx = mn;
    for (long i = std::max(a, 0L); i < std::min(b, n); ++i) {
      mn = std::min(mn, s[static_cast<size_t>(i)]);
      mx = std::max(mx, s[static_cast<size_t>(i)]);
    }
    double top = yOf(mx), bottom = yOf(mn);
    // Join the previous column so that a thin pulse stays one line.
    if (!std::isnan(lastY)) {
      top = std::min(top, lastY);
      bottom = std::max(bottom, lastY);
    }
    cairo_move_to(cr, x + px + 0.5, top);
    cairo_line_to(cr, x + px + 0.5, bottom + 0.01);
    lastY = yOf(s[static_cast<size_t>(std::clamp(b - 1, 0L, n - 1))]);
  }
  cairo_stroke(cr);
}

std::string printed(const char* format, double v) {
  char t[96];
  std::snprintf(t, sizeof t, format, v);
  return t;
}
