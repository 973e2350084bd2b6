// The projection layer the compositor gets: each view must carry the pose
// and field of view located for its eye at the frame's display time, and the
// views' rectangles must show the whole of each image layer they use.
// Anything else is reported on stderr (the call itself succeeds: OpenXR lets
// an app submit other poses) for the tests to fail on.
#include "xr_session_harness.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <unistd.h>

namespace simxr_test {
namespace {

using ::testing::HasSubstr;

constexpr int32_t kSize = 16;

// What the runtime writes to stderr while `run` runs.
std::string stderrOf(const std::string& name, const std::function<void()>& run) {
  const std::string path = tempPath("layer_check_" + name + "_stderr.txt");
  std::fflush(stderr);
  const int saved = dup(STDERR_FILENO);
  std::FILE* file = std::fopen(path.c_str(), "w");
  dup2(fileno(file), STDERR_FILENO);
  run();
  std::fflush(stderr);
  dup2(saved, STDERR_FILENO);
  close(saved);
  std::fclose(file);
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

struct LayerCase {
  const char* name;
  // Changes the correct views (located ones, full layers 0 and 1).
  std::function<void(XrCompositionLayerProjectionView (&)[2])> change;
  const char* report;  // the report line, empty for none
};

void PrintTo(const LayerCase& c, std::ostream* os) { *os << c.name; }

class LayerViews : public ::testing::TestWithParam<LayerCase> {};

TEST_P(LayerViews, AreReportedUnlessTheyShowTheLocatedEyes) {
  const LayerCase& c = GetParam();
  useScenario("");
  Harness h;
  ASSERT_EQ(h.createInstance(), XR_SUCCESS);
  ASSERT_EQ(h.createSession(), XR_SUCCESS);
  const XrSwapchainCreateInfo info = twoLayerSwapchainInfo(kSize, kSize);
  XrSwapchain swapchain = XR_NULL_HANDLE;
  ASSERT_EQ(xrCreateSwapchain(h.session, &info, &swapchain), XR_SUCCESS);
  h.beginSession();

  XrResult ended = XR_ERROR_RUNTIME_FAILURE;
  uint64_t frame = 0;
  const std::string errors = stderrOf(c.name, [&] {
    auto fs = xrStruct<XrFrameState>(XR_TYPE_FRAME_STATE);
    if (xrWaitFrame(h.session, nullptr, &fs) != XR_SUCCESS || xrBeginFrame(h.session, nullptr) != XR_SUCCESS) return;
    frame = 1;
    uint32_t index = 0;
    auto wait = xrStruct<XrSwapchainImageWaitInfo>(XR_TYPE_SWAPCHAIN_IMAGE_WAIT_INFO);
    wait.timeout = XR_INFINITE_DURATION;
    XrView located[2];
    if (xrAcquireSwapchainImage(swapchain, nullptr, &index) != XR_SUCCESS ||
        xrWaitSwapchainImage(swapchain, &wait) != XR_SUCCESS ||
        h.locateViews(fs.predictedDisplayTime, h.stage, located) != XR_SUCCESS ||
        xrReleaseSwapchainImage(swapchain, nullptr) != XR_SUCCESS)
      return;
    XrCompositionLayerProjectionView views[2];
    for (uint32_t eye = 0; eye < 2; ++eye) {
      views[eye] = xrStruct<XrCompositionLayerProjectionView>(XR_TYPE_COMPOSITION_LAYER_PROJECTION_VIEW);
      views[eye].pose = located[eye].pose;
      views[eye].fov = located[eye].fov;
      views[eye].subImage = {swapchain, {{0, 0}, {kSize, kSize}}, eye};
    }
    c.change(views);
    auto layer = xrStruct<XrCompositionLayerProjection>(XR_TYPE_COMPOSITION_LAYER_PROJECTION);
    layer.space = h.stage;
    layer.viewCount = 2;
    layer.views = views;
    const XrCompositionLayerBaseHeader* layers[] = {reinterpret_cast<XrCompositionLayerBaseHeader*>(&layer)};
    auto end = xrStruct<XrFrameEndInfo>(XR_TYPE_FRAME_END_INFO);
    end.displayTime = fs.predictedDisplayTime;
    end.environmentBlendMode = XR_ENVIRONMENT_BLEND_MODE_OPAQUE;
    end.layerCount = 1;
    end.layers = layers;
    ended = xrEndFrame(h.session, &end);
  });
  ASSERT_EQ(frame, 1u) << "the frame did not get to its end";
  EXPECT_EQ(ended, XR_SUCCESS);
  if (*c.report == '\0') {
    EXPECT_EQ(errors, "");
  } else {
    EXPECT_THAT(errors, HasSubstr(std::string("simxr: frame 1: ") + c.report));
  }
}

INSTANTIATE_TEST_SUITE_P(
    Compositor, LayerViews,
    ::testing::Values(
        LayerCase{"located", [](auto&) {}, ""},
        // The head's own pose is no eye's.
        LayerCase{"head_pose", [](auto& v) { v[0].pose.position.x = 0.0f; },
                  "projection view 0: the pose is not the one located"},
        LayerCase{"left_eye_pose_in_the_right_view", [](auto& v) { v[1].pose = v[0].pose; },
                  "projection view 1: the pose is not the one located"},
        LayerCase{"eyes_swapped",
                  [](auto& v) {
                    std::swap(v[0].pose, v[1].pose);
                    std::swap(v[0].fov, v[1].fov);
                  },
                  "projection view 0: the pose is not the one located"},
        LayerCase{"up_and_down_swapped", [](auto& v) { std::swap(v[1].fov.angleUp, v[1].fov.angleDown); },
                  "projection view 1: the field of view is not the one located"},
        LayerCase{"left_fov_in_the_right_view", [](auto& v) { v[1].fov = v[0].fov; },
                  "projection view 1: the field of view is not the one located"},
        LayerCase{"a_row_short", [](auto& v) { v[0].subImage.imageRect.extent.height = kSize - 1; },
                  "projection view 0: the sub-images do not cover the image layer they show"},
        LayerCase{"both_on_layer_0", [](auto& v) { v[1].subImage.imageArrayIndex = 0; },
                  "projection view 0: its sub-image overlaps another view's"},
        // Side by side in one layer, each half: the layer is covered; layer 1 is not used.
        LayerCase{"side_by_side",
                  [](auto& v) {
                    v[0].subImage.imageRect = {{0, 0}, {kSize / 2, kSize}};
                    v[1].subImage.imageRect = {{kSize / 2, 0}, {kSize / 2, kSize}};
                    v[1].subImage.imageArrayIndex = 0;
                  },
                  ""}),
    [](const ::testing::TestParamInfo<LayerCase>& p) { return std::string(p.param.name); });

}  // namespace
}  // namespace simxr_test
