// One XR frame: wait, begin, and when the runtime asks for a picture hold a
// swapchain image, locate eyes and hands, read the buttons, advance the
// Motion test (which fills the batch), upload, record the eye pass (one
// multiview pass, eye_pass.cpp), submit and release; then end the frame.
#include "app/console_out.h"
#include "core/arena_array.h"
#include "core/mat4.h"
#include "core/memory_arena.h"
#include "motion/cube_batch.h"
#include "motion/motion_input.h"
#include "motion/motion_test.h"
#include "render/renderer.h"
#include "render/vulkan_check.h"
#include "xr/batch_upload.h"
#include "xr/eye_pass.h"
#include "xr/xr_context.h"
#include "xr/xr_result_report.h"

namespace {

constexpr XrSpaceLocationFlags kPoseValid =
    XR_SPACE_LOCATION_POSITION_VALID_BIT | XR_SPACE_LOCATION_ORIENTATION_VALID_BIT;

// The one test of the process and what it remembers of the right grip;
// both are constant-initialised, so they cost nothing at start-up.
MotionTest motionTest;
RightGripMemory rightGrip;

struct FrameActions {
  bool poseActive[kHandCount];
  bool startPressed;
  bool noisePressed;
};

// --- Holding a swapchain image across frames ---

bool releaseHeldImage(XrContext& xr) {
  if (!xrSucceeded(xrReleaseSwapchainImage(xr.m_swapchain, nullptr), "\nxrReleaseSwapchainImage col ")) return false;
  xr.m_heldImage.stage = HeldImageStage::none;
  return true;
}

// Acquires and waits for an image, going on from where a failure in an
// earlier frame left off; true when a waited image is held.
bool holdWaitedImage(XrContext& xr) {
  HeldSwapchainImage& held = xr.m_heldImage;
  // The last release failed: the image goes back before another is taken.
  if (held.stage == HeldImageStage::waited && !releaseHeldImage(xr)) return false;
  if (held.stage == HeldImageStage::none) {
    uint32_t index = 0;
    if (!xrSucceeded(xrAcquireSwapchainImage(xr.m_swapchain, nullptr, &index), "\nxrAcquireSwapchainImage col ")) {
      return false;
    }
    held = {HeldImageStage::acquired, index};
  }
  XrSwapchainImageWaitInfo wait{};
  wait.type = XR_TYPE_SWAPCHAIN_IMAGE_WAIT_INFO;
  wait.timeout = XR_INFINITE_DURATION;
  const XrResult result = xrWaitSwapchainImage(xr.m_swapchain, &wait);
  // A timeout is a success code, but the image is not ready yet.
  if (!xrSucceeded(result, "\nxrWaitSwapchainImage col ") || result == XR_TIMEOUT_EXPIRED) return false;
  held.stage = HeldImageStage::waited;
  return true;
}

// --- Eyes, actions, hands ---

// False when the eyes could not be located: a picture from no eye pose
// would only be refused with the frame.
bool locateEyes(const XrContext& xr, XrTime displayTime, ArenaArray<XrView>& views) {
  views.clear();
  for (uint32_t i = 0; i < kEyeCount; ++i) views.at(i)->type = XR_TYPE_VIEW;
  XrViewLocateInfo locate{};
  locate.type = XR_TYPE_VIEW_LOCATE_INFO;
  locate.viewConfigurationType = kXrViewConfiguration;
  locate.displayTime = displayTime;
  locate.space = xr.m_appSpace;
  XrViewState state{};
  state.type = XR_TYPE_VIEW_STATE;
  uint32_t count = 0;
  return xrSucceeded(xrLocateViews(xr.m_session, &locate, &state, kEyeCount, &count, views.data()),
                     "\nError during xrLocateViews. ");
}

// Both eyes share one swapchain image, one array layer each.
void fillLayer(XrContext& xr, ArenaArray<XrView>& views) {
  for (uint32_t i = 0; i < kEyeCount; ++i) {
    XrCompositionLayerProjectionView& view = xr.m_layerViews[i];
    view = {};
    view.type = XR_TYPE_COMPOSITION_LAYER_PROJECTION_VIEW;
    view.pose = views.at(i)->pose;
    view.fov = views.at(i)->fov;
    view.subImage.swapchain = xr.m_swapchain;
    view.subImage.imageRect.extent = {static_cast<int32_t>(xr.m_eyeExtent.width),
                                      static_cast<int32_t>(xr.m_eyeExtent.height)};
    view.subImage.imageArrayIndex = i;
  }
  xr.m_layer = {};
  xr.m_layer.type = XR_TYPE_COMPOSITION_LAYER_PROJECTION;
  xr.m_layer.space = xr.m_appSpace;
  xr.m_layer.viewCount = kEyeCount;
  xr.m_layer.views = xr.m_layerViews;
}

// Every read is of the action as a whole, without a subaction path.
XrActionStateGetInfo stateOf(XrAction action) {
  XrActionStateGetInfo info{};
  info.type = XR_TYPE_ACTION_STATE_GET_INFO;
  info.action = action;
  return info;
}

bool poseIsActive(XrSession session, XrAction action) {
  const XrActionStateGetInfo info = stateOf(action);
  XrActionStatePose state{};
  state.type = XR_TYPE_ACTION_STATE_POSE;
  if (!xrSucceeded(xrGetActionStatePose(session, &info, &state), "\nError xrGetActionStatePose. ")) return false;
  return state.isActive == XR_TRUE;
}

// The button is down and went down at the last synchronisation.
bool buttonWentDown(XrSession session, XrAction action) {
  const XrActionStateGetInfo info = stateOf(action);
  XrActionStateBoolean state{};
  state.type = XR_TYPE_ACTION_STATE_BOOLEAN;
  if (!xrSucceeded(xrGetActionStateBoolean(session, &info, &state), "\nError xrGetActionStateBoolean. ")) return false;
  return state.currentState == XR_TRUE && state.changedSinceLastSync == XR_TRUE;
}

// Synchronises only while focused. Without a fresh synchronisation the
// runtime reports the last one's changes again, so a press counts only in a
// frame whose synchronisation succeeded; poses are read in every frame.
FrameActions readActions(const XrContext& xr) {
  bool synced = false;
  if (xr.m_sessionState == XR_SESSION_STATE_FOCUSED) {
    XrActiveActionSet active{xr.m_actionSet, XR_NULL_PATH};
    XrActionsSyncInfo sync{};
    sync.type = XR_TYPE_ACTIONS_SYNC_INFO;
    sync.countActiveActionSets = 1;
    sync.activeActionSets = &active;
    const XrResult result = xrSyncActions(xr.m_session, &sync);
    xrSucceeded(result, "\nError xrSyncActions. ");
    synced = result == XR_SUCCESS;
  }
  FrameActions actions{};
  for (uint32_t hand = 0; hand < kHandCount; ++hand)
    actions.poseActive[hand] = poseIsActive(xr.m_session, xr.m_gripPose[hand]);
  const bool start = buttonWentDown(xr.m_session, xr.m_startTest);
  const bool noise = buttonWentDown(xr.m_session, xr.m_toggleNoise);
  actions.startPressed = start && synced;
  actions.noisePressed = noise && synced;
  return actions;
}

// OpenXR (X, Y, Z) is scene (X, -Z, Y).
Vec3 sceneFromXr(const XrVector3f& p) { return {p.x, -p.z, p.y}; }

// Located: an active pose whose location succeeded with a valid position and
// orientation. Locate failures are not reported.
FrameHands locateHands(const XrContext& xr, const FrameActions& actions, XrTime displayTime) {
  FrameHands hands{};
  for (uint32_t hand = 0; hand < kHandCount; ++hand) {
    if (!actions.poseActive[hand]) continue;
    XrSpaceLocation location{};
    location.type = XR_TYPE_SPACE_LOCATION;
    if (XR_FAILED(xrLocateSpace(xr.m_handSpaces[hand], xr.m_appSpace, displayTime, &location))) continue;
    if ((location.locationFlags & kPoseValid) != kPoseValid) continue;
    hands.located[hand] = true;
    hands.position[hand] = sceneFromXr(location.pose.position);
  }
  return hands;
}

// --- The slot, the submission ---

// A composed image comes back only after the runtime has read it, and so
// after this work; but an image whose frame was never composed can come
// back while its slot's last submission still runs. Its fence says; a slot
// whose fence could not be made waits for the whole queue instead.
void waitForSlot(XrContext& xr, uint32_t slot) {
  if (!xr.m_slotBusy[slot]) return;
  const VkDevice device = gMemoryArena.renderer->r_device;
  if (xr.m_slotFences[slot] == VK_NULL_HANDLE) {
    vkQueueWaitIdle(gMemoryArena.renderer->r_graphicsQueue);
  } else {
    vkWaitForFences(device, 1, &xr.m_slotFences[slot], VK_TRUE, UINT64_MAX);
    vkResetFences(device, 1, &xr.m_slotFences[slot]);
  }
  xr.m_slotBusy[slot] = false;
}

void submitEyePass(XrContext& xr, uint32_t slot) {
  if (xr.m_commandBuffers[slot] == VK_NULL_HANDLE) return;
  VkSubmitInfo submit{};
  submit.sType = VK_STRUCTURE_TYPE_SUBMIT_INFO;
  submit.commandBufferCount = 1;
  submit.pCommandBuffers = &xr.m_commandBuffers[slot];
  const bool submitted = succeededOrBox(
      vkQueueSubmit(gMemoryArena.renderer->r_graphicsQueue, 1, &submit, xr.m_slotFences[slot]), "vkQueueSubmit");
  // A failed submission signals nothing: the slot is not waited for then.
  xr.m_slotBusy[slot] = submitted;
}

}  // namespace

// A frame whose begin failed is begun again in the next pass instead of
// waiting for another: the runtime would block that wait until it begins.
void XrContext::doFrame() {
  bool waited = m_waitedFrameNotBegun;
  if (!waited) {
    m_waitedFrame = {};
    m_waitedFrame.type = XR_TYPE_FRAME_STATE;
    waited = xrSucceeded(xrWaitFrame(m_session, nullptr, &m_waitedFrame), "\nError during xrWaitFrame. ");
  }
  const bool begun = xrSucceeded(xrBeginFrame(m_session, nullptr), "\nError during xrBeginFrame. ");
  m_waitedFrameNotBegun = waited && !begun;
  const XrFrameState& frame = m_waitedFrame;

  // A frame that has not begun cannot show a picture; rendering it would
  // advance the test by a frame nobody sees.
  uint32_t layerCount = 0;
  if (begun && frame.shouldRender == XR_TRUE && renderEyes(frame.predictedDisplayTime)) layerCount = 1;

  const XrCompositionLayerBaseHeader* layers[1] = {reinterpret_cast<const XrCompositionLayerBaseHeader*>(&m_layer)};
  XrFrameEndInfo end{};
  end.type = XR_TYPE_FRAME_END_INFO;
  end.displayTime = frame.predictedDisplayTime;
  end.environmentBlendMode = XR_ENVIRONMENT_BLEND_MODE_OPAQUE;
  end.layerCount = layerCount;
  end.layers = layers;
  xrSucceeded(xrEndFrame(m_session, &end), "\nError during xrEndFrame. ");
}

bool XrContext::renderEyes(XrTime displayTime) {
  // A swapchain that failed or that the slots cannot hold is not used.
  if (m_swapchainImageCount == 0) return false;
  if (!holdWaitedImage(*this)) return false;
  const uint32_t slot = m_heldImage.index;
  // An index the runtime should never hand out selects no slot.
  if (slot >= m_swapchainImageCount) {
    releaseHeldImage(*this);
    return false;
  }

  ArenaArray<XrView> views = ArenaArray<XrView>::create(kEyeCount);
  if (!locateEyes(*this, displayTime, views)) {
    releaseHeldImage(*this);
    views.release();
    return false;
  }
  fillLayer(*this, views);
  const FrameActions actions = readActions(*this);
  CubeBatch batch;
  batch.reserve();
  const FrameHands hands = locateHands(*this, actions, displayTime);

  const MotionTestInput input =
      makeMotionTestInput(rightGrip, actions.startPressed, actions.noisePressed, hands.located, hands.position);
  ConsoleOut console;
  console.open();
  motionTest.runFrame(input, console, *gMemoryArena.audio, batch);

  Mat4 eyes[kEyeCount];
  for (uint32_t i = 0; i < kEyeCount; ++i) eyes[i] = eyeMatrix(*views.at(i));
  waitForSlot(*this, slot);
  const uint32_t indexCount = uploadBatch(m_geometryBuffers[slot], batch);
  recordEyePass(*this, slot, eyePassDraw(motionTest, indexCount, views.data(), hands), eyes);
  submitEyePass(*this, slot);

  const bool released = releaseHeldImage(*this);
  batch.release();
  views.release();
  return released;
}
