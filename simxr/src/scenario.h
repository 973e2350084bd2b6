// The scripted world of the simulated headset: headset shape, the user's
// controllers, timed session events and injected faults, all keyed by frame
// number (frame N is the N-th xrWaitFrame of a session, counting from 1).
#pragma once

#include "eye_fov.h"

#include <openxr/openxr.h>

#include <cstdint>
#include <istream>
#include <optional>
#include <string>
#include <vector>

namespace simxr {

enum class Hand { Left = 0, Right = 1 };
enum class Button { A = 0, B = 1 };  // lower and upper face button (X/Y on a Touch left hand)
// PositionOnly and OrientationOnly: xrLocateSpace gives only that half of
// the pose as valid, and a wrong value in the other half.
enum class Tracking { Ok, Lost, Inactive, PositionOnly, OrientationOnly };
enum class Device { None, Touch, Index };
enum class SessionCue { Unfocus, Focus, Hide, Stop, Exit, Lose };
enum class EventCue { EventsLost, SpaceChange, ProfileChanged, InstanceLoss, Unhandled, SessionState };
enum class FaultMode { Once, From, Always };

constexpr int kHandCount = 2;
constexpr int kButtonCount = 2;

struct HeadsetShape {
  uint32_t eyeWidth = kDefaultEyeWidth;
  uint32_t eyeHeight = kDefaultEyeHeight;
  uint32_t rightEyeWidth = kDefaultEyeWidth;
  uint32_t maxWidth = 2048;
  uint32_t maxHeight = 2048;
  uint32_t recommendedSamples = 1;
  uint32_t maxSamples = 4;
  uint32_t imageCount = 3;
  std::vector<int64_t> formats;  // VkFormat values, in the runtime's order of preference
  bool stage = true;
  double refreshHz = 90.0;
  // Views that xrEnumerateViewConfigurationViews reports for PRIMARY_STEREO:
  // its first call reports viewCount, every later call laterViewCount.
  uint32_t viewCount = 2;
  uint32_t laterViewCount = 2;
  std::string runtimeName;
  std::string systemName;
  // The space-separated lists of XR_KHR_vulkan_enable.
  std::string vulkanInstanceExtensions;
  std::string vulkanDeviceExtensions;
};

struct ButtonChange {
  uint64_t frame;
  Button button;
  bool down;
};

struct Motion {
  uint64_t frame;
  XrVector3f delta;
  uint64_t rampFrames;  // 0: a step
};

struct TrackingChange {
  uint64_t frame;
  Tracking tracking;
};

struct HandScript {
  XrPosef rest;
  double jitterMillimetres = 0.2;
  double jitterDegrees = 0.05;
  std::vector<ButtonChange> buttons;
  std::vector<Motion> motions;
  std::vector<TrackingChange> tracking;
};

struct TimedSessionCue {
  uint64_t frame;
  SessionCue cue;
};

struct TimedEventCue {
  uint64_t frame;
  EventCue cue;
  uint32_t count = 0;       // lost event count for EventsLost
  uint32_t repeat = 1;      // events queued at once (a burst)
  uint32_t stateValue = 0;  // the state number of a SessionState event
};

struct TimedDevice {
  uint64_t frame;
  Device device;
};

struct NoRenderSpan {
  uint64_t firstFrame;
  uint64_t count;
};

struct Fault {
  std::string function;
  XrResult result;
  FaultMode mode;
  uint64_t frame;  // first frame it applies to (Once, From)
  bool spent = false;
};

// An xrAcquireSwapchainImage that reports the image count as its index.
struct ImageIndexFault {
  uint64_t frame;  // its first call in this frame or later
  bool spent = false;
};

struct Scenario {
  uint64_t seed = 1;
  HeadsetShape headset;
  Device initialDevice = Device::Touch;
  uint64_t focusFrame = 1;
  HandScript hands[kHandCount];
  std::vector<TimedSessionCue> sessionCues;
  std::vector<TimedEventCue> eventCues;
  std::vector<TimedDevice> deviceChanges;
  std::vector<NoRenderSpan> noRender;
  std::vector<Fault> faults;
  std::vector<ImageIndexFault> imageIndexFaults;
  uint32_t eventQueueCapacity = 64;  // events the queue holds before it drops some
  // The light-sensor observer (sensor_wav.h): the handed-out controller pose
  // lags the scripted one by this long, and the panel lights each frame for
  // the persistence.
  double trackingLatencyMs = 0.0;
  double persistenceMs = 2.0;
  // A runtime that reports an injected XR_SESSION_NOT_FOCUSED from
  // xrSyncActions but goes on updating the inputs, as a focused sync would:
  // only the app's own reading of the result keeps such a sync's changes
  // from counting as presses.
  bool unfocusedSyncKeepsInput = false;
};

// Functions called before any instance exists: their faults can only be 'always'.
bool calledBeforeInstance(const std::string& function);

Scenario defaultScenario();

struct ParseOutcome {
  std::optional<Scenario> scenario;
  int errorLine = 0;
  std::string error;
};

ParseOutcome parseScenario(std::istream& in);

bool buttonDown(const Scenario& s, Hand hand, Button button, uint64_t frame);
Tracking trackingAt(const Scenario& s, Hand hand, uint64_t frame);
bool renderWanted(const Scenario& s, uint64_t frame);
Device deviceAt(const Scenario& s, uint64_t frame);
// Grip pose in stage coordinates at a (possibly fractional) frame position.
// Deterministic: the same frame position always gives the same pose.
XrPosef gripPoseAt(const Scenario& s, Hand hand, double frame);
// The scripted grip position without jitter: where the hand physically is.
XrVector3f scriptedPosition(const Scenario& s, Hand hand, double frame);

}  // namespace simxr
