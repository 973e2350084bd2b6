// latency-report on a trace the simulated headset wrote: a small Vulkan
// client runs the app's Motion test on the poses and buttons the runtime
// hands out and clears both eyes to the cube colour it chose, as the app
// does, while simxr scripts the press, the jitter, the move, a tracking gap
// and frames it does not want rendered.
#include "latency_fixture.h"
#include "motion/motion_input.h"
#include "motion/motion_run.h"
#include "motion/vec_compare.h"
#include "xr_session_harness.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

namespace {

using simxr_test::Harness;
using simxr_test::xrStruct;
using ::testing::HasSubstr;
using ::testing::Not;

// The last scripted event comes at 616, so the loop runs 24 frames past it, which leaves room for
// the late run's picture to turn green one frame after the move.
constexpr uint64_t kFrames = 640;
constexpr uint32_t kEyeSize = 16;
// The gap from 400 to 404 falls inside the sampling and gives the 4 unlocated frames the passing
// test expects. The gap from 611 to 614 is not counted there, and tracking is back two frames
// before the step at 616. The step is in runtime axes, so -0.02 in z reaches the app as +0.02 in
// scene y. The eye size must stay equal to kEyeSize.
constexpr const char* kScenario =
    "eye 16 16\n"
    "controllers touch\n"
    "seed 11\n"
    "jitter right 0.2\n"
    "at 4 press right a\n"
    "at 9 release right a\n"
    "at 200 norender 3\n"
    "at 400 tracking right lost\n"
    "at 404 tracking right ok\n"
    "at 611 tracking right lost\n"
    "at 614 tracking right ok\n"
    "at 616 step right 0 0 -0.02\n";

// Owns the OpenXR and Vulkan objects of one session. The destructor body runs before the members
// are destroyed, so h still holds the device and the command pool while the command buffers are
// freed.
struct Client {
  Harness h;
  XrActionSet set = XR_NULL_HANDLE;
  XrAction start = XR_NULL_HANDLE, grip = XR_NULL_HANDLE;
  XrSpace gripSpace = XR_NULL_HANDLE;
  XrSwapchain swapchain = XR_NULL_HANDLE;
  std::vector<VkImage> images;
  std::vector<VkCommandBuffer> commands;

  ~Client() {
    // clearImage submits without a fence, and Vulkan forbids freeing a command buffer that is
    // still pending.
    if (h.vk.device) vkDeviceWaitIdle(h.vk.device);
    if (!commands.empty())
      vkFreeCommandBuffers(h.vk.device, h.vk.pool, static_cast<uint32_t>(commands.size()), commands.data());
  }

  // Needs the instance and the session to exist already. The order matters: OpenXR accepts new
  // actions and suggested bindings only until the action set is attached, after which the set
  // cannot change.
  void makeActions() {
    auto setInfo = xrStruct<XrActionSetCreateInfo>(XR_TYPE_ACTION_SET_CREATE_INFO);
    std::strcpy(setInfo.actionSetName, "latency");
    std::strcpy(setInfo.localizedActionSetName, "Latency");
    ASSERT_EQ(xrCreateActionSet(h.instance, &setInfo, &set), XR_SUCCESS);
    auto action = [&](const char* name, XrActionType type, XrAction& out) {
      auto info = xrStruct<XrActionCreateInfo>(XR_TYPE_ACTION_CREATE_INFO);
      std::strcpy(info.actionName, name);
      std::strcpy(info.localizedActionName, name);
      info.actionType = type;
      ASSERT_EQ(xrCreateAction(set, &info, &out), XR_SUCCESS);
    };
    action("start_test", XR_ACTION_TYPE_BOOLEAN_INPUT, start);
    action("grip_pose_r", XR_ACTION_TYPE_POSE_INPUT, grip);
    const XrActionSuggestedBinding bindings[] = {{start, h.path("/user/hand/right/input/a/click")},
                                                 {grip, h.path("/user/hand/right/input/grip/pose")}};
    auto suggest = xrStruct<XrInteractionProfileSuggestedBinding>(XR_TYPE_INTERACTION_PROFILE_SUGGESTED_BINDING);
    suggest.interactionProfile = h.path("/interaction_profiles/oculus/touch_controller");
    suggest.countSuggestedBindings = 2;
    suggest.suggestedBindings = bindings;
    ASSERT_EQ(xrSuggestInteractionProfileBindings(h.instance, &suggest), XR_SUCCESS);
    auto attach = xrStruct<XrSessionActionSetsAttachInfo>(XR_TYPE_SESSION_ACTION_SETS_ATTACH_INFO);
    attach.countActionSets = 1;
    attach.actionSets = &set;
    ASSERT_EQ(xrAttachSessionActionSets(h.session, &attach), XR_SUCCESS);
    auto space = xrStruct<XrActionSpaceCreateInfo>(XR_TYPE_ACTION_SPACE_CREATE_INFO);
    space.action = grip;
    // A quaternion of four zeros is no valid orientation. With w at 1 it is the identity, so the
    // space sits exactly on the grip pose.
    space.poseInActionSpace.orientation.w = 1.0f;
    ASSERT_EQ(xrCreateActionSpace(h.session, &space, &gripSpace), XR_SUCCESS);
  }

  // Makes one swapchain with two array layers, layer 0 for the left eye and layer 1 for the right.
  // images and commands end up the same length and share the index that xrAcquireSwapchainImage
  // returns.
  void makeSwapchain() {
    auto info = xrStruct<XrSwapchainCreateInfo>(XR_TYPE_SWAPCHAIN_CREATE_INFO);
    // The transfer bit is needed because clearImage writes with vkCmdClearColorImage instead of a
    // render pass.
    info.usageFlags = XR_SWAPCHAIN_USAGE_COLOR_ATTACHMENT_BIT | XR_SWAPCHAIN_USAGE_TRANSFER_DST_BIT;
    // With an sRGB format Vulkan takes the clear colour as linear and encodes it on writing, so a
    // mid grey is stored as a higher byte value than its linear one, while 0 and 1 stay as they
    // are.
    info.format = VK_FORMAT_R8G8B8A8_SRGB;
    info.sampleCount = 1;
    info.width = info.height = kEyeSize;
    info.faceCount = 1;
    info.arraySize = 2;
    info.mipCount = 1;
    ASSERT_EQ(xrCreateSwapchain(h.session, &info, &swapchain), XR_SUCCESS);
    uint32_t count = 0;
    ASSERT_EQ(xrEnumerateSwapchainImages(swapchain, 0, &count, nullptr), XR_SUCCESS);
    // The first call only asked for the count. Each element must carry its structure type before
    // the second call, or the runtime may reject the array.
    std::vector<XrSwapchainImageVulkanKHR> list(
        count, xrStruct<XrSwapchainImageVulkanKHR>(XR_TYPE_SWAPCHAIN_IMAGE_VULKAN_KHR));
    ASSERT_EQ(xrEnumerateSwapchainImages(swapchain, count, &count,
                                         reinterpret_cast<XrSwapchainImageBaseHeader*>(list.data())),
              XR_SUCCESS);
    for (const auto& image : list) images.push_back(image.image);
    commands.resize(count);
    VkCommandBufferAllocateInfo allocate{};
    allocate.sType = VK_STRUCTURE_TYPE_COMMAND_BUFFER_ALLOCATE_INFO;
    allocate.commandPool = h.vk.pool;
    allocate.level = VK_COMMAND_BUFFER_LEVEL_PRIMARY;
    allocate.commandBufferCount = count;
    ASSERT_EQ(vkAllocateCommandBuffers(h.vk.device, &allocate, commands.data()), VK_SUCCESS);
  }

  // Both array layers cleared to the colour; the image is handed back in
  // the colour-attachment layout OpenXR expects.
  void clearImage(uint32_t index, Vec3 colour) {
    // Resetting a single buffer requires a pool created to allow it, and the buffer must no longer
    // be pending from its previous use.
    VkCommandBuffer cmd = commands[index];
    ASSERT_EQ(vkResetCommandBuffer(cmd, 0), VK_SUCCESS);
    VkCommandBufferBeginInfo begin{};
    begin.sType = VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO;
    begin.flags = VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT;
    ASSERT_EQ(vkBeginCommandBuffer(cmd, &begin), VK_SUCCESS);
    simxr_test::recordTransferLayout(cmd, images[index], true);
    // Mip level 0 and array layers 0 and 1, so a single clear paints both eyes in the same frame.
    const VkImageSubresourceRange layers = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 2};
    const VkClearColorValue value = {{colour.x, colour.y, colour.z, 1.0f}};
    vkCmdClearColorImage(cmd, images[index], VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, &value, 1, &layers);
    simxr_test::recordTransferLayout(cmd, images[index], false);
    ASSERT_EQ(vkEndCommandBuffer(cmd), VK_SUCCESS);
    VkSubmitInfo submit{};
    submit.sType = VK_STRUCTURE_TYPE_SUBMIT_INFO;
    submit.commandBufferCount = 1;
    submit.pCommandBuffers = &cmd;
    ASSERT_EQ(vkQueueSubmit(h.vk.queue, 1, &submit, VK_NULL_HANDLE), VK_SUCCESS);
  }

  // True only in the frame where the button goes down: held from 4 to 9 it starts the test once,
  // not five times. The caller must run this before locateRight, because the sync also refreshes
  // the grip's active state.
  bool syncAndReadStart() {
    // Without focus xrSyncActions returns XR_SESSION_NOT_FOCUSED, which is not XR_SUCCESS and
    // would fail the expectation below.
    if (h.state == XR_SESSION_STATE_FOCUSED) {
      XrActiveActionSet active{set, XR_NULL_PATH};
      auto sync = xrStruct<XrActionsSyncInfo>(XR_TYPE_ACTIONS_SYNC_INFO);
      sync.countActiveActionSets = 1;
      sync.activeActionSets = &active;
      EXPECT_EQ(xrSyncActions(h.session, &sync), XR_SUCCESS);
    }
    auto get = xrStruct<XrActionStateGetInfo>(XR_TYPE_ACTION_STATE_GET_INFO);
    get.action = start;
    auto state = xrStruct<XrActionStateBoolean>(XR_TYPE_ACTION_STATE_BOOLEAN);
    EXPECT_EQ(xrGetActionStateBoolean(h.session, &get, &state), XR_SUCCESS);
    return state.currentState && state.changedSinceLastSync;
  }

  // Returns false and leaves scene untouched when the grip is inactive, the call fails, or either
  // the position or the orientation is not valid.
  bool locateRight(XrTime time, Vec3& scene) {
    auto get = xrStruct<XrActionStateGetInfo>(XR_TYPE_ACTION_STATE_GET_INFO);
    get.action = grip;
    auto pose = xrStruct<XrActionStatePose>(XR_TYPE_ACTION_STATE_POSE);
    EXPECT_EQ(xrGetActionStatePose(h.session, &get, &pose), XR_SUCCESS);
    auto location = xrStruct<XrSpaceLocation>(XR_TYPE_SPACE_LOCATION);
    const XrSpaceLocationFlags valid = XR_SPACE_LOCATION_POSITION_VALID_BIT | XR_SPACE_LOCATION_ORIENTATION_VALID_BIT;
    if (!pose.isActive || xrLocateSpace(gripSpace, h.stage, time, &location) != XR_SUCCESS ||
        (location.locationFlags & valid) != valid)
      return false;
    const XrVector3f& p = location.pose.position;
    // OpenXR has y up and looks along -z; the scene has y forward and z up. A runtime position of
    // (0.1, 1.2, -0.3) becomes (0.1, 0.3, 1.2).
    scene = {p.x, -p.z, p.y};
    return true;
  }
};

// greenStarts holds frame numbers as text so that they compare directly with the cells of the
// report's table.
struct ClientRun {
  std::string trace, console;
  std::vector<std::string> greenStarts;
};

// Runs the whole session; `late` clears each frame to the colour of the
// rendered frame before it.
void runClient(const std::string& dir, bool late, ClientRun& out) {
  // The environment has to be in place before createInstance, since the OpenXR loader picks the
  // runtime from XR_RUNTIME_JSON at that point.
  setenv("XR_RUNTIME_JSON", SIMXR_MANIFEST_PATH, 1);
  setenv("SIMXR_UNPACED", "1", 1);
  setenv("XDG_RUNTIME_DIR", dir.c_str(), 1);
  setenv("TMPDIR", dir.c_str(), 1);  // the harness writes the scenario there
  const std::string tracePath = dir + "/simxr_trace.csv";
  simxr_test::useScenario(kScenario);
  setenv("SIMXR_TRACE", tracePath.c_str(), 1);
  Client c;
  ASSERT_EQ(c.h.createInstance(), XR_SUCCESS);
  ASSERT_EQ(c.h.createSession(), XR_SUCCESS);
  // The trace path is needed only while this session is created; removing it keeps later sessions
  // in the same process from picking up the same file.
  unsetenv("SIMXR_TRACE");
  c.makeActions();
  c.makeSwapchain();
  c.h.drainStates();
  // OpenXR allows xrBeginSession only in the READY state, and the state is known only once the
  // pending events have been drained.
  ASSERT_EQ(c.h.state, XR_SESSION_STATE_READY);
  auto begin = xrStruct<XrSessionBeginInfo>(XR_TYPE_SESSION_BEGIN_INFO);
  begin.primaryViewConfigurationType = XR_VIEW_CONFIGURATION_TYPE_PRIMARY_STEREO;
  ASSERT_EQ(xrBeginSession(c.h.session, &begin), XR_SUCCESS);

  XrCompositionLayerProjectionView views[2];
  for (uint32_t eye = 0; eye < 2; ++eye) {
    views[eye] = xrStruct<XrCompositionLayerProjectionView>(XR_TYPE_COMPOSITION_LAYER_PROJECTION_VIEW);
    views[eye].pose.orientation.w = 1.0f;
    views[eye].fov = {-0.8f, 0.8f, 0.8f, -0.8f};
    // The last field is the array layer, so both views use the same swapchain and differ only in
    // the layer they read.
    views[eye].subImage = {c.swapchain, {{0, 0}, {int32_t{kEyeSize}, int32_t{kEyeSize}}}, eye};
  }
  auto layer = xrStruct<XrCompositionLayerProjection>(XR_TYPE_COMPOSITION_LAYER_PROJECTION);
  layer.space = c.h.stage;
  layer.viewCount = 2;
  layer.views = views;
  const XrCompositionLayerBaseHeader* layers[] = {reinterpret_cast<XrCompositionLayerBaseHeader*>(&layer)};

  // app and memory live outside the loop because the test phase and the remembered grip must carry
  // over from frame to frame.
  MotionRun app;
  RightGripMemory memory;
  Vec3 previous = kTestGrey;
  // Counting starts at 1 and includes frames that are not rendered, so the number can be matched
  // with the frame numbers in the trace.
  for (uint64_t frame = 1; frame <= kFrames; ++frame) {
    auto fs = xrStruct<XrFrameState>(XR_TYPE_FRAME_STATE);
    ASSERT_EQ(xrWaitFrame(c.h.session, nullptr, &fs), XR_SUCCESS);
    ASSERT_EQ(xrBeginFrame(c.h.session, nullptr), XR_SUCCESS);
    auto end = xrStruct<XrFrameEndInfo>(XR_TYPE_FRAME_END_INFO);
    end.displayTime = fs.predictedDisplayTime;
    end.environmentBlendMode = XR_ENVIRONMENT_BLEND_MODE_OPAQUE;
    // In a frame the runtime does not want rendered the app takes no step and no layer is
    // submitted, but the frame is still ended, as OpenXR requires for each one begun. previous
    // then keeps the colour of the last rendered frame.
    if (fs.shouldRender) {
      uint32_t index = 0;
      ASSERT_EQ(xrAcquireSwapchainImage(c.swapchain, nullptr, &index), XR_SUCCESS);
      auto wait = xrStruct<XrSwapchainImageWaitInfo>(XR_TYPE_SWAPCHAIN_IMAGE_WAIT_INFO);
      wait.timeout = XR_INFINITE_DURATION;
      ASSERT_EQ(xrWaitSwapchainImage(c.swapchain, &wait), XR_SUCCESS);
      const bool pressed = c.syncAndReadStart();
      bool located[kHandCount] = {false, false};
      Vec3 positions[kHandCount] = {{0, 0, 0}, {0, 0, 0}};
      located[kRightHand] = c.locateRight(fs.predictedDisplayTime, positions[kRightHand]);
      app.frame(makeMotionTestInput(memory, pressed, false, located, positions));
      const Vec3 colour = app.at(app.frames()).cubeColor;
      // Records only the change to green: grey, green, green gives one entry. It notes the colour
      // the app chose, not the one painted, so a late run records the same frame as a punctual
      // one.
      if (colour == kTestGreen && !(previous == kTestGreen)) out.greenStarts.push_back(std::to_string(frame));
      // The compositor waits for its read-back before xrEndFrame returns, so
      // this slot's last clear has finished by the time it comes round again.
      c.clearImage(index, late ? previous : colour);
      // Must follow the clear. If the app turns green in frame N, a late run still paints the old
      // colour in N and shows green in the next rendered frame.
      previous = colour;
      // The image has to be released before xrEndFrame, because the layer refers to the
      // swapchain's most recently released image.
      ASSERT_EQ(xrReleaseSwapchainImage(c.swapchain, nullptr), XR_SUCCESS);
      end.layerCount = 1;
      end.layers = layers;
    }
    ASSERT_EQ(xrEndFrame(c.h.session, &end), XR_SUCCESS);
    // Keeps h.state current; syncAndReadStart relies on it to know when the session has focus.
    c.h.drainStates();
  }
  ASSERT_EQ(xrDestroySession(c.h.session), XR_SUCCESS);  // closes the trace
  c.h.session = XR_NULL_HANDLE;
  std::ifstream in(tracePath);
  std::stringstream text;
  text << in.rdbuf();
  out.trace = text.str();
  out.console = app.transcript();
}

TEST(LatencyReportOnSimxr, AppColoursInARealTracePass) {
  ClientRun client;
  // A fatal assertion inside runClient only returns from that function, so this wrapper is what
  // stops the test as well.
  ASSERT_NO_FATAL_FAILURE(runClient(testWorkDir(), false, client));
  ASSERT_FALSE(client.greenStarts.empty()) << "the scripted move (or the jitter) must trigger the watch";
  const ReportRun run = runLatencyReport(client.trace, client.console);
  EXPECT_EQ(run.exitCode, 0) << run.out << run.err;
  const auto table = reportTable(run.out);
  ASSERT_EQ(table.size(), 1u) << run.out;
  // The trace's move and both eyes' green must fall in the very frame in which the app itself
  // first chose green, which means no added lag.
  EXPECT_EQ(table[0].at("moved"), client.greenStarts.front()) << run.out;
  EXPECT_EQ(table[0].at("green_left"), client.greenStarts.front()) << run.out;
  EXPECT_EQ(table[0].at("green_right"), client.greenStarts.front()) << run.out;
  EXPECT_EQ(table[0].at("move_printed"), table[0].at("move_trace")) << run.out;
  // The jitter is well above the minimum move, so the threshold comes from the drift.
  EXPECT_NE(table[0].at("move_trace"), "0.0005") << run.out;
  // The tracking gap in the sampling shows as a note; the grey of the idle
  // frames reads back sRGB-encoded and counts as the phase colour.
  EXPECT_THAT(run.out, HasSubstr("note: the right grip was not located in 4 frames of the 301 sampled frames"));
  EXPECT_THAT(run.out, Not(HasSubstr("run: note")));
}

// The app gets the same script and makes its choices the same way; only the painted colour lags.
// If it first chose green in frame 616, the report must name 617 for both eyes and fail with exit
// code 1. One frame of 11.111 ms corresponds to 90 Hz.
TEST(LatencyReportOnSimxr, PictureOneFrameBehindFails) {
  ClientRun client;
  ASSERT_NO_FATAL_FAILURE(runClient(testWorkDir(), true, client));
  ASSERT_FALSE(client.greenStarts.empty());
  const ReportRun run = runLatencyReport(client.trace, client.console);
  EXPECT_EQ(run.exitCode, 1) << run.out << run.err;
  EXPECT_THAT(run.out,
              HasSubstr("FAIL: both eyes green in frame " + std::to_string(std::stoi(client.greenStarts.front()) + 1) +
                        ", 1 frame (11.111 ms) after the move in frame " + client.greenStarts.front()));
}

}  // namespace
