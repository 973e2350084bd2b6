#pragma once
// Small drawing helpers on cairo for the plots: a framed chart with a time
// axis, lines, level marks and onset marks.
#include "drawing_primitives.h"

#include <string>
#include <vector>

constexpr Colour kInk = {0.1, 0.1, 0.1};
constexpr Colour kMotionColour = {0.85, 0.45, 0.0};
constexpr Colour kPhotonColour = {0.0, 0.6, 0.15};
constexpr Colour kMoveColour = {0.55, 0.2, 0.65};
constexpr Colour kLensLine = {0.15, 0.35, 0.75};

struct Chart {
  cairo_t* cr;
  double x, y, w, h;  // the plotting area on the page
  double t0, t1;      // seconds across
  double v0, v1;      // values up
};

double chartX(const Chart& c, double t);
double chartY(const Chart& c, double v);

// Box, time ticks along the bottom (labelled in s, or in ms from `origin`
// when msFrom is set), value ticks and a title above.
void drawAxes(const Chart& c, const std::string& title, bool msFrom = false, double origin = 0.0);
// A polyline; NaN values break it. dots: a small dot at each sample too.
void drawSeries(const Chart& c, const std::vector<double>& t, const std::vector<float>& v, Colour colour,
                double width, bool dots = false);
void drawLevel(const Chart& c, double ta, double tb, double v, Colour colour);  // dashed
// labelRow 0, 1, ... from the top of the chart; -1, -2, ... from its bottom.
void drawOnset(const Chart& c, double t, Colour colour, const std::string& label, int labelRow);
