/*
 * Maps seconds and values linearly onto a box on the page and strokes axes, curves, levels and
 * onset marks there through the chart's cairo context. The mapping divides by the time span and
 * the value span, so neither may be zero. Later calls paint over earlier ones, so the axes with
 * their grid lines belong first. drawSeries and drawLevel restore the cairo state they change;
 * drawAxes and drawOnset do not.
 */
#include "chart.h"

#include <cmath>
#include <cstdio>

namespace {

constexpr double kTickLength = 4.0;
constexpr double kLabelSize = 11.0;
constexpr double kTitleSize = 13.0;
constexpr int kWantedTicks = 8;

// 1, 2 or 5 times a power of ten, giving about kWantedTicks ticks.
double niceStep(double span) {
  // The span must be positive for the logarithm. A span of 90 gives raw 11.25 and power 10; 1
  // times 10 is too small, so the step is 20.
  const double raw = span / kWantedTicks;
  const double power = std::pow(10.0, std::floor(std::log10(raw)));
  for (double m : {1.0, 2.0, 5.0})
    if (raw <= m * power) return m * power;
  return 10.0 * power;
}

std::string tickText(double v, double step) {
  char text[32];
  // Just enough decimals for the step: 0.5 gives one, 0.05 two. The 1e-9 keeps rounding in the
  // logarithm of an exact power of ten from adding another.
  const int decimals = step >= 1.0 ? 0 : static_cast<int>(std::ceil(-std::log10(step) - 1e-9));
  // A tick that rounding left just beside zero, or at negative zero, prints without a minus sign.
  std::snprintf(text, sizeof text, "%.*f", decimals, std::fabs(v) < step * 1e-6 ? 0.0 : v);
  return text;
}

}  // namespace

double chartX(const Chart& c, double t) { return c.x + (t - c.t0) / (c.t1 - c.t0) * c.w; }
// Page y grows downwards, so v0 lands on the bottom edge and v1 on the top.
double chartY(const Chart& c, double v) { return c.y + c.h - (v - c.v0) / (c.v1 - c.v0) * c.h; }

void drawAxes(const Chart& c, const std::string& title, bool msFrom, double origin) {
  cairo_t* cr = c.cr;
  cairo_set_line_width(cr, 1.0);
  setColour(cr, kInk);
  cairo_rectangle(cr, c.x, c.y, c.w, c.h);
  cairo_stroke(cr);
  drawText(cr, c.x, c.y - 6, title, kTitleSize, kInk, true);

  const double scale = msFrom ? 1000.0 : 1.0;
  const double a = (c.t0 - origin) * scale, b = (c.t1 - origin) * scale;
  const double step = niceStep(b - a);
  cairo_text_extents_t ext;
  // Ticks are multiples of the step counted from the origin: from -25 to 65 ms with step 20 they
  // run -20, 0, 20, 40, 60. The 1e-9 keeps a tick on the right edge despite summed rounding.
  for (double v = std::ceil(a / step) * step; v <= b + 1e-9; v += step) {
    const double x = chartX(c, origin + v / scale);
    setColour(cr, {0.88, 0.88, 0.88});
    cairo_move_to(cr, x, c.y);
    cairo_line_to(cr, x, c.y + c.h);
    cairo_stroke(cr);
    setColour(cr, kInk);
    cairo_move_to(cr, x, c.y + c.h);
    cairo_line_to(cr, x, c.y + c.h + kTickLength);
    cairo_stroke(cr);
    const std::string text = tickText(v, step);
    cairo_set_font_size(cr, kLabelSize);
    cairo_text_extents(cr, text.c_str(), &ext);
    drawText(cr, x - ext.width / 2, c.y + c.h + kTickLength + 12, text, kLabelSize, kInk);
  }
  const std::string unit = msFrom ? "ms" : "s";
  drawText(cr, c.x + c.w + 6, c.y + c.h + kTickLength + 12, unit, kLabelSize, kInk);

  // niceStep divides by kWantedTicks, so this factor makes it aim at about four ticks: a range of
  // 1.2 gives raw 0.3 and step 0.5.
  const double vstep = niceStep((c.v1 - c.v0) * kWantedTicks / 4.0);
  for (double v = std::ceil(c.v0 / vstep) * vstep; v <= c.v1 + 1e-9; v += vstep) {
    const double y = chartY(c, v);
    setColour(cr, kInk);
    cairo_move_to(cr, c.x - kTickLength, y);
    cairo_line_to(cr, c.x, y);
    cairo_stroke(cr);
    const std::string text = tickText(v, vstep);
    cairo_set_font_size(cr, kLabelSize);
    cairo_text_extents(cr, text.c_str(), &ext);
    drawText(cr, c.x - kTickLength - 3 - ext.width, y + 4, text, kLabelSize, kInk);
  }
}

void drawSeries(const Chart& c, const std::vector<double>& t, const std::vector<float>& v, Colour colour,
                double width, bool dots) {
  cairo_t* cr = c.cr;
  cairo_save(cr);
  cairo_rectangle(cr, c.x, c.y, c.w, c.h);
  cairo_clip(cr);
  setColour(cr, colour);
  cairo_set_line_width(cr, width);
  cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
  bool open = false;
  for (size_t i = 0; i < t.size() && i < v.size(); ++i) {
    // Samples up to one chart span outside are kept, so that the line runs in from the edge; the
    // clip trims it.
    if (std::isnan(v[i]) || t[i] < c.t0 - (c.t1 - c.t0) || t[i] > c.t1 + (c.t1 - c.t0)) {
      open = false;
      continue;
    }
    const double x = chartX(c, t[i]), y = chartY(c, static_cast<double>(v[i]));
    if (open)
      cairo_line_to(cr, x, y);
    else
      cairo_move_to(cr, x, y);
    open = true;
  }
  cairo_stroke(cr);
  // Drawn after the stroke, since an arc would otherwise join the line's path. A sample alone
  // between two gaps shows only as its dot.
  if (dots)
    for (size_t i = 0; i < t.size() && i < v.size(); ++i) {
      if (std::isnan(v[i])) continue;
      cairo_arc(cr, chartX(c, t[i]), chartY(c, static_cast<double>(v[i])), width + 1.5, 0, 2 * M_PI);
      cairo_fill(cr);
    }
  cairo_restore(cr);
}

void drawLevel(const Chart& c, double ta, double tb, double v, Colour colour) {
  cairo_t* cr = c.cr;
  // Without the save and restore the dashes would carry over into later strokes.
  cairo_save(cr);
  const double dash[] = {4.0, 3.0};
  cairo_set_dash(cr, dash, 2, 0);
  cairo_set_line_width(cr, 1.0);
  setColour(cr, colour);
  const double xa = std::max(c.x, chartX(c, ta)), xb = std::min(c.x + c.w, chartX(c, tb));
  if (xb > xa) {
    cairo_move_to(cr, xa, chartY(c, v));
    cairo_line_to(cr, xb, chartY(c, v));
    cairo_stroke(cr);
  }
  cairo_restore(cr);
}

void drawOnset(const Chart& c, double t, Colour colour, const std::string& label, int labelRow) {
  const double x = chartX(c, t);
  if (x < c.x || x > c.x + c.w) return;
  cairo_t* cr = c.cr;
  cairo_set_line_width(cr, 1.5);
  setColour(cr, colour);
  cairo_move_to(cr, x, c.y);
  cairo_line_to(cr, x, c.y + c.h);
  cairo_stroke(cr);
  if (label.empty()) return;
  // Rows from 0 count down from the top, rows from -1 up from the bottom.
  const double y = labelRow >= 0 ? c.y + 13 + 13 * labelRow : c.y + c.h - 5 + 13 * (labelRow + 1);
  // On a white ground, so that a curve under it does not hide it.
  cairo_select_font_face(cr, "sans-serif", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_BOLD);
  cairo_set_font_size(cr, kLabelSize);
  cairo_text_extents_t ext;
  cairo_text_extents(cr, label.c_str(), &ext);
  cairo_set_source_rgb(cr, 1, 1, 1);
  // Starts 2 to the right of the onset, leaving its line uncovered.
  cairo_rectangle(cr, x + 2, y - ext.height - 1, ext.x_advance + 2, ext.height + 3);
  cairo_fill(cr);
  drawText(cr, x + 3, y, label, kLabelSize, colour, true);
}
