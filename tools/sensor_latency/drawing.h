#pragma once
// A few cairo helpers for the two pictures: a page, text, and a signal drawn
// as one vertical stroke per pixel column from its lowest to its highest
// sample there.
#include <cairo.h>

#include <string>
#include <vector>

struct Ink {
  double r, g, b;
};

constexpr Ink kText = {0.1, 0.1, 0.1};
constexpr Ink kLightInk = {0.15, 0.35, 0.75};
constexpr Ink kMotionInk = {0.85, 0.45, 0.0};
constexpr Ink kPhotonInk = {0.0, 0.6, 0.15};
constexpr Ink kGrid = {0.85, 0.85, 0.85};
constexpr Ink kFalseInk = {0.8, 0.1, 0.1};

struct Sheet {
  cairo_surface_t* surface;
  cairo_t* cr;
};
Sheet startSheet(int width, int height);
bool finishSheet(Sheet sheet, const std::string& path);

void ink(cairo_t* cr, Ink c);
void label(cairo_t* cr, double x, double y, const std::string& text, double size, Ink colour, bool bold = false);
void line(cairo_t* cr, double x0, double y0, double x1, double y1, Ink colour, double width, bool dashed = false);

// samples[first, first + count) drawn across [x, x + w], scaled from [lo, hi] to [y + h, y].
void drawTrace(cairo_t* cr, const std::vector<float>& samples, double first, double count, double x, double y,
               double w, double h, float lo, float hi, Ink colour);

std::string printed(const char* format, double v);
