#pragma once
// What the X server's screen shows at a point, read back through XCB as
// xwd would: the main compositor's window of Monado fills the screen, one
// eye in each half.
#include "tests/xr/motion_expectation.h"

#include <string>

struct ScreenPixel {
  int r = -1, g = -1, b = -1;  // -1: the screen could not be read
  std::string text() const;
};

// The pixel at the centre of the left and of the right half of the screen
// (each eye's view centre), on $DISPLAY.
struct EyeCentres {
  ScreenPixel left;
  ScreenPixel right;
};
EyeCentres readEyeCentres();

// Writes the whole screen to `path` as an 8-bit RGB PNG; false when the
// screen cannot be read or the file written.
bool writeScreenPng(const std::string& path);

// The phase colour of a compositor's pixel: the eye's encoding and the
// window's may differ by a few steps from the app's own, so within a margin.
CubeColour phaseColour(const ScreenPixel& pixel);
