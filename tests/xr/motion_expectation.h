#pragma once
// What one measurement must look like, worked out from the runtime's trace
// alone: which rendered frames settle, sample, arm, turn green and end, and
// the drift and threshold the console must print. The phase rules are
// worked out here independently of the Motion test; only the product's own
// float maths and number format are shared, so the numbers can match to
// the last digit.
#include "tests/xr/simxr_trace.h"

#include <cstdint>
#include <set>
#include <string>
#include <vector>

enum class CubeColour { grey, black, blue, red, green, other, none };

const char* colourName(CubeColour colour);
// The phase colour whose channels, as an R8G8B8A8_SRGB image stores them,
// each lie within `margin` of r, g, b; other when none does.
CubeColour cubeColourNear(int r, int g, int b, int margin);
// The centre pixel of an eye as the R8G8B8A8_SRGB swapchain stores it.
CubeColour classify(const std::optional<Rgba8>& pixel);

struct FrameMessage {
  uint64_t frame;
  std::string text;
};

struct ExpectedMeasurement {
  uint64_t pressFrame = 0;
  uint64_t blueFrame = 0;
  uint64_t redFrame = 0;    // the analysis frame, whose position is the reference
  uint64_t greenFrame = 0;  // first rendered frame further than the threshold; 0: none
  uint64_t greyFrame = 0;   // 300 rendered frames after the green one
  float maxDelta = 0.0f;
  float threshold = 0.0f;
  std::string error;  // why the trace cannot show a whole measurement

  // The enclosing cube's colour in a rendered frame at or after the press.
  CubeColour colourAt(uint64_t frame) const;
  // The console lines of the measurement, in the app's number format.
  std::string transcript() const;
  // The same lines, each with the frame that writes it.
  std::vector<FrameMessage> messages() const;
};

// The frames shown with a picture, in order.
std::vector<const TraceRow*> renderedFrames(const Trace& trace);

// The measurement started by a press seen in `pressFrame`. The test steps
// in every frame shown with a picture, and in the frames of `alsoStepped`:
// frames that were rendered but could not be shown (their image was not
// released, or the frame did not end and has no row at all).
ExpectedMeasurement expectMeasurement(const Trace& trace, uint64_t pressFrame,
                                      const std::set<uint64_t>& alsoStepped = {});

// The first frame in which the right A button is down.
uint64_t firstFrameWithRightA(const Trace& trace);

// The rendered frames in which a button ("right_a", "right_b", ...) went
// down since the previous rendered frame: the frames that act on a press.
std::vector<uint64_t> pressFrames(const Trace& trace, const std::string& button);

// Measurements one after another, each press coming while no measurement
// runs or while one settles or samples (which starts that one again). A
// rendered frame shows the measurement of the latest press at or before it.
struct MeasurementSeriesView {
  std::vector<ExpectedMeasurement> measurements;  // in press order

  CubeColour colourAt(uint64_t frame) const;
  // The console from the first press on, wall toggles (`togglePresses`, the
  // frames of right B presses) included, in the order the frames write it.
  std::string transcript(const std::vector<uint64_t>& togglePresses) const;
};
