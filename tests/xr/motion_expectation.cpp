#include "tests/xr/motion_expectation.h"

#include "app/number_format.h"
#include "core/vec.h"

namespace {

constexpr uint32_t kSettleFrames = 300;   // press frame included; the next frame turns blue
constexpr uint32_t kSamples = 301;        // the last one is the reference
constexpr uint32_t kDriftSamples = 300;   // the first 300 give the drift
constexpr uint32_t kHoldFrames = 300;
constexpr float kSmallestThreshold = 0.0005f;
constexpr float kThresholdFactor = 1.1f;

// What the app hands the test: the STAGE position as scene coordinates.
Vec3 scenePosition(const TraceRow& row) {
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

CubeColour classify(const std::optional<Rgba8>& pixel) {
  if (!pixel) return CubeColour::none;
  const Rgba8& p = *pixel;
  auto is = [&](int r, int g, int b) { return p.r == r && p.g == g && p.b == b && p.a == 255; };
  // 0.1 in the sRGB encoding of an R8G8B8A8_SRGB image is 89.
  if (is(89, 89, 89)) return CubeColour::grey;
  if (is(0, 0, 0)) return CubeColour::black;
  if (is(0, 0, 255)) return CubeColour::blue;
  if (is(255, 0, 0)) return CubeColour::red;
  if (is(0, 255, 0)) return CubeColour::green;
  return CubeColour::other;
}

std::vector<const TraceRow*> renderedFrames(const Trace& trace, const std::set<uint64_t>& also) {
  std::vector<const TraceRow*> rendered;
  for (const TraceRow& row : trace.rows) {
    if ((row.flag("should_render") && row.integer("layer_count") == 1) || also.count(row.frame()) != 0) {
      rendered.push_back(&row);
    }
  }
  return rendered;
}

uint64_t firstFrameWithRightA(const Trace& trace) {
  for (const TraceRow& row : trace.rows) {
    if (row.flag("right_a")) return row.frame();
  }
  return 0;
}

ExpectedMeasurement expectMeasurement(const Trace& trace, uint64_t pressFrame,
                                      const std::set<uint64_t>& steppedWithoutLayer) {
  ExpectedMeasurement m;
  m.pressFrame = pressFrame;
  const std::vector<const TraceRow*> rendered = renderedFrames(trace, steppedWithoutLayer);
  size_t start = 0;
  while (start < rendered.size() && rendered[start]->frame() < pressFrame) ++start;
  if (start == rendered.size() || rendered[start]->frame() != pressFrame) {
    m.error = "the press frame was not rendered";
    return m;
  }
  auto at = [&](size_t k) { return rendered[start + k]; };
  const size_t analysis = kSettleFrames + kSamples;  // press frame is k = 0
  if (start + analysis >= rendered.size()) {
    m.error = "the trace ends before the analysis";
    return m;
  }
  m.blueFrame = at(kSettleFrames)->frame();
  m.redFrame = at(analysis)->frame();

  const size_t firstSample = kSettleFrames + 1;
  const Vec3 first = scenePosition(*at(firstSample));
  for (uint32_t i = 0; i < kDriftSamples; ++i) {
    const float d = absF(vec3Length(vec3Sub(first, scenePosition(*at(firstSample + i)))));
    if (d > m.maxDelta) m.maxDelta = d;
  }
  m.threshold = m.maxDelta < kSmallestThreshold ? kSmallestThreshold : m.maxDelta * kThresholdFactor;

  const Vec3 reference = scenePosition(*at(analysis));
  for (size_t k = analysis + 1; start + k < rendered.size(); ++k) {
    if (absF(vec3Length(vec3Sub(reference, scenePosition(*at(k))))) > m.threshold) {
      m.greenFrame = at(k)->frame();
      if (start + k + kHoldFrames < rendered.size()) m.greyFrame = at(k + kHoldFrames)->frame();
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

std::string ExpectedMeasurement::transcript() const {
  std::string text = "\nPlace the controllers on a static surface.\nDelay over. Measuring Drift";
  text += "\nMax Delta from Initial Position: " + number(maxDelta);
  text += "\nRequired Move: " + number(threshold);
  if (greyFrame != 0) text += "\n=== Test Complete. ===\n";
  return text;
}
