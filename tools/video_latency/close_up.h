#pragma once
// Both signals of one trial close up, each as its part of the way (0 at rest
// or red, 1 moved or green), with the thresholds and the two onsets, on a
// time axis in ms from the motion onset.
#include "analysis.h"
#include "chart.h"

// Draws into the area (x, y, w, h) of the page; labels: name the onsets.
void drawCloseUp(cairo_t* cr, double x, double y, double w, double h, const Analysis& a, const TrialResult& t,
                 const std::string& title, bool labels);
