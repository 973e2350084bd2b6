#pragma once
// The two pictures' colours, a line, and a signal drawn as one vertical
// stroke per pixel column from its lowest to its highest sample there.
#include "drawing_primitives.h"

#include <vector>

constexpr Colour kText = {0.1, 0.1, 0.1};
constexpr Colour kLightInk = {0.15, 0.35, 0.75};
constexpr Colour kMotionInk = {0.85, 0.45, 0.0};
constexpr Colour kPhotonInk = {0.0, 0.6, 0.15};
constexpr Colour kGrid = {0.85, 0.85, 0.85};
constexpr Colour kFalseInk = {0.8, 0.1, 0.1};

void line(cairo_t* cr, double x0, double y0, double x1, double y1, Colour colour, double width, bool dashed = false);

// samples[first, first + count) drawn across [x, x + w], scaled from [lo, hi] to [y + h, y].
void drawTrace(cairo_t* cr, const std::vector<float>& samples, double first, double count, double x, double y,
               double w, double h, float lo, float hi, Colour colour);
