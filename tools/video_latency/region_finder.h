#pragma once
// Finds the two regions when the user gives none: the lens as the part of
// the picture that turns strong red and strong green, the controller as the
// part outside it that moves most.
#include "rect.h"

#include <string>
#include <vector>

// Per cell of a coarse grid over the picture, over the whole video (made by
// statsOf in frame_grid.h).
struct GridStats {
  int width = 0;  // video pixels
  int height = 0;
  int cols = 0;
  int rows = 0;
  std::vector<float> redPeak;    // largest R - max(G, B), linear light
  std::vector<float> greenPeak;  // largest G - max(R, B)
  std::vector<float> motion;     // sum of squared luma changes between frames
};

// false, with the reason, when no part of the picture turned both red and
// green, or the part that did is cut by the frame edge or too small.
bool pickLens(const GridStats& grid, Rect* out, std::string* problem);
// false when nothing outside the lens moved.
bool pickController(const GridStats& grid, Rect lens, Rect* out);
