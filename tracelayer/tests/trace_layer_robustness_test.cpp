// The trace layer under bad input: a runtime that fails calls, a session
// without Vulkan, a frame that submits a swapchain the app never acquired,
// a trace file that cannot be opened. The same client runs once without the
// layer and once with it: every call must return the same result and hand
// out the same values, and the trace must hold one row per xrEndFrame with
// that call's result. Run a second time under the Vulkan validation layer,
// which reports any object the layer leaves behind at vkDestroyDevice.
#include "tests/support/stderr_capture.h"
#include "xr_session_harness.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

using simxr_test::Harness;
using simxr_test::ScopedEnv;
using simxr_test::xrStruct;
using ::testing::HasSubstr;

constexpr uint32_t kEyeSize = 16;
constexpr int kFrames = 12;

struct ClientRun {
  std::vector<std::string> calls;  // "function result", in call order
  std::vector<XrResult> endResults;
  std::vector<bool> released;  // per frame: an image of the swapchain was released by its end (in it or before)
  std::vector<std::string> values;  // what the calls handed out
};

std::string text(const char* function, XrResult result) { return std::string(function) + " " + std::to_string(result); }

std::string poseText(const XrPosef& p) {
  std::ostringstream out;
  out << p.position.x << ' ' << p.position.y << ' ' << p.position.z << ' ' << p.orientation.w;
  return out.str();
}

// A small app: the right A, B and grip bound as Quobbin binds them, a
// two-layer colour swapchain, frames that locate, read, acquire, release and
// submit one projection layer. `unacquired`: the layer names a second
// swapchain the app never acquired.
ClientRun runClient(bool withLayer, const std::string& tracePath, bool unacquired) {
  ClientRun run;
  const ScopedEnv layers("XR_ENABLE_API_LAYERS", withLayer ? "XR_APILAYER_QUOBBIN_trace" : "");
  const ScopedEnv layerPath("XR_API_LAYER_PATH", TRACE_LAYER_DIR);
  const ScopedEnv trace("QUOBBIN_LAYER_TRACE", tracePath.c_str());
  Harness h;
  if (h.createInstance() != XR_SUCCESS || h.createSession() != XR_SUCCESS) {
    ADD_FAILURE() << "no session";
    return run;
  }
  const XrActionSet set = h.makeActionSet("robustness");
  const XrAction start = h.makeAction(set, "start_test", XR_ACTION_TYPE_BOOLEAN_INPUT, {});
  const XrAction noise = h.makeAction(set, "toggle_noise", XR_ACTION_TYPE_BOOLEAN_INPUT, {});
  const XrAction grip = h.makeAction(set, "grip_pose_r", XR_ACTION_TYPE_POSE_INPUT, {});
  h.suggest("/interaction_profiles/oculus/touch_controller", {{start, "/user/hand/right/input/a/click"},
                                                              {noise, "/user/hand/right/input/b/click"},
                                                              {grip, "/user/hand/right/input/grip/pose"}});
  h.attach(set);
  const XrSpace gripSpace = h.actionSpace(grip, XR_NULL_PATH);
  XrSwapchain swapchain = XR_NULL_HANDLE, never = XR_NULL_HANDLE;
  const XrSwapchainCreateInfo info = simxr_test::twoLayerSwapchainInfo(kEyeSize, kEyeSize);
  run.calls.push_back(text("xrCreateSwapchain", xrCreateSwapchain(h.session, &info, &swapchain)));
  run.calls.push_back(text("xrCreateSwapchain", xrCreateSwapchain(h.session, &info, &never)));
  for (XrSwapchain each : {swapchain, never}) {
    uint32_t count = 0;
    run.calls.push_back(text("xrEnumerateSwapchainImages", xrEnumerateSwapchainImages(each, 0, &count, nullptr)));
    std::vector<XrSwapchainImageVulkanKHR> images(count, xrStruct<XrSwapchainImageVulkanKHR>(
                                                             XR_TYPE_SWAPCHAIN_IMAGE_VULKAN_KHR));
    run.calls.push_back(text("xrEnumerateSwapchainImages",
                             xrEnumerateSwapchainImages(each, count, &count,
                                                        reinterpret_cast<XrSwapchainImageBaseHeader*>(images.data()))));
  }
  h.runToFocused();

  bool released = false;
  for (int frame = 0; frame < kFrames; ++frame) {
    auto state = xrStruct<XrFrameState>(XR_TYPE_FRAME_STATE);
    run.calls.push_back(text("xrWaitFrame", xrWaitFrame(h.session, nullptr, &state)));
    run.calls.push_back(text("xrBeginFrame", xrBeginFrame(h.session, nullptr)));
    XrView views[2];
    run.calls.push_back(text("xrLocateViews", h.locateViews(state.predictedDisplayTime, h.stage, views)));
    run.calls.push_back(text("xrSyncActions", h.sync(set)));
    for (XrAction button : {start, noise}) {
      auto get = xrStruct<XrActionStateGetInfo>(XR_TYPE_ACTION_STATE_GET_INFO);
      get.action = button;
      auto out = xrStruct<XrActionStateBoolean>(XR_TYPE_ACTION_STATE_BOOLEAN);
      run.calls.push_back(text("xrGetActionStateBoolean", xrGetActionStateBoolean(h.session, &get, &out)));
      run.values.push_back(std::to_string(out.currentState) + std::to_string(out.isActive));
    }
    auto location = xrStruct<XrSpaceLocation>(XR_TYPE_SPACE_LOCATION);
    run.calls.push_back(
        text("xrLocateSpace", xrLocateSpace(gripSpace, h.stage, state.predictedDisplayTime, &location)));
    run.values.push_back(std::to_string(location.locationFlags) + " " + poseText(location.pose));
    uint32_t index = 0;
    const XrResult acquired = xrAcquireSwapchainImage(swapchain, nullptr, &index);
    run.calls.push_back(text("xrAcquireSwapchainImage", acquired));
    if (XR_SUCCEEDED(acquired)) {
      auto wait = xrStruct<XrSwapchainImageWaitInfo>(XR_TYPE_SWAPCHAIN_IMAGE_WAIT_INFO);
      wait.timeout = XR_INFINITE_DURATION;
      run.calls.push_back(text("xrWaitSwapchainImage", xrWaitSwapchainImage(swapchain, &wait)));
      const XrResult release = xrReleaseSwapchainImage(swapchain, nullptr);
      run.calls.push_back(text("xrReleaseSwapchainImage", release));
      released = released || XR_SUCCEEDED(release);
    }
    XrCompositionLayerProjectionView projected[2];
    for (uint32_t eye = 0; eye < 2; ++eye) {
      projected[eye] = xrStruct<XrCompositionLayerProjectionView>(XR_TYPE_COMPOSITION_LAYER_PROJECTION_VIEW);
      projected[eye].pose = views[eye].pose;
      projected[eye].fov = views[eye].fov;
      projected[eye].subImage.swapchain = unacquired ? never : swapchain;
      projected[eye].subImage.imageRect.extent = {static_cast<int32_t>(kEyeSize), static_cast<int32_t>(kEyeSize)};
      projected[eye].subImage.imageArrayIndex = eye;
    }
    auto layer = xrStruct<XrCompositionLayerProjection>(XR_TYPE_COMPOSITION_LAYER_PROJECTION);
    layer.space = h.stage;
    layer.viewCount = 2;
    layer.views = projected;
    const auto* base = reinterpret_cast<const XrCompositionLayerBaseHeader*>(&layer);
    auto end = xrStruct<XrFrameEndInfo>(XR_TYPE_FRAME_END_INFO);
    end.displayTime = state.predictedDisplayTime;
    end.environmentBlendMode = XR_ENVIRONMENT_BLEND_MODE_OPAQUE;
    end.layerCount = 1;
    end.layers = &base;
    const XrResult ended = xrEndFrame(h.session, &end);
    run.calls.push_back(text("xrEndFrame", ended));
    run.endResults.push_back(ended);
    run.released.push_back(released);
  }
  // The app ends the session, then destroys it: the rows still waiting for
  // their colours are written, and the layer's Vulkan objects go with it.
  run.calls.push_back(text("xrRequestExitSession", xrRequestExitSession(h.session)));
  h.drainStates();
  run.calls.push_back(text("xrEndSession", xrEndSession(h.session)));
  h.closeSession();
  return run;
}

std::vector<std::vector<std::string>> traceRows(const std::string& path) {
  std::ifstream in(path);
  std::vector<std::vector<std::string>> rows;
  std::string line;
  std::getline(in, line);  // the header
  while (std::getline(in, line)) {
    std::vector<std::string> cells;
    std::stringstream row(line);
    for (std::string cell; std::getline(row, cell, ',');) cells.push_back(cell);
    if (!line.empty() && line.back() == ',') cells.emplace_back();
    rows.push_back(cells);
  }
  return rows;
}

// Columns of the layer's trace.
constexpr size_t kLeftRed = 12;
constexpr size_t kEndResult = 24;
constexpr size_t kColumns = 25;

struct Case {
  const char* name;
  const char* scenario;
  bool unacquired;
};

class TraceLayerBadInput : public ::testing::TestWithParam<Case> {};

TEST_P(TraceLayerBadInput, SameResultsAsWithoutItAndARowPerEndFrame) {
  const Case& c = GetParam();
  simxr_test::useScenario(c.scenario);
  const ClientRun without = runClient(false, simxr_test::tempPath("unused.csv"), c.unacquired);
  const std::string trace = simxr_test::tempPath(std::string(c.name) + "_layer.csv");
  const ClientRun with = runClient(true, trace, c.unacquired);
  ASSERT_FALSE(without.calls.empty());
  EXPECT_EQ(with.calls, without.calls);
  EXPECT_EQ(with.values, without.values);

  // The frames of runToFocused come first; the client's own frames last.
  const auto rows = traceRows(trace);
  ASSERT_GE(rows.size(), with.endResults.size());
  const size_t first = rows.size() - with.endResults.size();
  for (size_t i = 0; i < with.endResults.size(); ++i) {
    const auto& row = rows[first + i];
    ASSERT_EQ(row.size(), kColumns) << "row " << first + i;
    EXPECT_EQ(row[kEndResult], std::to_string(with.endResults[i])) << "row " << first + i;
    // The frame submitted a swapchain with a released image: the colour of
    // the last one released is read.
    const bool submitted = !c.unacquired && with.released[i];
    EXPECT_EQ(row[kLeftRed].empty(), !submitted) << "row " << first + i;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Runs, TraceLayerBadInput,
    ::testing::Values(Case{"healthy", "eye 16 16\nat 4 press right a\nat 6 release right a\n", false},
                      Case{"failing_runtime",
                           "eye 16 16\n"
                           "at 5 fault xrLocateViews XR_ERROR_RUNTIME_FAILURE once\n"
                           "at 6 fault xrGetActionStateBoolean XR_ERROR_RUNTIME_FAILURE from\n"
                           "at 7 fault xrLocateSpace XR_ERROR_TIME_INVALID from\n"
                           "at 8 fault xrAcquireSwapchainImage XR_ERROR_RUNTIME_FAILURE once\n"
                           "at 9 fault xrReleaseSwapchainImage XR_ERROR_RUNTIME_FAILURE once\n"
                           "at 10 fault xrEndFrame XR_ERROR_RUNTIME_FAILURE from\n"
                           "at 12 fault xrBeginFrame XR_ERROR_RUNTIME_FAILURE once\n"
                           "at 13 fault xrWaitFrame XR_ERROR_RUNTIME_FAILURE once\n",
                           false},
                      Case{"unacquired_swapchain", "eye 16 16\n", true}),
    [](const ::testing::TestParamInfo<Case>& param) { return std::string(param.param.name); });

// A session without a Vulkan graphics binding: the runtime's answer passes
// through unchanged, and nothing of the layer's is made.
TEST(TraceLayerNoVulkan, SessionWithoutBindingFailsAsWithoutTheLayer) {
  simxr_test::useScenario("eye 16 16\n");
  XrResult results[2];
  for (bool withLayer : {false, true}) {
    const ScopedEnv layers("XR_ENABLE_API_LAYERS", withLayer ? "XR_APILAYER_QUOBBIN_trace" : "");
    const ScopedEnv layerPath("XR_API_LAYER_PATH", TRACE_LAYER_DIR);
    const ScopedEnv trace("QUOBBIN_LAYER_TRACE", simxr_test::tempPath("no_vulkan.csv").c_str());
    Harness h;
    ASSERT_EQ(h.createInstance(), XR_SUCCESS);
    auto info = xrStruct<XrSessionCreateInfo>(XR_TYPE_SESSION_CREATE_INFO);
    info.systemId = h.system;
    XrSession session = XR_NULL_HANDLE;
    results[withLayer ? 1 : 0] = xrCreateSession(h.instance, &info, &session);
    if (XR_SUCCEEDED(results[withLayer ? 1 : 0])) xrDestroySession(session);
  }
  EXPECT_TRUE(XR_FAILED(results[0]));
  EXPECT_EQ(results[1], results[0]);
}

// A trace file that cannot be opened is named on standard error, once for
// all the sessions of the process; the app's calls go on as before.
TEST(TraceLayerTraceFile, UnwritableFileIsNamedOnce) {
  simxr_test::useScenario("eye 16 16\n");
  const std::string path = simxr_test::tempPath("no such folder/trace.csv");
  StderrCapture errors;
  for (int session = 0; session < 2; ++session) {
    const ScopedEnv layers("XR_ENABLE_API_LAYERS", "XR_APILAYER_QUOBBIN_trace");
    const ScopedEnv layerPath("XR_API_LAYER_PATH", TRACE_LAYER_DIR);
    const ScopedEnv trace("QUOBBIN_LAYER_TRACE", path.c_str());
    Harness h;
    ASSERT_EQ(h.createInstance(), XR_SUCCESS);
    ASSERT_EQ(h.createSession(), XR_SUCCESS);
    h.runToFocused();
    h.closeSession();
  }
  const std::string said = errors.take();
  const std::string expected = "XR_APILAYER_QUOBBIN_trace: cannot write the trace file " + path + "\n";
  EXPECT_THAT(said, HasSubstr(expected));
  EXPECT_EQ(said.find(expected), said.rfind(expected)) << said;
}

}  // namespace
