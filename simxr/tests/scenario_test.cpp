// The scenario file: what a bad line reports, and what a script means frame by frame.
#include "scenario.h"

#include <vulkan/vulkan_core.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace simxr {
namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;

// Feeds scenario text to parseScenario through a string stream and checks the line and cause of
// refusals, the settings a good script yields, and what queries such as buttonDown and gripPoseAt
// answer for a frame. Tests of refusals call parse and look into the ParseOutcome; the others
// mostly go through parsed, which also fails the test on an error. No session is needed, since the
// queries work from a Scenario and a frame number alone.
ParseOutcome parse(const std::string& text) {
  std::istringstream in(text);
  return parseScenario(in);
}

// A failed parse is recorded with its line and cause but does not stop the test: the default
// scenario takes its place, so later checks run on default values and may fail as well.
Scenario parsed(const std::string& text) {
  ParseOutcome out = parse(text);
  EXPECT_TRUE(out.scenario.has_value()) << "line " << out.errorLine << ": " << out.error;
  return out.scenario.value_or(defaultScenario());
}

TEST(ScenarioParse, BadLinesReportTheirNumberAndCause) {
  struct Case {
    std::string text;
    int line;
    // Just a part of the message, so the rest of its wording can change without breaking the row.
    const char* fragment;
  };
  // Some rows sit right at a limit. An instance list starts with a name of 38 characters, so 37 is
  // too short. The first device name has 19, so 21 would leave a single character after the
  // separating space, which is no whole name. 2147483648 is one more than a signed 32-bit number
  // holds. In the max_eye row the first line is valid alone, and the eye line that breaks its
  // limit gets the blame.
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
      {"views 17\n", 1, "view count must be within"},
      {"views 2 x\n", 1, "expected a whole number"},
      {"event_queue 0\n", 1, "event queue capacity must be within"},
      {"vulkan_extensions_pad instance 37\n", 1, "at least 38 characters"},
      {"vulkan_extensions_pad device 21\n", 1, "no list of whole extension names is exactly 21"},
      {"vulkan_extensions_pad both 100\n", 1, "expected instance or device"},
      {"at 3 fault xrCreateInstance XR_ERROR_RUNTIME_FAILURE once\n", 1, "its fault is 'always'"},
      {"at 3 fault xrEnumerateInstanceExtensionProperties -2 from\n", 1, "its fault is 'always'"},
      {"fault xrEndFrame -9999999999 always\n", 1, "out of range"},
      {"fault xrEndFrame 12abc always\n", 1, "expected a whole number"},
      {"at 3 event burst 0\n", 1, "burst length must be within"},
      {"at 3 event burst 2 burst\n", 1, "a burst of bursts"},
      {"at 3 event burst 2 party\n", 1, "unknown event kind 'party'"},
      {"at 3 event session_state ready\n", 1, "expected a whole number"},
      {"at 3 event session_state -1\n", 1, "expected a whole number"},
      {"at 3 event session_state 2147483648\n", 1, "session state number must be within"},
      {"runtime_name\n", 1, "missing runtime name"},
      {"fault xrGetInstanceProcAddr XR_ERROR_RUNTIME_FAILURE always\n", 1, "cannot be faulted"},
      {"tracking_latency -1\n", 1, "tracking_latency needs milliseconds from 0 to 1000"},
      {"persistence 1001\n", 1, "persistence needs milliseconds from 0 to 1000"},
  };
  for (const Case& c : cases) {
    const ParseOutcome out = parse(c.text);
    EXPECT_FALSE(out.scenario.has_value()) << c.text;
    EXPECT_EQ(out.errorLine, c.line) << c.text;
    EXPECT_THAT(out.error, HasSubstr(c.fragment)) << c.text;
  }
}

TEST(ScenarioParse, HeadsetShapeSettings) {
  // The formats are written once without and once with the VK_FORMAT_ prefix; both spellings must
  // be understood and the order kept. The right_eye_width line comes after eye and must change the
  // right width alone, leaving eyeWidth at 640.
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

TEST(ScenarioParse, NamesLongerThanTheirArraysAreRefused) {
  // One less than the array size, which leaves room for the terminating null: 127 characters pass,
  // and the extra 'r' below makes 128, which is refused.
  const std::string longest(XR_MAX_RUNTIME_NAME_SIZE - 1, 'r');
  EXPECT_TRUE(parse("runtime_name " + longest + "\n").scenario.has_value());
  const ParseOutcome tooLong = parse("runtime_name " + longest + "r\n");
  EXPECT_THAT(tooLong.error, HasSubstr("longer than 127 characters"));
  // The full array size, 256 characters, is already one too many once the null is counted.
  const ParseOutcome systemTooLong = parse("system_name " + std::string(XR_MAX_SYSTEM_NAME_SIZE, 's') + "\n");
  EXPECT_THAT(systemTooLong.error, HasSubstr("longer than 255 characters"));
}

TEST(ScenarioParse, HostileHeadsetSettings) {
  const Scenario s = parsed(
      "views 3 1\nevent_queue 5\nruntime_name long\nsystem_name My   Headset\nfault xrCreateInstance -8 always\n"
      "fault xrEndFrame XR_SESSION_LOSS_PENDING always\nat 4 event burst 7 space_change\n"
      "at 5 event session_state 12345\nat 6 event burst 2 events_lost 9\n");
  // With two numbers the second is kept apart in laterViewCount; with one, as in "views 1" below,
  // laterViewCount takes that same number.
  EXPECT_EQ(s.headset.viewCount, 3u);
  EXPECT_EQ(s.headset.laterViewCount, 1u);
  EXPECT_EQ(s.eventQueueCapacity, 5u);
  // The word long is not used as the name itself: it asks for a generated name of 127 characters,
  // the longest that fits.
  EXPECT_EQ(s.headset.runtimeName.size(), 127u);
  EXPECT_THAT(s.headset.runtimeName, StartsWith("simxr 0123456789012"));
  // The script has three spaces between the words; the name is put together again with one.
  EXPECT_EQ(s.headset.systemName, "My Headset");
  ASSERT_EQ(s.faults.size(), 2u);
  EXPECT_EQ(s.faults[0].function, "xrCreateInstance");
  // A fault's result may be a plain number as well as a name, and it need not be an error:
  // XR_SESSION_LOSS_PENDING on the next line is a success code.
  EXPECT_EQ(s.faults[0].result, static_cast<XrResult>(-8));
  EXPECT_EQ(s.faults[1].result, XR_SESSION_LOSS_PENDING);
  ASSERT_EQ(s.eventCues.size(), 3u);
  EXPECT_EQ(s.eventCues[0].cue, EventCue::SpaceChange);
  EXPECT_EQ(s.eventCues[0].repeat, 7u);
  EXPECT_EQ(s.eventCues[1].cue, EventCue::SessionState);
  EXPECT_EQ(s.eventCues[1].stateValue, 12345u);
  // A cue outside a burst happens once, so its repeat is 1 and not 0.
  EXPECT_EQ(s.eventCues[1].repeat, 1u);
  EXPECT_EQ(s.eventCues[2].cue, EventCue::EventsLost);
  // In "burst 2 events_lost 9" the 2 is the burst's length and goes to repeat, while the 9 belongs
  // to the event and goes to count.
  EXPECT_EQ(s.eventCues[2].count, 9u);
  EXPECT_EQ(s.eventCues[2].repeat, 2u);
  const Scenario plain = parsed("views 1\n");
  EXPECT_EQ(plain.headset.laterViewCount, 1u) << "one count is for every call";
  EXPECT_EQ(plain.headset.runtimeName, "simxr");
  EXPECT_EQ(plain.headset.vulkanInstanceExtensions, "VK_KHR_get_physical_device_properties2");
  EXPECT_EQ(plain.headset.vulkanDeviceExtensions, "VK_KHR_maintenance1");
}

// Splits a list at single spaces; an empty word means a doubled, leading or trailing space.
std::vector<std::string> words(const std::string& text) {
  std::vector<std::string> out;
  std::size_t start = 0;
  for (;;) {
    const std::size_t space = text.find(' ', start);
    // For the last word space is npos, so the length is huge and substr cuts it at the end of the
    // text. The word is stored before the return, so an empty text gives one empty word.
    out.push_back(text.substr(start, space - start));
    if (space == std::string::npos) return out;
    start = space + 1;
  }
}

TEST(ScenarioParse, PaddedExtensionListsHaveEveryLengthFromTheirSmallestOn) {
  // Each set's names together are far shorter than the 1100 characters tried below, so long lists
  // have to repeat names. The checks allow that and only refuse a word outside the set.
  const std::set<std::string> instanceNames = {
      "VK_KHR_get_physical_device_properties2", "VK_KHR_external_memory_capabilities",
      "VK_KHR_external_fence_capabilities", "VK_KHR_external_semaphore_capabilities", "VK_KHR_device_group_creation"};
  const std::set<std::string> deviceNames = {
      "VK_KHR_maintenance1", "VK_KHR_maintenance2", "VK_KHR_bind_memory2", "VK_KHR_get_memory_requirements2",
      "VK_KHR_shader_draw_parameters", "VK_KHR_relaxed_block_layout", "VK_KHR_storage_buffer_storage_class",
      "VK_KHR_image_format_list"};
  struct Case {
    const char* which;
    const std::set<std::string>* names;
    const char* first;
    std::size_t alwaysFrom;  // every length from here on can be made
  };
  const Case cases[] = {{"instance", &instanceNames, "VK_KHR_get_physical_device_properties2", 199},
                        {"device", &deviceNames, "VK_KHR_maintenance1", 119}};
  for (const Case& c : cases) {
    std::size_t made = 0;
    // Lists are made of whole names and single spaces, so some short lengths cannot be reached.
    // Each length is tried to find where those gaps end.
    for (std::size_t length = 1; length <= 1100; ++length) {
      const ParseOutcome out =
          parse(std::string("vulkan_extensions_pad ") + c.which + " " + std::to_string(length) + "\n");
      if (!out.scenario) {
        // A refusal is fine below alwaysFrom; from there on it is a gap that should not exist.
        EXPECT_LT(length, c.alwaysFrom) << c.which << " " << length << ": " << out.error;
        continue;
      }
      ++made;
      const HeadsetShape& h = out.scenario->headset;
      const std::string& text = std::string(c.which) == "instance" ? h.vulkanInstanceExtensions : h.vulkanDeviceExtensions;
      ASSERT_EQ(text.size(), length) << c.which;
      const std::vector<std::string> list = words(text);
      // The padding goes after the usual first name, which stays at the front at any length.
      EXPECT_EQ(list.front(), c.first) << c.which << " " << length;
      // An empty word is not in the set either, so a doubled, leading or trailing space fails
      // here.
      for (const std::string& w : list) ASSERT_TRUE(c.names->count(w)) << c.which << " " << length << ": '" << w << "'";
    }
    // The lengths from alwaysFrom to 1100 number one more than the difference: for 199 that is
    // 902, so made must be greater than 901.
    EXPECT_GT(made, 1100 - c.alwaysFrom) << c.which;
  }
}

TEST(ScenarioParse, DefaultIsAStandingUserWithStillControllers) {
  const Scenario s = parsed("");
  EXPECT_TRUE(s.headset.stage);
  EXPECT_NE(std::find(s.headset.formats.begin(), s.headset.formats.end(), VK_FORMAT_R8G8B8A8_SRGB),
            s.headset.formats.end());
  for (Hand hand : {Hand::Left, Hand::Right}) {
    // Running sums of the offset and its square give the spread after the loop without keeping the
    // samples.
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
      // Positions are in metres, so no single frame may stray 2 mm from rest.
      EXPECT_LT(std::fabs(d), 0.002);
    }
    // Standard deviation as the root of the mean square less the squared mean, so a constant
    // offset would not count as jitter.
    const double sigma = std::sqrt(sumSquares / frames - (sum / frames) * (sum / frames));
    // The lower bound proves that there is jitter at all (over 0.05 mm); the upper one, 0.5 mm,
    // keeps the controllers still.
    EXPECT_GT(sigma, 0.00005);
    EXPECT_LT(sigma, 0.0005);
    EXPECT_GT(rest.position.y, 0.8f);
    EXPECT_LT(rest.position.y, 1.4f);
  }
}

// The default eye image shows the field of view with square pixels: its
// width is the whole number nearest to its height times the view's aspect.
TEST(ScenarioParse, DefaultEyeImagesHaveSquarePixels) {
  const Scenario s = parsed("");
  // Each tangent is the extent of the view on one side at unit distance. The sides are added
  // separately because the view need not be symmetric about its axis.
  const double aspect = (std::tan(kOuterAngle) + std::tan(kInnerAngle)) / (std::tan(kUpAngle) + std::tan(kDownAngle));
  // Rounding to the nearest whole number moves a value by at most one half.
  EXPECT_LE(std::fabs(s.headset.eyeWidth - s.headset.eyeHeight * aspect), 0.5) << s.headset.eyeWidth;
  EXPECT_EQ(s.headset.rightEyeWidth, s.headset.eyeWidth);
}

TEST(ScenarioTimeline, ButtonsHoldFromPressUntilRelease) {
  // The release at 8 is written before the press at 5, so cues must take effect by frame and not
  // by line order. The press frame counts as held and the release frame does not, which makes 5, 6
  // and 7. The left button has no release and stays down.
  const Scenario s = parsed("at 8 release right b\nat 5 press right b\nat 6 press left a\n");
  for (uint64_t f = 1; f <= 10; ++f) {
    EXPECT_EQ(buttonDown(s, Hand::Right, Button::B, f), f >= 5 && f < 8) << f;
    EXPECT_FALSE(buttonDown(s, Hand::Right, Button::A, f));
    EXPECT_EQ(buttonDown(s, Hand::Left, Button::A, f), f >= 6);
  }
}

TEST(ScenarioTimeline, StepsAndRampsMoveFromTheirFrame) {
  // Jitter is switched off so that positions can be compared with exact numbers.
  const Scenario s = parsed("jitter both 0 0\nrest right 0.1 1.0 -0.3\nat 10 step right 0.05 0 0\n"
                            "at 20 ramp right 0 0.2 0 10\n");
  EXPECT_FLOAT_EQ(gripPoseAt(s, Hand::Right, 9.0).position.x, 0.1f);
  // Times between frames are allowed, and a step is not blended in: just before 10 the hand is
  // still at 0.1, and at 10 it is at 0.15.
  EXPECT_FLOAT_EQ(gripPoseAt(s, Hand::Right, 9.99).position.x, 0.1f);
  EXPECT_FLOAT_EQ(gripPoseAt(s, Hand::Right, 10.0).position.x, 0.15f);
  EXPECT_FLOAT_EQ(gripPoseAt(s, Hand::Right, 20.0).position.y, 1.0f);
  // Halfway through the 10 frames of the ramp, half of the 0.2 is added: 1.0 + 0.1. At frame 20
  // nothing is added yet, and after frame 30 the full 0.2 stays.
  EXPECT_NEAR(gripPoseAt(s, Hand::Right, 25.0).position.y, 1.1f, 1e-6);
  EXPECT_NEAR(gripPoseAt(s, Hand::Right, 40.0).position.y, 1.2f, 1e-6);
  EXPECT_FLOAT_EQ(gripPoseAt(s, Hand::Left, 40.0).position.x, s.hands[0].rest.position.x);
}

TEST(ScenarioParse, LightSensorObserverSettings) {
  const Scenario d = defaultScenario();
  EXPECT_DOUBLE_EQ(d.trackingLatencyMs, 0.0);
  EXPECT_DOUBLE_EQ(d.persistenceMs, 2.0);
  const Scenario s = parsed("tracking_latency 25.5\npersistence 0.3\nat 10 step right 0.05 0 0\n");
  EXPECT_DOUBLE_EQ(s.trackingLatencyMs, 25.5);
  EXPECT_DOUBLE_EQ(s.persistenceMs, 0.3);
  // The scripted position is the motion without the jitter.
  EXPECT_FLOAT_EQ(scriptedPosition(s, Hand::Right, 9.9).x, s.hands[1].rest.position.x);
  EXPECT_FLOAT_EQ(scriptedPosition(s, Hand::Right, 10.0).x, s.hands[1].rest.position.x + 0.05f);
  // The script has no jitter line, so the default jitter is on, and it alone separates the two
  // positions.
  EXPECT_NE(gripPoseAt(s, Hand::Right, 10.0).position.x, scriptedPosition(s, Hand::Right, 10.0).x);
}

TEST(ScenarioTimeline, JitterIsSeededAndRepeatable) {
  // No motion is scripted, so any difference between the positions compared below comes from the
  // jitter.
  const Scenario a = parsed("seed 7\njitter right 0.5\n");
  const Scenario b = parsed("seed 7\njitter right 0.5\n");
  const Scenario c = parsed("seed 8\njitter right 0.5\n");
  EXPECT_EQ(gripPoseAt(a, Hand::Right, 12).position.x, gripPoseAt(b, Hand::Right, 12).position.x);
  // The offset belongs to the whole frame: 12 and 12.5 share one, and 13 gets another.
  EXPECT_EQ(gripPoseAt(a, Hand::Right, 12).position.x, gripPoseAt(a, Hand::Right, 12.5).position.x);
  EXPECT_NE(gripPoseAt(a, Hand::Right, 12).position.x, gripPoseAt(c, Hand::Right, 12).position.x);
  EXPECT_NE(gripPoseAt(a, Hand::Right, 12).position.x, gripPoseAt(a, Hand::Right, 13).position.x);
}

TEST(ScenarioTimeline, TrackingRenderingAndControllersChangeByFrame) {
  // A tracking or controllers cue holds until the next one for it, so frame 7 still sees the
  // inactive from frame 6, and touch lasts through frame 6. The norender cue carries its own
  // length instead: 2 frames from 3 covers 3 and 4, and 5 renders again.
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
