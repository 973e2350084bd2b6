#include "tests/xr/measurement_series.h"

#include "tests/xr/motion_expectation.h"

#include <gtest/gtest.h>

#include <sstream>

namespace {

constexpr uint64_t kFirstPress = 20;
constexpr uint64_t kRestartGap = 20;
constexpr uint64_t kButtonHeld = 2;
// Armed 601 frames after the press (that frame's pose is the reference);
// the step comes in the first frame the watch compares, as with the jitter
// alone a later frame could already lie beyond the threshold.
constexpr uint64_t kStepAfterPress = 602;
// Green in the step's frame, grey 300 frames later, and a little room.
constexpr uint64_t kMeasurementFrames = 950;
constexpr double kStepMetres = 0.05;

// Wall on and off, frames after the measurement's own press: settling and
// sampling; sampling into the arming frame; the arming frame into the end
// of the hold (the last two in frames the test also writes a line).
constexpr uint64_t kWallPhases[3][2] = {{150, 450}, {450, 601}, {601, 902}};

constexpr const char* kFocused = "\nOpenXR Session State Change: [5] Focused";
constexpr const char* kExitStates =
    "\nOpenXR Session State Change: [4] Visible"
    "\nOpenXR Session State Change: [3] Synchronized"
    "\nOpenXR Session State Change: [6] Stopping"
    "\nOpenXR Session State Change: [1] Idle"
    "\nOpenXR Session State Change: [8] Exiting";

void press(std::ostringstream& out, uint64_t frame, const char* button) {
  out << "at " << frame << " press right " << button << "\nat " << frame + kButtonHeld << " release right " << button
      << "\n";
}

}  // namespace

uint64_t MeasurementSeries::firstPress(uint32_t i) const { return kFirstPress + i * spacing; }

uint64_t MeasurementSeries::ownPress(uint32_t i) const { return firstPress(i) + restarts * kRestartGap; }

uint64_t MeasurementSeries::stepFrame(uint32_t i) const { return ownPress(i) + kStepAfterPress; }

uint64_t MeasurementSeries::exitFrame() const { return firstPress(count); }

std::vector<uint64_t> MeasurementSeries::startPresses() const {
  std::vector<uint64_t> frames;
  for (uint32_t i = 0; i < count; ++i) {
    for (uint32_t r = 0; r <= restarts; ++r) frames.push_back(firstPress(i) + r * kRestartGap);
  }
  return frames;
}

std::vector<uint64_t> MeasurementSeries::wallPresses() const {
  std::vector<uint64_t> frames;
  for (uint32_t i = 0; i < count; ++i) {
    for (const uint64_t after : kWallPhases[i % 3]) frames.push_back(ownPress(i) + after);
  }
  return frames;
}

std::string MeasurementSeries::scenario() const {
  if (spacing < restarts * kRestartGap + kMeasurementFrames) return {};
  std::ostringstream out;
  out << head;
  const std::vector<uint64_t> starts = startPresses();
  const std::vector<uint64_t> walls = wallPresses();
  for (const uint64_t frame : starts) press(out, frame, "a");
  for (const uint64_t frame : walls) press(out, frame, "b");
  for (uint32_t i = 0; i < count; ++i) {
    out << "at " << stepFrame(i) << " step right 0 0 " << (i % 2 == 0 ? -kStepMetres : kStepMetres) << "\n";
  }
  out << "at " << exitFrame() << " session exit\n";
  return out.str();
}

void expectSeriesShown(const MeasurementSeries& series, const Trace& trace, const std::string& console) {
  ASSERT_EQ(trace.error, "");
  const std::vector<uint64_t> starts = pressFrames(trace, "right_a");
  const std::vector<uint64_t> walls = pressFrames(trace, "right_b");
  ASSERT_EQ(starts, series.startPresses()) << "the trace does not show the scripted presses";
  ASSERT_EQ(walls, series.wallPresses());

  MeasurementSeriesView view;
  for (const uint64_t frame : starts) view.measurements.push_back(expectMeasurement(trace, frame));
  for (uint32_t i = 0; i < series.count; ++i) {
    const ExpectedMeasurement& m = view.measurements[(i + 1) * (series.restarts + 1) - 1];
    ASSERT_EQ(m.pressFrame, series.ownPress(i));
    EXPECT_EQ(m.error, "") << "measurement " << i;
    // The scripted step is the first handed-out pose beyond the threshold.
    EXPECT_EQ(m.greenFrame, series.stepFrame(i)) << "measurement " << i;
    EXPECT_NE(m.greyFrame, 0u) << "measurement " << i;
  }

  int wrong = 0;
  int unlocated = 0;
  const std::vector<const TraceRow*> rendered = renderedFrames(trace);
  EXPECT_GE(rendered.size() + 1, series.exitFrame()) << "frames went unrendered";
  for (const TraceRow* row : rendered) {
    const CubeColour want = view.colourAt(row->frame());
    for (const char* eye : {"left", "right"}) {
      const CubeColour seen = classify(row->eye(eye));
      if (seen != want && ++wrong <= 10) {
        ADD_FAILURE() << "frame " << row->frame() << " " << eye << " eye: " << colourName(seen) << ", expected "
                      << colourName(want);
      }
    }
    if (row->frame() >= starts.front() && !row->flag("right_grip_located") && ++unlocated <= 10) {
      ADD_FAILURE() << "frame " << row->frame() << ": the right grip was not located at its display time";
    }
  }
  EXPECT_EQ(wrong, 0);
  EXPECT_EQ(unlocated, 0);

  const size_t focused = console.find(kFocused);
  ASSERT_NE(focused, std::string::npos) << console;
  EXPECT_EQ(console.substr(focused), kFocused + view.transcript(walls) + kExitStates);
}
