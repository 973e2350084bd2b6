// Session lifecycle, the session state machine driven by the scenario,
// and the frame loop (xrWaitFrame, xrBeginFrame, xrEndFrame).
#include "api.h"
#include "entry_lock.h"
#include "internal.h"
#include "util.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace simxr {

namespace {

constexpr const char* kUnpacedVariable = "SIMXR_UNPACED";
// Limits the history that xrEndFrame searches and framePosition interpolates over, about 45
// seconds at 90 Hz. Times older than the oldest kept record are extrapolated back from that
// record.
constexpr std::size_t kFrameHistory = 4096;
// How long xrWaitFrame gives another thread to call xrBeginFrame before it reports a call order
// error.
constexpr auto kConcurrentBeginWait = std::chrono::seconds(1);
// One hour in nanoseconds, counted from the display time of the cue's frame.
constexpr XrTime kInstanceLossDelay = 3600ll * 1000000000ll;

constexpr const char* kWaitTimesVariable = "SIMXR_WAIT_TIMES";

// For benchmarks of the whole frame period: a line "frame,ns" per return of
// xrWaitFrame, on the runtime clock, written through at once (a benchmark
// ends the app with a signal).
void noteWaitReturn(uint64_t frame, XrTime at) {
  // The initialiser runs once, on the first call, so later changes to the variable have no effect.
  // The file is truncated on opening. With the variable unset or empty, or when the file cannot be
  // opened, the pointer stays null and the function does nothing.
  static std::FILE* const file = [] {
    const char* path = std::getenv(kWaitTimesVariable);
    return path && *path ? std::fopen(path, "w") : nullptr;
  }();
  if (!file) return;
  std::fprintf(file, "%llu,%lld\n", static_cast<unsigned long long>(frame), static_cast<long long>(at));
  std::fflush(file);
}

// Unset, empty and "0" mean paced; any other text, even "false", turns pacing off. The variable is
// read again on each call.
bool unpaced() {
  const char* v = std::getenv(kUnpacedVariable);
  return v && *v && std::string(v) != "0";
}

// Walk the state machine down to SYNCHRONIZED, or on to STOPPING.
void stepDown(Session& s, bool toStopping) {
  // Each pass queues one step and then reads queuedState again, so the app is told of every state
  // on the way. From FOCUSED with toStopping set, it queues VISIBLE, SYNCHRONIZED and STOPPING.
  // The loop ends only because queueSessionState moves queuedState on.
  for (;;) {
    switch (s.queuedState) {
      case XR_SESSION_STATE_FOCUSED:
        queueSessionState(s, XR_SESSION_STATE_VISIBLE);
        break;
      case XR_SESSION_STATE_VISIBLE:
        queueSessionState(s, XR_SESSION_STATE_SYNCHRONIZED);
        break;
      case XR_SESSION_STATE_READY:
        // READY while running means that xrBeginSession has been called but the first frame has
        // not yet raised the state. Such a session passes through SYNCHRONIZED, the one state from
        // which this function goes on to STOPPING. Without a running session there is nothing to
        // walk down.
        if (!s.running) return;
        queueSessionState(s, XR_SESSION_STATE_SYNCHRONIZED);
        break;
      case XR_SESSION_STATE_SYNCHRONIZED:
        if (toStopping) queueSessionState(s, XR_SESSION_STATE_STOPPING);
        return;
      default:
        return;
    }
  }
}

// The second test reads queuedState after the first may have changed it, so one call can queue
// both VISIBLE and FOCUSED. States other than SYNCHRONIZED and VISIBLE are left alone.
void stepUp(Session& s, XrSessionState target) {
  if (s.queuedState == XR_SESSION_STATE_SYNCHRONIZED) queueSessionState(s, XR_SESSION_STATE_VISIBLE);
  if (target == XR_SESSION_STATE_FOCUSED && s.queuedState == XR_SESSION_STATE_VISIBLE)
    queueSessionState(s, XR_SESSION_STATE_FOCUSED);
}

void applySessionCue(Session& s, SessionCue cue) {
  // Every cue except Lose needs a live session, so a cue that comes after STOPPING is queued
  // cannot pull the session back up or queue STOPPING twice.
  const bool live = s.running && s.queuedState != XR_SESSION_STATE_STOPPING && !s.lossPending;
  switch (cue) {
    case SessionCue::Unfocus:
      if (live && s.queuedState == XR_SESSION_STATE_FOCUSED) queueSessionState(s, XR_SESSION_STATE_VISIBLE);
      break;
    case SessionCue::Focus:
      if (live) stepUp(s, XR_SESSION_STATE_FOCUSED);
      break;
    case SessionCue::Hide:
      if (live) stepDown(s, false);
      break;
    case SessionCue::Stop:
    case SessionCue::Exit:
      if (live) {
        // The flag is only ever raised here, so a plain Stop does not withdraw an exit already
        // asked for. xrEndSession reads it to choose between EXITING and READY.
        s.exitAfterEnd = s.exitAfterEnd || cue == SessionCue::Exit;
        stepDown(s, true);
      }
      break;
    case SessionCue::Lose:
      // Loss does not depend on live, so it also reaches a session that is already stopping. The
      // flag makes a second Lose cue do nothing, and frameSession refuses later frame calls
      // because of it.
      if (!s.lossPending) {
        s.lossPending = true;
        queueSessionState(s, XR_SESSION_STATE_LOSS_PENDING);
      }
      break;
  }
}

// Builds one event for the cue and queues it. Events about the session are queued with the
// session's handle, those about the whole instance with 0.
void queueCuedEvent(Session& s, Instance& inst, const TimedEventCue& cue, XrTime displayTime) {
  const XrSession handle = handleOf<XrSession>(s.handle);
  switch (cue.cue) {
    case EventCue::EventsLost: {
      XrEventDataEventsLost e{};
      e.type = XR_TYPE_EVENT_DATA_EVENTS_LOST;
      e.lostEventCount = cue.count;
      queueEvent(inst, e, 0, std::nullopt);
      break;
    }
    case EventCue::SpaceChange: {
      XrEventDataReferenceSpaceChangePending e{};
      e.type = XR_TYPE_EVENT_DATA_REFERENCE_SPACE_CHANGE_PENDING;
      e.session = handle;
      e.referenceSpaceType =
          inst.scenario.headset.stage ? XR_REFERENCE_SPACE_TYPE_STAGE : XR_REFERENCE_SPACE_TYPE_LOCAL;
      e.changeTime = displayTime;
      // With poseValid false the app must not use the pose; the identity merely fills the field
      // with a proper unit quaternion.
      e.poseValid = XR_FALSE;
      e.poseInPreviousSpace = XrPosef{{0.0f, 0.0f, 0.0f, 1.0f}, {0.0f, 0.0f, 0.0f}};
      queueEvent(inst, e, s.handle, std::nullopt);
      break;
    }
    case EventCue::ProfileChanged: {
      XrEventDataInteractionProfileChanged e{};
      e.type = XR_TYPE_EVENT_DATA_INTERACTION_PROFILE_CHANGED;
      e.session = handle;
      queueEvent(inst, e, s.handle, std::nullopt);
      break;
    }
    case EventCue::InstanceLoss: {
      XrEventDataInstanceLossPending e{};
      e.type = XR_TYPE_EVENT_DATA_INSTANCE_LOSS_PENDING;
      e.lossTime = displayTime + kInstanceLossDelay;
      queueEvent(inst, e, 0, std::nullopt);
      break;
    }
    case EventCue::Unhandled: {
      // Deliberately an event of an extension the app did not enable.
      XrEventDataVisibilityMaskChangedKHR e{};
      e.type = XR_TYPE_EVENT_DATA_VISIBILITY_MASK_CHANGED_KHR;
      e.session = handle;
      e.viewConfigurationType = XR_VIEW_CONFIGURATION_TYPE_PRIMARY_STEREO;
      e.viewIndex = 0;
      queueEvent(inst, e, s.handle, std::nullopt);
      break;
    }
    case EventCue::SessionState: {
      // Deliberately any number, valid or not; the session's own state stays as it is.
      XrEventDataSessionStateChanged e{};
      e.type = XR_TYPE_EVENT_DATA_SESSION_STATE_CHANGED;
      e.session = handle;
      e.state = static_cast<XrSessionState>(cue.stateValue);
      e.time = nowTime();
      queueEvent(inst, e, s.handle, std::nullopt);
      break;
    }
  }
}

// Called once per xrWaitFrame, before shouldRender is worked out, so a state cue already affects
// the frame it names. Start-up steps come first, so session cues for the same frame act on the
// state those steps leave behind.
void applyFrameCues(Session& s, Instance& inst, uint64_t frame, XrTime displayTime) {
  const Scenario& sc = inst.scenario;
  // The first frame after xrBeginSession queues both states at once. xrBeginSession sets
  // startStage back to 0, so a session that is ended and begun again goes through this again.
  if (s.startStage == 0 && s.running) {
    queueSessionState(s, XR_SESSION_STATE_SYNCHRONIZED);
    queueSessionState(s, XR_SESSION_STATE_VISIBLE);
    s.startStage = 1;
  }
  // The test is "at or after", so focus still arrives if the session was hidden on focusFrame and
  // becomes visible later. With focusFrame 1, the first frame queues SYNCHRONIZED, VISIBLE and
  // FOCUSED together.
  if (s.startStage == 1 && frame >= sc.focusFrame && s.queuedState == XR_SESSION_STATE_VISIBLE) {
    queueSessionState(s, XR_SESSION_STATE_FOCUSED);
    s.startStage = 2;
  }
  // Frame numbers rise by one per wait, so an exact match fires each cue once. Cues for the same
  // frame run in the order of the list.
  for (const TimedSessionCue& c : sc.sessionCues)
    if (c.frame == frame) applySessionCue(s, c.cue);
  for (const TimedEventCue& c : sc.eventCues)
    if (c.frame == frame)
      for (uint32_t i = 0; i < c.repeat; ++i) queueCuedEvent(s, inst, c, displayTime);
  // A device stays in use until the next change. If several changes name one frame, the last in
  // the list wins.
  for (const TimedDevice& c : sc.deviceChanges) {
    if (c.frame == frame) {
      s.device = c.device;
      refreshInteractionProfile(s);
    }
  }
}

// Common gate of the three frame calls. Loss is tested before running, so a lost session reports
// XR_ERROR_SESSION_LOST whether or not it was running.
XrResult frameSession(XrSession handle, Session*& s) {
  SIMXR_TRY(lookupSession(handle, s));
  SIMXR_REQUIRE(!s->lossPending, XR_ERROR_SESSION_LOST);
  SIMXR_REQUIRE(s->running, XR_ERROR_SESSION_NOT_RUNNING);
  return XR_SUCCESS;
}

// The result points into the caller's vector, so that vector must outlive it and must not be
// resized. Null means that the family index or the queue index is out of range.
const VkQueueFamilyProperties* familyOf(const XrGraphicsBindingVulkanKHR& b,
                                        std::vector<VkQueueFamilyProperties>& families) {
  uint32_t count = 0;
  vkGetPhysicalDeviceQueueFamilyProperties(b.physicalDevice, &count, nullptr);
  families.resize(count);
  vkGetPhysicalDeviceQueueFamilyProperties(b.physicalDevice, &count, families.data());
  if (b.queueFamilyIndex >= count || b.queueIndex >= families[b.queueFamilyIndex].queueCount) return nullptr;
  return &families[b.queueFamilyIndex];
}

}  // namespace

// Rounded to whole nanoseconds: 90 Hz gives 11111111.
int64_t framePeriod(const Instance& instance) {
  return static_cast<int64_t>(std::llround(1e9 / instance.scenario.headset.refreshHz));
}

// Turns a time into a fractional frame number, which scripted poses are sampled at. Past the
// newest record it runs on at the nominal period: if frame 10 is the newest, a time 1.5 periods
// after its display time gives 11.5. With no frames yet the result is 0.
double framePosition(const Session& s, XrTime time) {
  if (s.frames.empty()) return 0.0;
  const Instance* inst = instanceOf(s);
  const double period = inst ? static_cast<double>(framePeriod(*inst)) : 1e9 / 90.0;
  const FrameRecord& last = s.frames.back();
  if (time >= last.displayTime)
    return static_cast<double>(last.number) + static_cast<double>(time - last.displayTime) / period;
  const FrameRecord& first = s.frames.front();
  // Before the oldest record the position runs backwards at the nominal period and stops at 0:
  // three periods before frame 1 would be -2 and becomes 0.
  if (time <= first.displayTime) {
    const double f = static_cast<double>(first.number) - static_cast<double>(first.displayTime - time) / period;
    return f < 0.0 ? 0.0 : f;
  }
  // Between two records the share comes from their real display times, because a late app skips
  // periods. If frames 7 and 8 lie two periods apart, a time one period after frame 7 gives 7.5,
  // not 8.
  for (std::size_t i = s.frames.size() - 1; i > 0; --i) {
    const FrameRecord& a = s.frames[i - 1];
    const FrameRecord& b = s.frames[i];
    if (time >= a.displayTime) {
      const double share = static_cast<double>(time - a.displayTime) / static_cast<double>(b.displayTime - a.displayTime);
      return static_cast<double>(a.number) + share * static_cast<double>(b.number - a.number);
    }
  }
  return static_cast<double>(first.number);
}

// Reads queuedState, the latest state queued, and not state, which xrBeginSession and xrEndSession
// test.
bool sessionFocused(const Session& s) { return s.queuedState == XR_SESSION_STATE_FOCUSED && !s.lossPending; }

namespace api {

XrResult xrCreateSession(XrInstance instance, const XrSessionCreateInfo* info, XrSession* session) {
  Instance* inst;
  SIMXR_TRY(lookupInstance(instance, inst));
  SIMXR_REQUIRE(typed(info, XR_TYPE_SESSION_CREATE_INFO) && session, XR_ERROR_VALIDATION_FAILURE);
  SIMXR_REQUIRE(info->createFlags == 0, XR_ERROR_VALIDATION_FAILURE);
  SIMXR_REQUIRE(isSystem(info->systemId), XR_ERROR_SYSTEM_INVALID);
  const XrGraphicsBindingVulkanKHR* binding = nullptr;
  // The binding may sit anywhere in the next chain, and other structures are passed over. If there
  // are several bindings, the last one is used.
  for (auto* p = static_cast<const XrBaseInStructure*>(info->next); p; p = p->next)
    if (p->type == XR_TYPE_GRAPHICS_BINDING_VULKAN_KHR) binding = reinterpret_cast<const XrGraphicsBindingVulkanKHR*>(p);
  SIMXR_REQUIRE(binding != nullptr, XR_ERROR_GRAPHICS_DEVICE_INVALID);
  SIMXR_REQUIRE(inst->vulkanEnable, XR_ERROR_VALIDATION_FAILURE);
  SIMXR_REQUIRE(inst->graphicsRequirementsQueried, XR_ERROR_GRAPHICS_REQUIREMENTS_CALL_MISSING);
  SIMXR_REQUIRE(binding->instance != VK_NULL_HANDLE && binding->physicalDevice != VK_NULL_HANDLE &&
                    binding->device != VK_NULL_HANDLE,
                XR_ERROR_GRAPHICS_DEVICE_INVALID);
  SIMXR_REQUIRE(inst->session == 0, XR_ERROR_LIMIT_REACHED);
  std::vector<VkQueueFamilyProperties> families;
  const VkQueueFamilyProperties* family = familyOf(*binding, families);
  SIMXR_REQUIRE(family != nullptr && (family->queueFlags & VK_QUEUE_GRAPHICS_BIT), XR_ERROR_GRAPHICS_DEVICE_INVALID);

  auto made = std::make_shared<Session>();
  made->instance = inst->handle;
  made->binding = *binding;
  // The copy is kept in the session after this call, while the app's chain need only live as long
  // as the call, so the pointer is dropped.
  made->binding.next = nullptr;
  vkGetDeviceQueue(binding->device, binding->queueFamilyIndex, binding->queueIndex, &made->queue);
  VkCommandPoolCreateInfo poolInfo{};
  poolInfo.sType = VK_STRUCTURE_TYPE_COMMAND_POOL_CREATE_INFO;
  poolInfo.flags = VK_COMMAND_POOL_CREATE_RESET_COMMAND_BUFFER_BIT;
  poolInfo.queueFamilyIndex = binding->queueFamilyIndex;
  SIMXR_REQUIRE(vkCreateCommandPool(binding->device, &poolInfo, nullptr, &made->commandPool) == VK_SUCCESS,
                XR_ERROR_RUNTIME_FAILURE);
  made->device = inst->scenario.initialDevice;
  const uint64_t id = registerObject(made, inst->handle);
  // Set only after every check and the command pool have succeeded. A failed attempt therefore
  // does not use up the single session an instance may have, and the app can try again.
  inst->session = id;
  queueSessionState(*made, XR_SESSION_STATE_IDLE);
  queueSessionState(*made, XR_SESSION_STATE_READY);
  openTrace(*made);
  *session = handleOf<XrSession>(id);
  return XR_SUCCESS;
}

XrResult xrDestroySession(XrSession session) {
  Session* s;
  SIMXR_TRY(lookupSession(session, s));
  destroyObject(s->handle);
  return XR_SUCCESS;
}

XrResult xrBeginSession(XrSession session, const XrSessionBeginInfo* beginInfo) {
  Session* s;
  SIMXR_TRY(lookupSession(session, s));
  SIMXR_REQUIRE(typed(beginInfo, XR_TYPE_SESSION_BEGIN_INFO), XR_ERROR_VALIDATION_FAILURE);
  SIMXR_REQUIRE(!s->lossPending, XR_ERROR_SESSION_LOST);
  SIMXR_REQUIRE(beginInfo->primaryViewConfigurationType == XR_VIEW_CONFIGURATION_TYPE_PRIMARY_STEREO,
                XR_ERROR_VIEW_CONFIGURATION_TYPE_UNSUPPORTED);
  SIMXR_REQUIRE(!s->running, XR_ERROR_SESSION_RUNNING);
  SIMXR_REQUIRE(s->state == XR_SESSION_STATE_READY, XR_ERROR_SESSION_NOT_READY);
  s->running = true;
  // Makes the next xrWaitFrame queue SYNCHRONIZED and VISIBLE. The frame count and the epoch are
  // not reset, so scripted frame numbers run on across a restart.
  s->startStage = 0;
  s->viewConfiguration = beginInfo->primaryViewConfigurationType;
  return XR_SUCCESS;
}

XrResult xrEndSession(XrSession session) {
  Session* s;
  SIMXR_TRY(lookupSession(session, s));
  SIMXR_REQUIRE(!s->lossPending, XR_ERROR_SESSION_LOST);
  SIMXR_REQUIRE(s->running, XR_ERROR_SESSION_NOT_RUNNING);
  SIMXR_REQUIRE(s->state == XR_SESSION_STATE_STOPPING, XR_ERROR_SESSION_NOT_STOPPING);
  s->running = false;
  // Without clearing these two, a session begun again would have its first xrWaitFrame held up by
  // the old frame, or its first xrBeginFrame report a discarded one.
  s->waitedNotBegun = false;
  s->frameBegun = false;
  queueSessionState(*s, XR_SESSION_STATE_IDLE);
  // After a plain stop the app is offered READY and may begin again; after an exit request it gets
  // EXITING.
  queueSessionState(*s, s->exitAfterEnd ? XR_SESSION_STATE_EXITING : XR_SESSION_STATE_READY);
  return XR_SUCCESS;
}

XrResult xrRequestExitSession(XrSession session) {
  Session* s;
  SIMXR_TRY(lookupSession(session, s));
  SIMXR_REQUIRE(!s->lossPending, XR_ERROR_SESSION_LOST);
  SIMXR_REQUIRE(s->running, XR_ERROR_SESSION_NOT_RUNNING);
  // This only starts the way down. The app must still call xrEndSession once it has reached
  // STOPPING, and that call then queues EXITING.
  s->exitAfterEnd = true;
  stepDown(*s, true);
  return XR_SUCCESS;
}

XrResult xrWaitFrame(XrSession session, const XrFrameWaitInfo* frameWaitInfo, XrFrameState* frameState) {
  Session* s;
  SIMXR_TRY(frameSession(session, s));
  SIMXR_REQUIRE(frameWaitInfo == nullptr || typed(frameWaitInfo, XR_TYPE_FRAME_WAIT_INFO),
                XR_ERROR_VALIDATION_FAILURE);
  SIMXR_REQUIRE(typed(frameState, XR_TYPE_FRAME_STATE), XR_ERROR_VALIDATION_FAILURE);
  if (s->waitedNotBegun) {
    // Another thread may still begin the previous frame; a lone thread never will.
    const uint64_t id = s->handle;
    // The wait gives up the entry lock, so another thread can get into xrBeginFrame. The session
    // may be destroyed meanwhile, so the condition looks it up by id each time instead of using s.
    frameBegun().wait_for(currentLock(), kConcurrentBeginWait, [&] {
      Session* again = sessionOf(id);
      return !again || !again->waitedNotBegun;
    });
    // Looked up and checked again, because the session may have gone, ended or been lost while the
    // lock was free.
    SIMXR_TRY(frameSession(session, s));
    if (s->waitedNotBegun) {
      std::fprintf(stderr, "simxr: xrWaitFrame called again before xrBeginFrame of frame %llu\n",
                   static_cast<unsigned long long>(s->framesWaited));
      return XR_ERROR_CALL_ORDER_INVALID;
    }
  }
  Instance* inst = instanceOf(*s);
  SIMXR_REQUIRE(inst != nullptr, XR_ERROR_HANDLE_INVALID);
  const int64_t period = framePeriod(*inst);
  const XrTime now = nowTime();
  // The first wait fixes the zero of the slot grid; all display times are whole periods after it.
  if (s->epoch == 0) s->epoch = now;
  // Slots count display periods, frames count calls. Unpaced, each call takes the next slot
  // without sleeping, so display times can run ahead of the clock.
  uint64_t slot = s->lastSlot + 1;
  XrTime wake = 0;
  if (!unpaced()) {
    // The frame is displayed one period after the app is woken for it.
    const uint64_t earliest = static_cast<uint64_t>((now - s->epoch + period - 1) / period) + 1;
    // A late app skips the slots it missed. If it calls 2.5 periods after the epoch, earliest is 3
    // + 1 = 4: it wakes at period 3 for display at period 4, even if its last slot was 2.
    slot = std::max(slot, earliest);
    wake = s->epoch + static_cast<XrTime>(slot - 1) * period;
  }
  const uint64_t frame = s->framesWaited + 1;
  const XrTime displayTime = s->epoch + static_cast<XrTime>(slot) * period;
  // All session state is written before the sleep below releases the lock, so another thread
  // entering meanwhile sees this frame as already waited for.
  s->lastSlot = slot;
  s->framesWaited = frame;
  s->waitedNotBegun = true;
  applyFrameCues(*s, *inst, frame, displayTime);
  FrameRecord record;
  record.number = frame;
  record.displayTime = displayTime;
  record.shouldRender = (s->queuedState == XR_SESSION_STATE_VISIBLE || s->queuedState == XR_SESSION_STATE_FOCUSED) &&
                        renderWanted(inst->scenario, frame);
  // Kept in a local, as s may change during the sleep. A Lose cue on this frame makes this call
  // return the success code XR_SESSION_LOSS_PENDING; later frame calls fail with
  // XR_ERROR_SESSION_LOST.
  const bool lossPending = s->lossPending;
  if (wake > now) {
    const uint64_t id = s->handle;
    sleepUnlocked(wake);
    // The old pointer may be stale after the unlocked sleep, so the session is fetched again by
    // id.
    s = sessionOf(id);
    SIMXR_REQUIRE(s != nullptr, XR_ERROR_HANDLE_INVALID);
  }
  record.waitReturned = nowTime();
  noteWaitReturn(frame, record.waitReturned);
  s->frames.push_back(record);
  if (s->frames.size() > kFrameHistory) s->frames.pop_front();
  frameState->predictedDisplayTime = displayTime;
  frameState->predictedDisplayPeriod = period;
  frameState->shouldRender = record.shouldRender ? XR_TRUE : XR_FALSE;
  return lossPending ? XR_SESSION_LOSS_PENDING : XR_SUCCESS;
}

XrResult xrBeginFrame(XrSession session, const XrFrameBeginInfo* frameBeginInfo) {
  Session* s;
  SIMXR_TRY(frameSession(session, s));
  SIMXR_REQUIRE(frameBeginInfo == nullptr || typed(frameBeginInfo, XR_TYPE_FRAME_BEGIN_INFO),
                XR_ERROR_VALIDATION_FAILURE);
  SIMXR_REQUIRE(s->waitedNotBegun, XR_ERROR_CALL_ORDER_INVALID);
  // A frame that was begun but not ended is replaced by the new one. XR_FRAME_DISCARDED is a
  // success code, and the new frame is open.
  const bool discarded = s->frameBegun;
  s->waitedNotBegun = false;
  s->frameBegun = true;
  // framesWaited is still the number of the frame being begun, since xrWaitFrame does not raise it
  // while waitedNotBegun is set.
  s->begunFrame = s->framesWaited;
  frameBegun().notify_all();
  return discarded ? XR_FRAME_DISCARDED : XR_SUCCESS;
}

XrResult xrEndFrame(XrSession session, const XrFrameEndInfo* frameEndInfo) {
  // Taken before any checks, so that the time handed to composeFrame is that of the call itself.
  const XrTime called = nowTime();
  Session* s;
  SIMXR_TRY(frameSession(session, s));
  SIMXR_REQUIRE(typed(frameEndInfo, XR_TYPE_FRAME_END_INFO), XR_ERROR_VALIDATION_FAILURE);
  SIMXR_REQUIRE(s->frameBegun, XR_ERROR_CALL_ORDER_INVALID);
  const FrameRecord* frame = nullptr;
  for (const FrameRecord& f : s->frames)
    if (f.number == s->begunFrame) frame = &f;
  SIMXR_REQUIRE(frame != nullptr, XR_ERROR_RUNTIME_FAILURE);
  // The match is exact to the nanosecond: the app must pass back the predictedDisplayTime of the
  // frame it began.
  SIMXR_REQUIRE(frameEndInfo->displayTime == frame->displayTime, XR_ERROR_TIME_INVALID);
  SIMXR_REQUIRE(frameEndInfo->environmentBlendMode == XR_ENVIRONMENT_BLEND_MODE_OPAQUE,
                XR_ERROR_ENVIRONMENT_BLEND_MODE_UNSUPPORTED);
  SIMXR_TRY(checkLayers(*s, *frameEndInfo));
  // Copied, so the calls below do not depend on the record staying in s->frames. Up to here a
  // refused call leaves frameBegun set, and the app can end the same frame again with corrected
  // input.
  const FrameRecord ended = *frame;
  s->frameBegun = false;
  checkProjectionViews(*s, ended, *frameEndInfo);
  composeFrame(*s, ended, *frameEndInfo, called);
  return XR_SUCCESS;
}

}  // namespace api

}  // namespace simxr
