/*
 * Draws straight lines and sampled signals with cairo. Both functions set colour and width
 * themselves and leave them set on the context; only the dash pattern is cleared again, so that
 * later strokes stay solid. A trace gathers its columns into one path and strokes it once at the
 * end.
 */
#include "drawing.h"

#include <algorithm>
#include <cmath>

void line(cairo_t* cr, double x0, double y0, double x1, double y1, Colour colour, double width, bool dashed) {
  setColour(cr, colour);
  cairo_set_line_width(cr, width);
  const double dash[] = {4.0, 3.0};
  cairo_set_dash(cr, dash, dashed ? 2 : 0, 0.0);
  cairo_move_to(cr, x0, y0);
  cairo_line_to(cr, x1, y1);
  cairo_stroke(cr);
  cairo_set_dash(cr, nullptr, 0, 0.0);
}

void drawTrace(cairo_t* cr, const std::vector<float>& s, double first, double count, double x, double y, double w,
               double h, float lo, float hi, Colour colour) {
  if (hi <= lo) hi = lo + 1e-6f;
  setColour(cr, colour);
  cairo_set_line_width(cr, 1.0);
  const long n = static_cast<long>(s.size());
  auto yOf = [&](float v) { return y + h - (std::clamp(v, lo, hi) - lo) / (hi - lo) * h; };
  double lastY = NAN;
  for (int px = 0; px < static_cast<int>(w); ++px) {
    const long a = static_cast<long>(std::floor(first + count * px / w));
    // Each column covers at least one sample: with 50 samples over 100 pixels, columns 0 and 1
    // both show sample 0.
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
    // The extra 0.01 gives a flat column some length, since a zero-length segment with cairo's
    // default butt caps draws nothing.
    cairo_line_to(cr, x + px + 0.5, bottom + 0.01);
    lastY = yOf(s[static_cast<size_t>(std::clamp(b - 1, 0L, n - 1))]);
  }
  cairo_stroke(cr);
}
