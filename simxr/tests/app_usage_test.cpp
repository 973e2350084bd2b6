// Headset shapes met the way a Quobbin-like app uses them: view 0's
// recommended size and samples, one R8G8B8A8_SRGB swapchain with both eyes
// as its two array layers, no depth swapchain from the runtime, and every
// frame acquiring, waiting, locating the views and releasing.
#include "xr_session_harness.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace simxr_test {
namespace {

// One headset shape: the test's name suffix, the scenario text that sets it up, and the image
// count expected from it.
struct Headset {
  const char* name;
  const char* scenario;
  uint32_t images;  // images the swapchain must have
};

// GoogleTest finds this by argument lookup and prints the name in its messages instead of the raw
// bytes of the struct.
void PrintTo(const Headset& c, std::ostream* os) { *os << c.name; }

class AppUsage : public ::testing::TestWithParam<Headset> {
 protected:
  Harness h;
};

// Runs the whole path of an app: query views and formats, create the swapchain, run frames, then
// check the acquire order and the trace. The checks on the trace come last, once the session is
// closed.
TEST_P(AppUsage, EveryFrameIsComposedFromBothLayersOfTheReleasedImage) {
  const Headset& headset = GetParam();
  const std::string trace = tempPath("trace.csv");
  {
    // The block keeps the trace variable to the creation of the instance and session, so the
    // runtime has to pick up the path there.
    ScopedEnv traceVariable("SIMXR_TRACE", trace.c_str());
    useScenario(headset.scenario);
    ASSERT_EQ(h.createInstance(), XR_SUCCESS);
    ASSERT_EQ(h.createSession(), XR_SUCCESS);
  }
  uint32_t count = 0;
  ASSERT_EQ(xrEnumerateViewConfigurationViews(h.instance, h.system, XR_VIEW_CONFIGURATION_TYPE_PRIMARY_STEREO, 0,
                                              &count, nullptr),
            XR_SUCCESS);
  // Each element must carry its structure type before the second call, which fills in the rest.
  std::vector<XrViewConfigurationView> configViews(count,
                                                   xrStruct<XrViewConfigurationView>(XR_TYPE_VIEW_CONFIGURATION_VIEW));
  ASSERT_EQ(xrEnumerateViewConfigurationViews(h.instance, h.system, XR_VIEW_CONFIGURATION_TYPE_PRIMARY_STEREO, count,
                                              &count, configViews.data()),
            XR_SUCCESS);
  const XrViewConfigurationView& view0 = configViews[0];
  ASSERT_EQ(xrEnumerateSwapchainFormats(h.session, 0, &count, nullptr), XR_SUCCESS);
  std::vector<int64_t> formats(count);
  ASSERT_EQ(xrEnumerateSwapchainFormats(h.session, count, &count, formats.data()), XR_SUCCESS);

  XrSwapchainCreateInfo info = twoLayerSwapchainInfo(view0.recommendedImageRectWidth, view0.recommendedImageRectHeight);
  // Samples as well as size come from view 0, so a scenario that changes the recommendation
  // changes the swapchain under test too.
  info.sampleCount = view0.recommendedSwapchainSampleCount;
  XrSwapchain swapchain = XR_NULL_HANDLE;
  ASSERT_EQ(xrCreateSwapchain(h.session, &info, &swapchain), XR_SUCCESS);
  ASSERT_EQ(xrEnumerateSwapchainImages(swapchain, 0, &count, nullptr), XR_SUCCESS);
  EXPECT_EQ(count, headset.images);
  std::vector<XrSwapchainImageVulkanKHR> images(count,
                                                xrStruct<XrSwapchainImageVulkanKHR>(XR_TYPE_SWAPCHAIN_IMAGE_VULKAN_KHR));
  ASSERT_EQ(xrEnumerateSwapchainImages(swapchain, count, &count,
                                       reinterpret_cast<XrSwapchainImageBaseHeader*>(images.data())),
            XR_SUCCESS);

  h.beginSession();
  const XrExtent2Di extent{static_cast<int32_t>(info.width), static_cast<int32_t>(info.height)};
  // The layer points at this array, so the views written in each frame are the ones xrEndFrame
  // reads. It must outlive the loop.
  XrCompositionLayerProjectionView layerViews[2];
  auto layer = xrStruct<XrCompositionLayerProjection>(XR_TYPE_COMPOSITION_LAYER_PROJECTION);
  layer.space = h.stage;
  layer.viewCount = 2;
  layer.views = layerViews;
  const XrCompositionLayerBaseHeader* layers[] = {reinterpret_cast<XrCompositionLayerBaseHeader*>(&layer)};
  std::vector<uint32_t> acquired;
  // Three images give five frames with indices 0, 1, 2, 0, 1; a single image gives three frames,
  // all with index 0.
  const uint32_t frames = count + 2;  // every image at least once, then round again
  for (uint32_t frame = 1; frame <= frames; ++frame) {
    auto fs = xrStruct<XrFrameState>(XR_TYPE_FRAME_STATE);
    ASSERT_EQ(xrWaitFrame(h.session, nullptr, &fs), XR_SUCCESS);
    ASSERT_EQ(xrBeginFrame(h.session, nullptr), XR_SUCCESS);
    uint32_t index = 0;
    ASSERT_EQ(xrAcquireSwapchainImage(swapchain, nullptr, &index), XR_SUCCESS);
    acquired.push_back(index);
    auto wait = xrStruct<XrSwapchainImageWaitInfo>(XR_TYPE_SWAPCHAIN_IMAGE_WAIT_INFO);
    wait.timeout = XR_INFINITE_DURATION;
    ASSERT_EQ(xrWaitSwapchainImage(swapchain, &wait), XR_SUCCESS);
    XrView views[2];
    ASSERT_EQ(h.locateViews(fs.predictedDisplayTime, h.stage, views), XR_SUCCESS);
    for (uint32_t eye = 0; eye < 2; ++eye) {
      layerViews[eye] = xrStruct<XrCompositionLayerProjectionView>(XR_TYPE_COMPOSITION_LAYER_PROJECTION_VIEW);
      layerViews[eye].pose = views[eye].pose;
      layerViews[eye].fov = views[eye].fov;
      // The eye number is the array layer, so both views name the same swapchain and differ only
      // in the layer they show.
      layerViews[eye].subImage = {swapchain, {{0, 0}, extent}, eye};
    }
    // The release has to come before xrEndFrame, because a layer shows the image its swapchain
    // released last.
    ASSERT_EQ(xrReleaseSwapchainImage(swapchain, nullptr), XR_SUCCESS);
    auto end = xrStruct<XrFrameEndInfo>(XR_TYPE_FRAME_END_INFO);
    end.displayTime = fs.predictedDisplayTime;
    end.environmentBlendMode = XR_ENVIRONMENT_BLEND_MODE_OPAQUE;
    // A frame that need not be rendered would be submitted without layers. The trace check below
    // expects one layer in every row, so the test also requires shouldRender to be true
    // throughout.
    end.layerCount = fs.shouldRender ? 1 : 0;
    end.layers = layers;
    ASSERT_EQ(xrEndFrame(h.session, &end), XR_SUCCESS);
    h.drainStates();
  }
  // The rotation is strict because each frame releases its image before the next acquire: with
  // three images, frame 5 (i = 4) must get 4 % 3 = 1.
  for (uint32_t i = 0; i < frames; ++i) EXPECT_EQ(acquired[i], i % headset.images) << "frame " << i + 1;
  h.closeSession();
  const std::vector<TraceRow> rows = readTrace(trace);
  // One row for each frame; a missing or an extra one stops the test before the values are looked
  // at.
  ASSERT_EQ(rows.size(), frames);
  for (const TraceRow& r : rows) {
    EXPECT_EQ(r.at("layer_count"), "1") << r.at("frame");
    // Read back from both layers; the images were never drawn, so the values are whatever they hold.
    EXPECT_FALSE(r.at("left_r").empty()) << r.at("frame");
    EXPECT_FALSE(r.at("right_alpha").empty()) << r.at("frame");
  }
}

// Each case bends one side of the headset: image count, format list or eye size. With one image
// every frame must get the same index back, which works only if release frees it at once. In the
// odd-size case the right eye has its own width, yet the app still sizes both layers from view 0.
// The names become test names, so they may hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Headsets, AppUsage,
    ::testing::Values(Headset{"default", "", 3}, Headset{"sixteen_images", "images 16\n", 16},
                      Headset{"one_image", "images 1\n", 1},
                      Headset{"no_depth_formats", "formats R8G8B8A8_SRGB B8G8R8A8_SRGB\n", 3},
                      Headset{"odd_eye_size", "eye 333 177\nright_eye_width 300\n", 3},
                      Headset{"huge_eyes", "max_eye 16384 16384\neye 16384 16384\n", 3}),
    [](const ::testing::TestParamInfo<Headset>& p) { return std::string(p.param.name); });

// A compositor hands an image back only after the app's work on it: the
// app reuses its per-image command buffers and buffers on the strength of
// that. Images the runtime can read back wait for the work through the
// copy; the others must wait for it all the same.
class ComposedImages : public ::testing::TestWithParam<uint32_t> {};

// Uses a VkEvent as witness: the app's command buffer sets it on the queue, and the host reads it
// straight after xrEndFrame. The app never waits itself, so a set event shows that the work was
// done by the time the frame ended.
TEST_P(ComposedImages, TheAppsWorkIsDoneWhenTheFrameHasEnded) {
  const uint32_t samples = GetParam();
  useScenario("samples " + std::to_string(samples) + " 4\n");
  Harness h;
  ASSERT_EQ(h.createInstance(), XR_SUCCESS);
  ASSERT_EQ(h.createSession(), XR_SUCCESS);
  XrSwapchainCreateInfo info = twoLayerSwapchainInfo(16, 16);
  info.sampleCount = samples;
  XrSwapchain swapchain = XR_NULL_HANDLE;
  ASSERT_EQ(xrCreateSwapchain(h.session, &info, &swapchain), XR_SUCCESS);
  h.beginSession();

  VkEventCreateInfo eventInfo{};
  eventInfo.sType = VK_STRUCTURE_TYPE_EVENT_CREATE_INFO;
  VkEvent done = VK_NULL_HANDLE;
  ASSERT_EQ(vkCreateEvent(h.vk.device, &eventInfo, nullptr, &done), VK_SUCCESS);
  VkCommandBufferAllocateInfo alloc{};
  alloc.sType = VK_STRUCTURE_TYPE_COMMAND_BUFFER_ALLOCATE_INFO;
  alloc.commandPool = h.vk.pool;
  alloc.level = VK_COMMAND_BUFFER_LEVEL_PRIMARY;
  alloc.commandBufferCount = 1;
  VkCommandBuffer cmd = VK_NULL_HANDLE;
  ASSERT_EQ(vkAllocateCommandBuffers(h.vk.device, &alloc, &cmd), VK_SUCCESS);

  XrCompositionLayerProjectionView views[2];
  auto layer = xrStruct<XrCompositionLayerProjection>(XR_TYPE_COMPOSITION_LAYER_PROJECTION);
  layer.space = h.stage;
  layer.viewCount = 2;
  layer.views = views;
  const XrCompositionLayerBaseHeader* layers[] = {reinterpret_cast<XrCompositionLayerBaseHeader*>(&layer)};
  // Four frames are one more than the three images a scenario without an image count gives, so an
  // image comes round again. The command buffer and the event are reused in each frame.
  for (int frame = 1; frame <= 4; ++frame) {
    auto fs = xrStruct<XrFrameState>(XR_TYPE_FRAME_STATE);
    ASSERT_EQ(xrWaitFrame(h.session, nullptr, &fs), XR_SUCCESS);
    ASSERT_EQ(xrBeginFrame(h.session, nullptr), XR_SUCCESS);
    uint32_t index = 0;
    ASSERT_EQ(xrAcquireSwapchainImage(swapchain, nullptr, &index), XR_SUCCESS);
    auto wait = xrStruct<XrSwapchainImageWaitInfo>(XR_TYPE_SWAPCHAIN_IMAGE_WAIT_INFO);
    wait.timeout = XR_INFINITE_DURATION;
    ASSERT_EQ(xrWaitSwapchainImage(swapchain, &wait), XR_SUCCESS);
    // The app's work of this frame, submitted without a fence.
    ASSERT_EQ(vkResetEvent(h.vk.device, done), VK_SUCCESS);
    VkCommandBufferBeginInfo begin{};
    begin.sType = VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO;
    begin.flags = VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT;
    ASSERT_EQ(vkBeginCommandBuffer(cmd, &begin), VK_SUCCESS);
    // The event is the only command in the buffer, so its state tells whether the submission has
    // run.
    vkCmdSetEvent(cmd, done, VK_PIPELINE_STAGE_ALL_COMMANDS_BIT);
    ASSERT_EQ(vkEndCommandBuffer(cmd), VK_SUCCESS);
    VkSubmitInfo submit{};
    submit.sType = VK_STRUCTURE_TYPE_SUBMIT_INFO;
    submit.commandBufferCount = 1;
    submit.pCommandBuffers = &cmd;
    ASSERT_EQ(vkQueueSubmit(h.vk.queue, 1, &submit, VK_NULL_HANDLE), VK_SUCCESS);
    // Released straight after the submission, while the queue may still be working on it; the app
    // makes no wait of its own.
    ASSERT_EQ(xrReleaseSwapchainImage(swapchain, nullptr), XR_SUCCESS);
    XrView located[2];
    ASSERT_EQ(h.locateViews(fs.predictedDisplayTime, h.stage, located), XR_SUCCESS);
    for (uint32_t eye = 0; eye < 2; ++eye) {
      views[eye] = xrStruct<XrCompositionLayerProjectionView>(XR_TYPE_COMPOSITION_LAYER_PROJECTION_VIEW);
      views[eye].pose = located[eye].pose;
      views[eye].fov = located[eye].fov;
      views[eye].subImage = {swapchain, {{0, 0}, {16, 16}}, eye};
    }
    auto end = xrStruct<XrFrameEndInfo>(XR_TYPE_FRAME_END_INFO);
    end.displayTime = fs.predictedDisplayTime;
    end.environmentBlendMode = XR_ENVIRONMENT_BLEND_MODE_OPAQUE;
    // The layer is submitted whatever shouldRender says, so each frame gives the compositor the
    // image to deal with.
    end.layerCount = 1;
    end.layers = layers;
    ASSERT_EQ(xrEndFrame(h.session, &end), XR_SUCCESS);
    // This only reads the state and does not wait. Work still pending would show up as
    // VK_EVENT_RESET.
    EXPECT_EQ(vkGetEventStatus(h.vk.device, done), VK_EVENT_SET) << "frame " << frame;
    // The command buffer is free again: the work it holds has finished.
    ASSERT_EQ(vkResetCommandBuffer(cmd, 0), VK_SUCCESS);
    h.drainStates();
  }
  // The last frame's checks have passed by now, so no pending work uses the event any more.
  vkDestroyEvent(h.vk.device, done, nullptr);
}

// One sample takes the path where the image is copied for reading back; four samples take the path
// without that copy, where nothing else would make the runtime wait.
INSTANTIATE_TEST_SUITE_P(Samples, ComposedImages, ::testing::Values(1u, 4u),
                         [](const ::testing::TestParamInfo<uint32_t>& p) {
                           return p.param == 1 ? std::string("read_back") : std::string("multisampled");
                         });

// The helper asks for R8G8B8A8_SRGB, and the scenario offers only its BGRA and UNORM relatives, so
// a near match must not be accepted.
TEST(AppUsageRefused, ARefusedFormatLeavesNoSwapchainToUse) {
  useScenario("formats B8G8R8A8_SRGB R8G8B8A8_UNORM\n");
  Harness h;
  ASSERT_EQ(h.createInstance(), XR_SUCCESS);
  ASSERT_EQ(h.createSession(), XR_SUCCESS);
  const XrSwapchainCreateInfo info = twoLayerSwapchainInfo(64, 64);
  XrSwapchain swapchain = XR_NULL_HANDLE;
  EXPECT_EQ(xrCreateSwapchain(h.session, &info, &swapchain), XR_ERROR_SWAPCHAIN_FORMAT_UNSUPPORTED);
  // The handle keeps its initial null, because xrCreateSwapchain writes it only on success. An app
  // that ignores the error then gets XR_ERROR_HANDLE_INVALID from the next call.
  EXPECT_EQ(swapchain, XR_NULL_HANDLE);
  uint32_t count = 0;
  EXPECT_EQ(xrEnumerateSwapchainImages(swapchain, 0, &count, nullptr), XR_ERROR_HANDLE_INVALID);
}

// Without a stage the harness reports an error from createSession, yet its session must still be
// usable: the test goes on to begin it and run frames.
TEST(AppUsageRefused, WithoutAStageTheAppSpaceIsMissingButFramesStillRun) {
  useScenario("stage off\n");
  Harness h;
  ASSERT_EQ(h.createInstance(), XR_SUCCESS);
  ASSERT_EQ(h.createSession(), XR_ERROR_REFERENCE_SPACE_UNSUPPORTED);
  // The later locate call depends on this null handle, so the test stops here if a space was made
  // after all.
  ASSERT_EQ(h.stage, XR_NULL_HANDLE);
  h.beginSession();
  auto fs = xrStruct<XrFrameState>(XR_TYPE_FRAME_STATE);
  ASSERT_EQ(xrWaitFrame(h.session, nullptr, &fs), XR_SUCCESS);
  ASSERT_EQ(xrBeginFrame(h.session, nullptr), XR_SUCCESS);
  XrView views[2];
  // Locating in the null space fails with an error the app can handle, and the frame already begun
  // can still be ended.
  EXPECT_EQ(h.locateViews(fs.predictedDisplayTime, h.stage, views), XR_ERROR_HANDLE_INVALID);
  auto end = xrStruct<XrFrameEndInfo>(XR_TYPE_FRAME_END_INFO);
  end.displayTime = fs.predictedDisplayTime;
  end.environmentBlendMode = XR_ENVIRONMENT_BLEND_MODE_OPAQUE;
  // No layer is set, as there are no located views to build one from; ending an empty frame is
  // valid.
  EXPECT_EQ(xrEndFrame(h.session, &end), XR_SUCCESS);
  // A further full frame shows that neither the failed locate nor the empty frame stopped the
  // session from asking for rendering.
  EXPECT_EQ(h.waitBeginEnd().shouldRender, XR_TRUE);
}

}  // namespace
}  // namespace simxr_test
