// Swapchains, layers, spaces and destroyed handles used wrongly.
#include "error_rules.h"

#include <algorithm>
#include <vector>

namespace simxr_test {
namespace {

// These tests call the OpenXR API in a wrong order or with wrong values and compare each result
// code with the one expected. Asserted calls first bring the session to the state a rule needs;
// then one value at a time is spoiled and restored, so that each error has a single cause. The
// fixture's harness h carries the session and the stage space from step to step. The last test
// builds its own harness instead, because its scenario has to be set before the instance is
// created.
TEST_F(SessionRules, SwapchainImagesFollowAcquireWaitRelease) {
  const XrSwapchain sc = makeSwapchain();
  auto wait = xrStruct<XrSwapchainImageWaitInfo>(XR_TYPE_SWAPCHAIN_IMAGE_WAIT_INFO);
  wait.timeout = XR_INFINITE_DURATION;
  // Nothing has been acquired yet, so there is no image to wait for and none to release.
  EXPECT_EQ(xrWaitSwapchainImage(sc, &wait), XR_ERROR_CALL_ORDER_INVALID);
  EXPECT_EQ(xrReleaseSwapchainImage(sc, nullptr), XR_ERROR_CALL_ORDER_INVALID);
  uint32_t first = 99;
  ASSERT_EQ(xrAcquireSwapchainImage(sc, nullptr, &first), XR_SUCCESS);
  // Acquiring alone is not enough: the image must also have been waited for before it can be
  // released.
  EXPECT_EQ(xrReleaseSwapchainImage(sc, nullptr), XR_ERROR_CALL_ORDER_INVALID);
  ASSERT_EQ(xrWaitSwapchainImage(sc, &wait), XR_SUCCESS);
  // The only acquired image has already been waited for, so a second wait has nothing left to act
  // on.
  EXPECT_EQ(xrWaitSwapchainImage(sc, &wait), XR_ERROR_CALL_ORDER_INVALID);
  uint32_t second = 99;
  uint32_t third = 99;
  uint32_t fourth = 99;
  // Further images may be acquired while the first is still held. These two make three in all,
  // which uses up the swapchain.
  ASSERT_EQ(xrAcquireSwapchainImage(sc, nullptr, &second), XR_SUCCESS);
  ASSERT_EQ(xrAcquireSwapchainImage(sc, nullptr, &third), XR_SUCCESS);
  // The test relies on a swapchain of exactly three images: with three held and none released, a
  // fourth acquire must fail.
  EXPECT_EQ(xrAcquireSwapchainImage(sc, nullptr, &fourth), XR_ERROR_CALL_ORDER_INVALID);
  EXPECT_NE(first, second);
  EXPECT_NE(second, third);
  EXPECT_NE(first, third);
  // Release takes no index and gives back the oldest waited image, here first. That is then the
  // one free image, so the next acquire must return the same index.
  ASSERT_EQ(xrReleaseSwapchainImage(sc, nullptr), XR_SUCCESS);
  ASSERT_EQ(xrAcquireSwapchainImage(sc, nullptr, &fourth), XR_SUCCESS);
  EXPECT_EQ(fourth, first);
}

TEST_F(SessionRules, SwapchainCreationChecksFormatAndSize) {
  XrSwapchainCreateInfo info = twoLayerSwapchainInfo(64, 64);
  info.format = VK_FORMAT_R5G6B5_UNORM_PACK16;
  // The helper asks for two array layers; one is enough here, and the format stays the only thing
  // wrong with the request.
  info.arraySize = 1;
  XrSwapchain sc = XR_NULL_HANDLE;
  EXPECT_EQ(xrCreateSwapchain(h.session, &info, &sc), XR_ERROR_SWAPCHAIN_FORMAT_UNSUPPORTED);
  // The format is made valid again before the width is spoiled, or the earlier error could hide
  // the new one.
  info.format = VK_FORMAT_R8G8B8A8_SRGB;
  info.width = 0;
  EXPECT_EQ(xrCreateSwapchain(h.session, &info, &sc), XR_ERROR_VALIDATION_FAILURE);
  info.width = 64;
  info.createFlags = XR_SWAPCHAIN_CREATE_PROTECTED_CONTENT_BIT;
  EXPECT_EQ(xrCreateSwapchain(h.session, &info, &sc), XR_ERROR_FEATURE_UNSUPPORTED);

  uint32_t count = 0;
  ASSERT_EQ(xrEnumerateSwapchainFormats(h.session, 0, &count, nullptr), XR_SUCCESS);
  std::vector<int64_t> formats(count);
  // A capacity one short must be refused. The next call passes count as its capacity, so count has
  // to hold the full number even after this error.
  EXPECT_EQ(xrEnumerateSwapchainFormats(h.session, count - 1, &count, formats.data()), XR_ERROR_SIZE_INSUFFICIENT);
  ASSERT_EQ(xrEnumerateSwapchainFormats(h.session, count, &count, formats.data()), XR_SUCCESS);
  EXPECT_NE(std::find(formats.begin(), formats.end(), VK_FORMAT_R8G8B8A8_SRGB), formats.end());
}

// One begun frame serves all the xrEndFrame calls below. A refused end must leave that frame open,
// otherwise the final, correct call could not succeed.
TEST_F(SessionRules, EndFrameChecksLayers) {
  const XrSwapchain sc = makeSwapchain();
  h.drainStates();
  begin();
  XrCompositionLayerProjectionView views[2] = {
      xrStruct<XrCompositionLayerProjectionView>(XR_TYPE_COMPOSITION_LAYER_PROJECTION_VIEW),
      xrStruct<XrCompositionLayerProjectionView>(XR_TYPE_COMPOSITION_LAYER_PROJECTION_VIEW)};
  for (uint32_t i = 0; i < 2; ++i) {
    views[i].pose.orientation.w = 1.0f;
    views[i].subImage.swapchain = sc;
    views[i].subImage.imageRect = {{0, 0}, {64, 64}};
    // Each eye reads its own array layer of the shared swapchain: 0 for the first view, 1 for the
    // second.
    views[i].subImage.imageArrayIndex = i;
  }
  auto layer = xrStruct<XrCompositionLayerProjection>(XR_TYPE_COMPOSITION_LAYER_PROJECTION);
  layer.space = h.stage;
  layer.viewCount = 2;
  layer.views = views;
  const XrCompositionLayerBaseHeader* layers[] = {reinterpret_cast<XrCompositionLayerBaseHeader*>(&layer)};
  auto fs = xrStruct<XrFrameState>(XR_TYPE_FRAME_STATE);
  ASSERT_EQ(xrWaitFrame(h.session, nullptr, &fs), XR_SUCCESS);
  ASSERT_EQ(xrBeginFrame(h.session, nullptr), XR_SUCCESS);
  auto end = xrStruct<XrFrameEndInfo>(XR_TYPE_FRAME_END_INFO);
  end.displayTime = fs.predictedDisplayTime;
  end.environmentBlendMode = XR_ENVIRONMENT_BLEND_MODE_OPAQUE;
  end.layerCount = 1;
  end.layers = layers;
  // No image of the swapchain has been released yet.
  EXPECT_EQ(xrEndFrame(h.session, &end), XR_ERROR_LAYER_INVALID);
  uint32_t index = 0;
  auto wait = xrStruct<XrSwapchainImageWaitInfo>(XR_TYPE_SWAPCHAIN_IMAGE_WAIT_INFO);
  wait.timeout = XR_INFINITE_DURATION;
  ASSERT_EQ(xrAcquireSwapchainImage(sc, nullptr, &index), XR_SUCCESS);
  ASSERT_EQ(xrWaitSwapchainImage(sc, &wait), XR_SUCCESS);
  ASSERT_EQ(xrReleaseSwapchainImage(sc, nullptr), XR_SUCCESS);
  // The rectangle now runs from x = 32 to 32 + 64 = 96 and leaves the image, although its size
  // alone would fit.
  views[1].subImage.imageRect = {{32, 0}, {64, 64}};
  EXPECT_EQ(xrEndFrame(h.session, &end), XR_ERROR_SWAPCHAIN_RECT_INVALID);
  views[1].subImage.imageRect = {{0, 0}, {64, 64}};
  // Valid array layers are 0 and 1, so 2 is the first index past the end.
  views[1].subImage.imageArrayIndex = 2;
  EXPECT_EQ(xrEndFrame(h.session, &end), XR_ERROR_VALIDATION_FAILURE);
  views[1].subImage.imageArrayIndex = 1;
  // The stereo view configuration needs two views in a projection layer, so one is refused.
  layer.viewCount = 1;
  EXPECT_EQ(xrEndFrame(h.session, &end), XR_ERROR_VALIDATION_FAILURE);
  layer.viewCount = 2;
  EXPECT_EQ(xrEndFrame(h.session, &end), XR_SUCCESS);
}

TEST_F(SessionRules, DestroyedHandlesAreInvalid) {
  const XrSwapchain sc = makeSwapchain();
  ASSERT_EQ(xrDestroySwapchain(sc), XR_SUCCESS);
  uint32_t index = 0;
  EXPECT_EQ(xrAcquireSwapchainImage(sc, nullptr, &index), XR_ERROR_HANDLE_INVALID);
  EXPECT_EQ(xrDestroySwapchain(sc), XR_ERROR_HANDLE_INVALID);

  auto rci = xrStruct<XrReferenceSpaceCreateInfo>(XR_TYPE_REFERENCE_SPACE_CREATE_INFO);
  rci.referenceSpaceType = XR_REFERENCE_SPACE_TYPE_VIEW;
  rci.poseInReferenceSpace.orientation.w = 1.0f;
  XrSpace view = XR_NULL_HANDLE;
  ASSERT_EQ(xrCreateReferenceSpace(h.session, &rci, &view), XR_SUCCESS);
  auto loc = xrStruct<XrSpaceLocation>(XR_TYPE_SPACE_LOCATION);
  ASSERT_EQ(xrLocateSpace(view, h.stage, 1000, &loc), XR_SUCCESS);
  EXPECT_NEAR(loc.pose.position.y, 1.65f, 1e-5f);
  // OpenXR times must be positive, so 0 is refused while 1000, a mere microsecond, is accepted.
  EXPECT_EQ(xrLocateSpace(view, h.stage, 0, &loc), XR_ERROR_TIME_INVALID);
  ASSERT_EQ(xrDestroySpace(view), XR_SUCCESS);
  EXPECT_EQ(xrLocateSpace(view, h.stage, 1000, &loc), XR_ERROR_HANDLE_INVALID);

  // With w = 2 the quaternion has length 2, and a pose needs a unit quaternion.
  rci.poseInReferenceSpace.orientation.w = 2.0f;
  EXPECT_EQ(xrCreateReferenceSpace(h.session, &rci, &view), XR_ERROR_POSE_INVALID);
  // The session goes with everything made from it.
  ASSERT_EQ(xrDestroySession(h.session), XR_SUCCESS);
  EXPECT_EQ(xrLocateSpace(h.stage, h.stage, 1000, &loc), XR_ERROR_HANDLE_INVALID);
  EXPECT_EQ(xrBeginSession(h.session, nullptr), XR_ERROR_HANDLE_INVALID);
  // The handle is dead by now. closeSession() skips a null handle but would report an error for
  // this one.
  h.session = XR_NULL_HANDLE;
}

TEST(StageSpace, AbsentWhenTheScenarioRemovesIt) {
  useScenario("stage off\n");
  Harness h;
  ASSERT_EQ(h.createInstance(), XR_SUCCESS);
  // createSession() makes the session first and the stage space last. The error comes from the
  // space, so h.session is still valid for the calls below.
  EXPECT_EQ(h.createSession(), XR_ERROR_REFERENCE_SPACE_UNSUPPORTED);
  uint32_t count = 0;
  XrReferenceSpaceType types[4];
  ASSERT_EQ(xrEnumerateReferenceSpaces(h.session, 4, &count, types), XR_SUCCESS);
  EXPECT_EQ(std::vector<XrReferenceSpaceType>(types, types + count),
            (std::vector<XrReferenceSpaceType>{XR_REFERENCE_SPACE_TYPE_VIEW, XR_REFERENCE_SPACE_TYPE_LOCAL}));
}

}  // namespace
}  // namespace simxr_test
