// The runtime's objects behind OpenXR handles, and the handle registry.
// Every API call runs under one global lock (see entry.cpp), so these
// records need no locking of their own.
#pragma once

#include "profiles.h"
#include "scenario.h"
#include "xr_headers.h"

#include <array>
#include <cstdint>
#include <cstdio>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace simxr {

enum class ObjectKind { Instance, Session, Space, ActionSet, Action, Swapchain };

struct Object {
  explicit Object(ObjectKind k) : kind(k) {}
  virtual ~Object() = default;
  ObjectKind kind;
  uint64_t handle = 0;
  uint64_t parent = 0;
};

struct Action;

struct SuggestedBinding {
  std::shared_ptr<Action> action;
  XrPath path;
  BindingTarget target;
};

struct QueuedEvent {
  XrEventDataBuffer data;
  uint64_t session = 0;                // session the event refers to, 0 for none
  std::optional<XrSessionState> state;  // session state that takes effect on delivery
  bool overflow = false;               // an XrEventDataEventsLost standing for dropped events
};

struct Instance : Object {
  static constexpr ObjectKind kKind = ObjectKind::Instance;
  Instance() : Object(kKind) {}
  Scenario scenario;
  bool vulkanEnable = false;
  bool convertTimespec = false;
  uint32_t viewEnumerations = 0;  // calls of xrEnumerateViewConfigurationViews so far
  bool graphicsRequirementsQueried = false;
  std::vector<std::string> pathStrings;  // XrPath n names pathStrings[n - 1]
  std::unordered_map<std::string, XrPath> pathIds;
  std::deque<QueuedEvent> events;
  std::size_t overflowMarkers = 0;  // queued events that stand for dropped ones
  std::map<ProfileId, std::vector<SuggestedBinding>> suggestions;
  std::map<XrPath, ProfileId> suggestedProfilePaths;
  bool anySessionAttached = false;
  uint64_t session = 0;
};

struct Action : Object {
  static constexpr ObjectKind kKind = ObjectKind::Action;
  Action() : Object(kKind) {}
  std::string name;
  std::string localizedName;
  XrActionType type = XR_ACTION_TYPE_BOOLEAN_INPUT;
  std::vector<XrPath> subactionPaths;
  uint64_t actionSet = 0;
};

struct ActionSet : Object {
  static constexpr ObjectKind kKind = ObjectKind::ActionSet;
  ActionSet() : Object(kKind) {}
  std::string name;
  std::string localizedName;
  uint32_t priority = 0;
  std::vector<std::shared_ptr<Action>> actions;
  bool attached = false;
};

struct ActionValue {
  bool active = false;
  float value = 0.0f;
  XrVector2f vector{0.0f, 0.0f};
  bool changed = false;
  XrTime lastChange = 0;
};

// Index 0 left hand, 1 right hand, 2 both (no subaction path).
using ActionValues = std::array<ActionValue, 3>;
constexpr int kAnyHand = 2;

struct SwapchainImage {
  VkImage image = VK_NULL_HANDLE;
  VkDeviceMemory memory = VK_NULL_HANDLE;
  bool laidOut = false;  // moved from UNDEFINED to the layout OpenXR promises
};

struct Swapchain : Object {
  static constexpr ObjectKind kKind = ObjectKind::Swapchain;
  Swapchain() : Object(kKind) {}
  uint64_t session = 0;
  XrSwapchainCreateInfo info{};
  VkFormat format = VK_FORMAT_UNDEFINED;
  bool depth = false;
  std::vector<SwapchainImage> images;
  std::deque<uint32_t> acquired;  // acquired and not yet released, oldest first
  bool oldestWaited = false;
  uint32_t nextAcquire = 0;
  bool everAcquired = false;
  std::optional<uint32_t> lastReleased;
};

struct Space : Object {
  static constexpr ObjectKind kKind = ObjectKind::Space;
  Space() : Object(kKind) {}
  uint64_t session = 0;
  bool isAction = false;
  XrReferenceSpaceType referenceType = XR_REFERENCE_SPACE_TYPE_STAGE;
  std::shared_ptr<Action> action;
  XrPath subactionPath = XR_NULL_PATH;
  XrPosef offset{};
};

struct FrameRecord {
  uint64_t number = 0;
  XrTime displayTime = 0;
  bool shouldRender = false;
  XrTime waitReturned = 0;  // runtime clock when xrWaitFrame returned
  bool rightGripLocated = false;
};

struct ActiveSet {
  uint64_t actionSet;
  XrPath subactionPath;
};

struct Session : Object {
  static constexpr ObjectKind kKind = ObjectKind::Session;
  Session() : Object(kKind) {}
  uint64_t instance = 0;
  XrGraphicsBindingVulkanKHR binding{};
  VkQueue queue = VK_NULL_HANDLE;
  VkCommandPool commandPool = VK_NULL_HANDLE;

  XrSessionState state = XR_SESSION_STATE_UNKNOWN;        // as delivered to the app
  XrSessionState queuedState = XR_SESSION_STATE_UNKNOWN;  // after every queued event
  bool running = false;
  bool exitAfterEnd = false;
  bool lossPending = false;
  int startStage = 0;  // 0 before the first frame since xrBeginSession, 1 visible, 2 focused
  XrViewConfigurationType viewConfiguration = XR_VIEW_CONFIGURATION_TYPE_PRIMARY_STEREO;

  uint64_t framesWaited = 0;
  bool waitedNotBegun = false;
  bool frameBegun = false;
  uint64_t begunFrame = 0;
  uint64_t lastSlot = 0;
  XrTime epoch = 0;
  std::deque<FrameRecord> frames;  // recent frames, oldest first

  Device device = Device::None;
  std::optional<ProfileId> profile;
  std::vector<std::shared_ptr<ActionSet>> attachedSets;
  std::vector<ActiveSet> activeSets;  // as of the last xrSyncActions
  std::map<uint64_t, ActionValues> actionValues;

  std::FILE* trace = nullptr;
};

struct Runtime {
  uint64_t nextHandle = 0x5100;
  std::unordered_map<uint64_t, std::shared_ptr<Object>> objects;
  uint64_t newestInstance = 0;
};

Runtime& runtime();

template <class H>
uint64_t idOf(H handle) {
  return static_cast<uint64_t>(reinterpret_cast<uintptr_t>(handle));
}

template <class H>
H handleOf(uint64_t id) {
  return reinterpret_cast<H>(static_cast<uintptr_t>(id));
}

template <class T>
T* find(uint64_t id) {
  auto it = runtime().objects.find(id);
  if (it == runtime().objects.end() || it->second->kind != T::kKind) return nullptr;
  return static_cast<T*>(it->second.get());
}

template <class T>
std::shared_ptr<T> findShared(uint64_t id) {
  auto it = runtime().objects.find(id);
  if (it == runtime().objects.end() || it->second->kind != T::kKind) return nullptr;
  return std::static_pointer_cast<T>(it->second);
}

uint64_t registerObject(std::shared_ptr<Object> object, uint64_t parent);
// Removes the object and everything created from it, releasing what each holds.
void destroyObject(uint64_t id);

Instance* instanceOf(const Session& s);
Session* sessionOf(uint64_t id);

}  // namespace simxr
