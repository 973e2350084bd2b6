#pragma once
// A rectangle of video pixels, as the user gives it on the command line.
#include <string>

struct Rect {
  int x = 0;
  int y = 0;
  int w = 0;
  int h = 0;
};

// Reads "X,Y,W,H" (whole numbers, W and H at least 1).
bool parseRect(const std::string& text, Rect* out);
bool rectInside(Rect r, int width, int height);
std::string formatRect(Rect r);
