// What the trace layer remembers about the app's instance, session,
// swapchains, actions and frames. One lock guards it all; no call into the
// next layer is made while it is held.
#pragma once

#include "next_functions.h"
#include "pixel_reader.h"
#include "trace_rows.h"

#include <chrono>
#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

using LayerClock = std::chrono::steady_clock;

struct SwapchainRecord {
  XrSession session;
  int64_t format;
  uint32_t width, height, arraySize, sampleCount;
  bool copyable;  // a colour swapchain whose images allow transfer-source use
  std::vector<VkImage> images;
  std::deque<uint32_t> acquired;  // in acquire order; released first in, first out
  std::optional<uint32_t> lastReleased;
};

struct WaitedFrame {
  uint64_t number;
  XrTime displayTime;
  bool shouldRender;
  LayerClock::time_point waitReturned;
};

struct LocatedViews {
  XrTime displayTime;
  XrSpace space;
  std::vector<XrView> views;
};

struct GripLocation {
  XrTime time;
  XrVector3f position;
};

struct SessionRecord {
  bool vulkan = false;
  PixelReader reader = {};
  TraceFile trace = {};
  uint64_t framesWaited = 0;
  uint64_t begunFrame = 0;  // 0: no frame begun
  std::deque<WaitedFrame> waited;
  std::deque<LocatedViews> views;
  std::deque<GripLocation> rightGrip;
  ButtonReads reads = {};  // of the latest waited frame
};

struct SpaceRecord {
  XrSession session;
  XrAction action;
  XrPath subactionPath;
  bool identityPose;
};

struct LayerState {
  std::mutex lock;
  XrInstance instance = XR_NULL_HANDLE;
  NextFunctions next = {};
  bool latePose = false;  // test-only: the right grip from the previous display time
  std::map<XrPath, std::string> paths;
  std::map<XrAction, std::set<XrPath>> bindings;  // every suggested binding of an action
  std::map<XrSession, SessionRecord> sessions;
  std::map<XrSwapchain, SwapchainRecord> swapchains;
  std::map<XrSpace, SpaceRecord> actionSpaces;
};

// The process's one state: the OpenXR loader holds one instance at a time.
LayerState& layerState();

// Null when the session is not known to the layer.
SessionRecord* sessionRecord(LayerState& state, XrSession session);
const WaitedFrame* waitedFrame(const SessionRecord& session, uint64_t number);

// Writes the rows whose colours have arrived (with wait: every row).
void flushTraceRows(SessionRecord& session, bool wait);
// Flushes, then destroys the session's Vulkan objects and closes its trace.
void forgetSession(LayerState& state, XrSession session);

// Writes a note to standard error, each text once per process.
void noteOnce(const std::string& text);

// A copy of the next layer's entry points, taken under the lock.
NextFunctions nextFunctions();

// The swapchain's images can be copied from and hold 8-bit RGBA or BGRA.
bool swapchainReadable(const SwapchainRecord& swapchain, bool& swapRedBlue);
