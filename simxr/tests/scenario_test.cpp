// The scenario file: what a bad line reports, and what a script means frame by frame.
#include "scenario.h"

#include <vulkan/vulkan_core.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <sstream>

namespace simxr {
namespace {

ParseOutcome parse(const std::string& text) {
  std::istringstream in(text);
  return parseScenario(in);
}

Scenario parsed(const std::string& text) {
  ParseOutcome out = parse(text);
  EXPECT_TRUE(out.scenario.has_value()) << "line " << out.errorLine << ": " << out.error;
  return out.scenario.value_or(defaultScenario());
}

TEST(ScenarioParse, BadLinesReportTheirNumberAndCause) {
  struct Case {
    const char* text;
    int line;
    const char* fragment;
  };
  const Case cases[] = {
      {"bogus 1\n", 1, "unknown command 'bogus'"},
      {"seed 4\n\nat 0 press right a\n", 3, "frames count from 1"},
      {"at 2 press right c\n", 1, "unknown button 'c'"},
      {"at 2 press middle a\n", 1, "unknown hand 'middle'"},
      {"at 2 press right a now\n", 1, "unexpected 'now'"},
      {"eye 0 10\n", 1, "eye width must be within"},
      {"eye 64 x\n", 1, "expected a whole number"},
      {"formats R8G8B8A8_SRGB FOO\n", 1, "unsupported swapchain format 'FOO'"},
      {"fault xrEndFrame XR_BOGUS always\n", 1, "unknown XrResult 'XR_BOGUS'"},
      {"fault xrEndFrame XR_ERROR_RUNTIME_FAILURE once\n", 1, "an untimed fault is 'always'"},
      {"at 4 fault xrEndFrame XR_ERROR_RUNTIME_FAILURE always\n", 1, "unknown timed fault mode"},
      {"# ok\nrest left 1 2\n", 2, "missing z"},
      {"at 3 ramp right 0 0.1 0 0\n", 1, "at least one frame"},
      {"at 3 session nap\n", 1, "unknown session cue"},
      {"at 3 event party\n", 1, "unknown event kind"},
      {"jitter left -1\n", 1, "cannot be negative"},
      {"max_eye 512 512\neye 1024 512\n", 2, "exceeds max_eye"},
  };
  for (const Case& c : cases) {
    const ParseOutcome out = parse(c.text);
    EXPECT_FALSE(out.scenario.has_value()) << c.text;
    EXPECT_EQ(out.errorLine, c.line) << c.text;
    EXPECT_NE(out.error.find(c.fragment), std::string::npos) << c.text << " gave: " << out.error;
  }
}

TEST(ScenarioParse, HeadsetShapeSettings) {
  const Scenario s = parsed(
      "eye 640 720   # both eyes\nright_eye_width 600\nsamples 2 8\nimages 4\nformats B8G8R8A8_SRGB "
      "VK_FORMAT_R8G8B8A8_UNORM\nstage off\nrefresh 72\ncontrollers index\n");
  EXPECT_EQ(s.headset.eyeWidth, 640u);
  EXPECT_EQ(s.headset.eyeHeight, 720u);
  EXPECT_EQ(s.headset.rightEyeWidth, 600u);
  EXPECT_EQ(s.headset.recommendedSamples, 2u);
  EXPECT_EQ(s.headset.maxSamples, 8u);
  EXPECT_EQ(s.headset.imageCount, 4u);
  EXPECT_EQ(s.headset.formats, (std::vector<int64_t>{VK_FORMAT_B8G8R8A8_SRGB, VK_FORMAT_R8G8B8A8_UNORM}));
  EXPECT_FALSE(s.headset.stage);
  EXPECT_DOUBLE_EQ(s.headset.refreshHz, 72.0);
  EXPECT_EQ(s.initialDevice, Device::Index);
}

TEST(ScenarioParse, DefaultIsAStandingUserWithStillControllers) {
  const Scenario s = parsed("");
  EXPECT_TRUE(s.headset.stage);
  EXPECT_NE(std::find(s.headset.formats.begin(), s.headset.formats.end(), VK_FORMAT_R8G8B8A8_SRGB),
            s.headset.formats.end());
  for (Hand hand : {Hand::Left, Hand::Right}) {
    double sum = 0.0;
    double sumSquares = 0.0;
    const int frames = 2000;
    const XrPosef rest = s.hands[static_cast<int>(hand)].rest;
    for (int f = 1; f <= frames; ++f) {
      EXPECT_FALSE(buttonDown(s, hand, Button::A, static_cast<uint64_t>(f)));
      const XrPosef p = gripPoseAt(s, hand, f);
      const double d = p.position.x - rest.position.x;
      sum += d;
      sumSquares += d * d;
      EXPECT_LT(std::fabs(d), 0.002);
    }
    const double sigma = std::sqrt(sumSquares / frames - (sum / frames) * (sum / frames));
    EXPECT_GT(sigma, 0.00005);
    EXPECT_LT(sigma, 0.0005);
    EXPECT_GT(rest.position.y, 0.8f);
    EXPECT_LT(rest.position.y, 1.4f);
  }
}

TEST(ScenarioTimeline, ButtonsHoldFromPressUntilRelease) {
  const Scenario s = parsed("at 8 release right b\nat 5 press right b\nat 6 press left a\n");
  for (uint64_t f = 1; f <= 10; ++f) {
    EXPECT_EQ(buttonDown(s, Hand::Right, Button::B, f), f >= 5 && f < 8) << f;
    EXPECT_FALSE(buttonDown(s, Hand::Right, Button::A, f));
    EXPECT_EQ(buttonDown(s, Hand::Left, Button::A, f), f >= 6);
  }
}

TEST(ScenarioTimeline, StepsAndRampsMoveFromTheirFrame) {
  const Scenario s = parsed("jitter both 0 0\nrest right 0.1 1.0 -0.3\nat 10 step right 0.05 0 0\n"
                            "at 20 ramp right 0 0.2 0 10\n");
  EXPECT_FLOAT_EQ(gripPoseAt(s, Hand::Right, 9.0).position.x, 0.1f);
  EXPECT_FLOAT_EQ(gripPoseAt(s, Hand::Right, 9.99).position.x, 0.1f);
  EXPECT_FLOAT_EQ(gripPoseAt(s, Hand::Right, 10.0).position.x, 0.15f);
  EXPECT_FLOAT_EQ(gripPoseAt(s, Hand::Right, 20.0).position.y, 1.0f);
  EXPECT_NEAR(gripPoseAt(s, Hand::Right, 25.0).position.y, 1.1f, 1e-6);
  EXPECT_NEAR(gripPoseAt(s, Hand::Right, 40.0).position.y, 1.2f, 1e-6);
  EXPECT_FLOAT_EQ(gripPoseAt(s, Hand::Left, 40.0).position.x, s.hands[0].rest.position.x);
}

TEST(ScenarioTimeline, JitterIsSeededAndRepeatable) {
  const Scenario a = parsed("seed 7\njitter right 0.5\n");
  const Scenario b = parsed("seed 7\njitter right 0.5\n");
  const Scenario c = parsed("seed 8\njitter right 0.5\n");
  EXPECT_EQ(gripPoseAt(a, Hand::Right, 12).position.x, gripPoseAt(b, Hand::Right, 12).position.x);
  EXPECT_EQ(gripPoseAt(a, Hand::Right, 12).position.x, gripPoseAt(a, Hand::Right, 12.5).position.x);
  EXPECT_NE(gripPoseAt(a, Hand::Right, 12).position.x, gripPoseAt(c, Hand::Right, 12).position.x);
  EXPECT_NE(gripPoseAt(a, Hand::Right, 12).position.x, gripPoseAt(a, Hand::Right, 13).position.x);
}

TEST(ScenarioTimeline, TrackingRenderingAndControllersChangeByFrame) {
  const Scenario s = parsed("controllers touch\nat 4 tracking right lost\nat 6 tracking right inactive\n"
                            "at 9 tracking right ok\nat 3 norender 2\nat 7 controllers index\n");
  EXPECT_EQ(trackingAt(s, Hand::Right, 3), Tracking::Ok);
  EXPECT_EQ(trackingAt(s, Hand::Right, 4), Tracking::Lost);
  EXPECT_EQ(trackingAt(s, Hand::Right, 7), Tracking::Inactive);
  EXPECT_EQ(trackingAt(s, Hand::Right, 9), Tracking::Ok);
  EXPECT_EQ(trackingAt(s, Hand::Left, 5), Tracking::Ok);
  EXPECT_TRUE(renderWanted(s, 2));
  EXPECT_FALSE(renderWanted(s, 3));
  EXPECT_FALSE(renderWanted(s, 4));
  EXPECT_TRUE(renderWanted(s, 5));
  EXPECT_EQ(deviceAt(s, 6), Device::Touch);
  EXPECT_EQ(deviceAt(s, 7), Device::Index);
}

}  // namespace
}  // namespace simxr
