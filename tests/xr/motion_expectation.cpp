/*
 * Works out from a trace what a measurement should show and print. expectMeasurement lists the
 * frames the test stepped in and finds each phase by its index in that list, so frames that did
 * not step take no part in the counting. The colour and message functions then need only the phase
 * frames it stored, where 0 stands for a green or grey frame that never came. The series view
 * joins several measurements, each one giving way to the next press.
 */
#include "tests/xr/motion_expectation.h"

#include "app/number_format.h"
#include "core/vec.h"

#include <algorithm>
#include <cstdlib>
#include <utility>

namespace {

constexpr uint32_t kSettleFrames = 300;  // press frame included; the next frame turns blue
constexpr uint32_t kSamples = 301;       // the last one is the reference
constexpr uint32_t kDriftSamples = 300;  // the first 300 give the drift
constexpr uint32_t kHoldFrames = 300;
constexpr float kSmallestThreshold = 0.0005f;
constexpr float kThresholdFactor = 1.1f;

// What the app hands the test: the STAGE position as scene coordinates.
Vec3 scenePosition(const TraceRow& row) {
  // Turns y up into z up: stage (1, 2, -3) becomes (1, 3, 2). The origin stands in for a missing
  // grip, but expectMeasurement checks for one before it calls this.
  const std::vector<double> stage = row.rightGrip().value_or(std::vector<double>{0, 0, 0});
  return {static_cast<float>(stage[0]), -static_cast<float>(stage[2]), static_cast<float>(stage[1])};
}

std::string number(float value) {
  char text[kNumberTextSize];
  formatNumber(static_cast<double>(value), text);
  return text;
}

}  // namespace

const char* colourName(CubeColour colour) {
  switch (colour) {
    case CubeColour::grey: return "grey";
    case CubeColour::black: return "black";
    case CubeColour::blue: return "blue";
    case CubeColour::red: return "red";
    case CubeColour::green: return "green";
    case CubeColour::other: return "other";
    case CubeColour::none: return "none";
  }
  return "?";
}

CubeColour cubeColourNear(int r, int g, int b, int margin) {
  auto is = [&](int wantR, int wantG, int wantB) {
    return std::abs(r - wantR) <= margin && std::abs(g - wantG) <= margin && std::abs(b - wantB) <= margin;
  };
  // 0.1 in the sRGB encoding of an R8G8B8A8_SRGB image is 89.
  if (is(89, 89, 89)) return CubeColour::grey;
  if (is(0, 0, 0)) return CubeColour::black;
  if (is(0, 0, 255)) return CubeColour::blue;
  if (is(255, 0, 0)) return CubeColour::red;
  if (is(0, 255, 0)) return CubeColour::green;
  return CubeColour::other;
}

CubeColour classify(const std::optional<Rgba8>& pixel) {
  if (!pixel) return CubeColour::none;
  // A pixel that is not fully opaque is no phase colour, whatever its other channels hold.
  if (pixel->a != 255) return CubeColour::other;
  return cubeColourNear(pixel->r, pixel->g, pixel->b, 0);
}

std::vector<const TraceRow*> renderedFrames(const Trace& trace) {
  std::vector<const TraceRow*> rendered;
  for (const TraceRow& row : trace.rows) {
    if (row.flag("should_render") && row.integer("layer_count") == 1) rendered.push_back(&row);
  }
  return rendered;
}

uint64_t firstFrameWithRightA(const Trace& trace) {
  for (const TraceRow& row : trace.rows) {
    if (row.flag("right_a")) return row.frame();
  }
  return 0;
}

ExpectedMeasurement expectMeasurement(const Trace& trace, uint64_t pressFrame, const std::set<uint64_t>& alsoStepped) {
  ExpectedMeasurement m;
  m.pressFrame = pressFrame;
  std::set<uint64_t> steppedSet = alsoStepped;
  for (const TraceRow* row : renderedFrames(trace)) steppedSet.insert(row->frame());
  // The set has sorted both sources and dropped doubles; cutting off what lies before the press
  // makes index 0 the press frame, which the check below insists on.
  const std::vector<uint64_t> stepped(steppedSet.lower_bound(pressFrame), steppedSet.end());
  if (stepped.empty() || stepped.front() != pressFrame) {
    m.error = "the test did not step in the press frame";
    return m;
  }
  // 300 + 301 = 601. Steps 0 to 299 settle, step 300 turns blue, steps 301 to 601 are the samples,
  // and step 601 is both the last sample and the analysis.
  const size_t analysis = kSettleFrames + kSamples;  // the press frame is step 0
  if (analysis >= stepped.size()) {
    m.error = "the trace ends before the analysis";
    return m;
  }
  // Sets the error itself, so a caller only has to return m; the phase frames found up to then
  // stay in it.
  auto positionAt = [&](size_t step, Vec3& position) {
    const TraceRow* row = trace.frame(stepped[step]);
    if (row == nullptr || !row->rightGrip()) {
      m.error = "no right grip position in frame " + std::to_string(stepped[step]);
      return false;
    }
    position = scenePosition(*row);
    return true;
  };
  m.blueFrame = stepped[kSettleFrames];
  m.redFrame = stepped[analysis];

  const size_t firstSample = kSettleFrames + 1;
  Vec3 first, sample, reference;
  if (!positionAt(firstSample, first)) return m;
  // Covers steps 301 to 600, each compared with step 301. The reference at step 601 is left out of
  // the drift.
  for (uint32_t i = 0; i < kDriftSamples; ++i) {
    if (!positionAt(firstSample + i, sample)) return m;
    const float d = absF(vec3Length(vec3Sub(first, sample)));
    if (d > m.maxDelta) m.maxDelta = d;
  }
  // A drift of 0.0004 gives the floor of 0.0005, while 0.001 is scaled to 0.0011. The choice looks
  // at the drift before scaling.
  m.threshold = m.maxDelta < kSmallestThreshold ? kSmallestThreshold : m.maxDelta * kThresholdFactor;

  if (!positionAt(analysis, reference)) return m;
  // The comparison starts in the frame after the reference, and a move of exactly the threshold
  // does not count.
  for (size_t k = analysis + 1; k < stepped.size(); ++k) {
    if (!positionAt(k, sample)) return m;
    if (absF(vec3Length(vec3Sub(reference, sample))) > m.threshold) {
      m.greenFrame = stepped[k];
      // When the trace ends within the hold, greyFrame stays 0: colourAt then shows green to the
      // end and messages leaves out the closing line.
      if (k + kHoldFrames < stepped.size()) m.greyFrame = stepped[k + kHoldFrames];
      break;
    }
  }
  return m;
}

CubeColour ExpectedMeasurement::colourAt(uint64_t frame) const {
  if (frame < pressFrame) return CubeColour::grey;
  if (frame < blueFrame) return CubeColour::black;
  if (frame < redFrame) return CubeColour::blue;
  if (greenFrame == 0 || frame < greenFrame) return CubeColour::red;
  if (greyFrame == 0 || frame < greyFrame) return CubeColour::green;
  return CubeColour::grey;
}

// Lines of the same frame stand in the order they are printed, which the series transcript keeps.
std::vector<FrameMessage> ExpectedMeasurement::messages() const {
  std::vector<FrameMessage> lines = {
      {pressFrame, "\nPlace the controllers on a static surface."},
      {blueFrame, "\nDelay over. Measuring Drift"},
      {redFrame, "\nMax Delta from Initial Position: " + number(maxDelta)},
      {redFrame, "\nRequired Move: " + number(threshold)},
  };
  if (greyFrame != 0) lines.push_back({greyFrame, "\n=== Test Complete. ===\n"});
  return lines;
}

std::string ExpectedMeasurement::transcript() const {
  std::string text;
  for (const FrameMessage& line : messages()) text += line.text;
  return text;
}

std::vector<uint64_t> pressFrames(const Trace& trace, const std::string& button) {
  std::vector<uint64_t> frames;
  // Follows rendered frames only: a press and release between two of them is not listed, while a
  // button already down in the first one is.
  bool wasDown = false;
  for (const TraceRow* row : renderedFrames(trace)) {
    const bool down = row->flag(button);
    if (down && !wasDown) frames.push_back(row->frame());
    wasDown = down;
  }
  return frames;
}

CubeColour MeasurementSeriesView::colourAt(uint64_t frame) const {
  const ExpectedMeasurement* latest = nullptr;
  // The last match wins, so the measurements have to be in press order. Before the first press the
  // answer is grey.
  for (const ExpectedMeasurement& m : measurements) {
    if (m.pressFrame <= frame) latest = &m;
  }
  return latest == nullptr ? CubeColour::grey : latest->colourAt(frame);
}

std::string MeasurementSeriesView::transcript(const std::vector<uint64_t>& togglePresses) const {
  // Within a frame the test writes its own lines before the wall's.
  std::vector<std::pair<uint64_t, std::string>> lines;
  for (size_t i = 0; i < measurements.size(); ++i) {
    // A later press cuts the measurement short: what it would still have
    // written from that frame on never comes.
    const uint64_t cut = i + 1 < measurements.size() ? measurements[i + 1].pressFrame : UINT64_MAX;
    for (const FrameMessage& line : measurements[i].messages()) {
      // Doubling the frame leaves an odd place for the wall: in frame 601 the measurement's lines
      // sort at 1202 and the wall's at 1203.
      if (line.frame < cut) lines.push_back({2 * line.frame, line.text});
    }
  }
  bool wallOn = false;
  for (const uint64_t frame : togglePresses) {
    wallOn = !wallOn;
    lines.push_back({2 * frame + 1, wallOn ? "\nNoise: On." : "\nNoise: Off."});
  }
  // Has to be stable, as both lines of the red frame share one key and must not change places.
  std::stable_sort(lines.begin(), lines.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  std::string text;
  for (const auto& line : lines) text += line.second;
  return text;
}
