// A small Vulkan client draws known pixels into swapchain images; the
// compositor's trace and PNG images must show what was drawn in each frame.
#include "xr_session_harness.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace simxr_test {
namespace {

// Runs six frames of an OpenXR session and checks what the compositor recorded of them. In each
// rendered frame the test acquires a swapchain image, uploads a pattern that encodes position,
// frame and eye, releases the image and submits a projection layer. Once the session is closed,
// the trace rows and the PNG images of one frame are compared with the same pattern function that
// did the drawing. The fixture holds each upload's Vulkan objects until teardown, because the test
// itself does not wait for the GPU between frames.
constexpr uint32_t kEyeHeight = 48;
// Not 255, so an alpha channel forced to opaque on the way would show as a mismatch.
constexpr uint8_t kAlpha = 200;
constexpr uint64_t kFrames = 6;
// Frames count from 1. This one submits no layer and so has no pixels; it must differ from
// kPngFrame, whose images are compared with drawn content.
constexpr uint64_t kNoRenderFrame = 3;
constexpr uint64_t kPngFrame = 4;

struct Layout {
  const char* name;
  VkFormat format;
  bool multiview;      // one image array layer per eye; else side by side in one layer
  // In multiview the swapchain takes its width from entry 0, so entry 1 must not be larger there;
  // side by side the two may differ freely.
  uint32_t eyeWidth[2];
};

// GoogleTest picks up this overload when it prints a parameter; without it a failure would show
// the struct as raw bytes.
void PrintTo(const Layout& c, std::ostream* os) { *os << c.name; }

// The byte pattern of an eye: red is x and green is y within the eye's
// rectangle, blue tells frame and eye apart.
std::array<uint8_t, 4> pattern(uint32_t x, uint32_t y, uint64_t frame, uint32_t eye) {
  // No value wraps in its byte: x stays below 64, y below 48, and blue is at most 6 * 10 + 1 = 61.
  // In frame 4 blue is 40 for the left eye and 41 for the right, so a stale frame or swapped eyes
  // give a different value.
  return {static_cast<uint8_t>(x), static_cast<uint8_t>(y), static_cast<uint8_t>(frame * 10 + eye), kAlpha};
}

struct Png {
  uint32_t width = 0;
  uint32_t height = 0;
  std::vector<uint8_t> rgba;
};

uint32_t be32(const uint8_t* p) { return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]; }

// Reads just the kind of PNG the test expects: 8-bit RGBA with unfiltered rows. A missing file or
// wrong signature gives a size of 0 by 0, which the caller's size check reports. The checks are
// EXPECT because ASSERT cannot be used in a function that returns a value.
Png readPng(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::vector<uint8_t> file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  Png png;
  const uint8_t signature[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
  if (file.size() < 8 || std::memcmp(file.data(), signature, 8) != 0) return png;
  std::vector<uint8_t> packed;
  // A chunk is a 4-byte length, a 4-byte type, the data and a 4-byte CRC over type and data. An
  // IHDR with its 13 data bytes therefore moves the position on by 25.
  for (std::size_t at = 8; at + 12 <= file.size();) {
    const uint32_t length = be32(&file[at]);
    const std::string type(reinterpret_cast<const char*>(&file[at + 4]), 4);
    const uint8_t* data = &file[at + 8];
    const uLong crc = crc32(0L, &file[at + 4], length + 4);
    EXPECT_EQ(crc, be32(data + length)) << type;
    if (type == "IHDR") {
      png.width = be32(data);
      png.height = be32(data + 4);
      EXPECT_EQ(data[8], 8);
      EXPECT_EQ(data[9], 6);
    }
    // The compressed stream may be split over several IDAT chunks and can only be inflated once
    // they are joined.
    if (type == "IDAT") packed.insert(packed.end(), data, data + length);
    at += 12 + length;
  }
  // One filter byte leads each row, so 64 by 48 pixels unpack to 48 * 257 = 12336 bytes.
  std::vector<uint8_t> raw(static_cast<std::size_t>(png.height) * (png.width * 4 + 1));
  uLongf size = raw.size();
  EXPECT_EQ(uncompress(raw.data(), &size, packed.data(), packed.size()), Z_OK);
  for (uint32_t y = 0; y < png.height; ++y) {
    // Filter type 0 means the row holds plain pixel bytes; other filters would need them rebuilt
    // from neighbouring pixels.
    EXPECT_EQ(raw[y * (png.width * 4 + 1)], 0);
    const auto row = raw.begin() + y * (png.width * 4 + 1) + 1;
    png.rgba.insert(png.rgba.end(), row, row + png.width * 4);
  }
  return png;
}

class Compositor : public ::testing::TestWithParam<Layout> {
 protected:
  // Copies the eye patterns of a frame into the image through a staging buffer,
  // leaving it in the layout OpenXR expects at release.
  void draw(VkImage image, uint64_t frame, const XrRect2Di rects[2], uint32_t layers[2]) {
    const Layout& l = GetParam();
    const bool bgra = l.format == VK_FORMAT_B8G8R8A8_UNORM || l.format == VK_FORMAT_B8G8R8A8_SRGB;
    std::vector<uint8_t> bytes;
    std::vector<VkBufferImageCopy> copies;
    for (uint32_t eye = 0; eye < 2; ++eye) {
      VkBufferImageCopy c{};
      // The eyes follow each other in the buffer: after a left eye of 64 by 48 the right one
      // starts at 64 * 48 * 4 = 12288.
      c.bufferOffset = bytes.size();
      c.imageSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, layers[eye], 1};
      c.imageOffset = {rects[eye].offset.x, rects[eye].offset.y, 0};
      c.imageExtent = {static_cast<uint32_t>(rects[eye].extent.width), static_cast<uint32_t>(rects[eye].extent.height),
                       1};
      for (uint32_t y = 0; y < c.imageExtent.height; ++y)
        for (uint32_t x = 0; x < c.imageExtent.width; ++x) {
          std::array<uint8_t, 4> p = pattern(x, y, frame, eye);
          // The pattern has red first while these formats store blue first; the swap keeps the
          // expected channel values equal for both layouts.
          if (bgra) std::swap(p[0], p[2]);
          bytes.insert(bytes.end(), p.begin(), p.end());
        }
      copies.push_back(c);
    }
    VkBufferCreateInfo bci{};
    bci.sType = VK_STRUCTURE_TYPE_BUFFER_CREATE_INFO;
    bci.size = bytes.size();
    bci.usage = VK_BUFFER_USAGE_TRANSFER_SRC_BIT;
    VkBuffer buffer;
    ASSERT_EQ(vkCreateBuffer(h.vk.device, &bci, nullptr, &buffer), VK_SUCCESS);
    VkMemoryRequirements req;
    vkGetBufferMemoryRequirements(h.vk.device, buffer, &req);
    VkPhysicalDeviceMemoryProperties props;
    vkGetPhysicalDeviceMemoryProperties(h.vk.physical, &props);
    uint32_t type = 0;
    // Coherent memory needs no flush after the memcpy. Vulkan guarantees buffers a memory type
    // with both properties, which is what ends the search below.
    const VkMemoryPropertyFlags want = VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT;
    while ((req.memoryTypeBits & (1u << type)) == 0 || (props.memoryTypes[type].propertyFlags & want) != want) ++type;
    VkMemoryAllocateInfo mai{};
    mai.sType = VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO;
    mai.allocationSize = req.size;
    mai.memoryTypeIndex = type;
    VkDeviceMemory memory;
    ASSERT_EQ(vkAllocateMemory(h.vk.device, &mai, nullptr, &memory), VK_SUCCESS);
    ASSERT_EQ(vkBindBufferMemory(h.vk.device, buffer, memory, 0), VK_SUCCESS);
    void* mapped;
    ASSERT_EQ(vkMapMemory(h.vk.device, memory, 0, VK_WHOLE_SIZE, 0, &mapped), VK_SUCCESS);
    std::memcpy(mapped, bytes.data(), bytes.size());
    vkUnmapMemory(h.vk.device, memory);

    VkCommandBufferAllocateInfo cai{};
    cai.sType = VK_STRUCTURE_TYPE_COMMAND_BUFFER_ALLOCATE_INFO;
    cai.commandPool = h.vk.pool;
    cai.level = VK_COMMAND_BUFFER_LEVEL_PRIMARY;
    cai.commandBufferCount = 1;
    VkCommandBuffer cmd;
    ASSERT_EQ(vkAllocateCommandBuffers(h.vk.device, &cai, &cmd), VK_SUCCESS);
    VkCommandBufferBeginInfo begin{};
    begin.sType = VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO;
    vkBeginCommandBuffer(cmd, &begin);
    // The copy names TRANSFER_DST_OPTIMAL, so the image has to be in that layout before the copy
    // is recorded.
    recordTransferLayout(cmd, image, true);
    vkCmdCopyBufferToImage(cmd, buffer, image, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL,
                           static_cast<uint32_t>(copies.size()), copies.data());
    recordTransferLayout(cmd, image, false);
    vkEndCommandBuffer(cmd);
    VkSubmitInfo submit{};
    submit.sType = VK_STRUCTURE_TYPE_SUBMIT_INFO;
    submit.commandBufferCount = 1;
    submit.pCommandBuffers = &cmd;
    // No wait here: the compositor's own commands must order after this work.
    ASSERT_EQ(vkQueueSubmit(h.vk.queue, 1, &submit, VK_NULL_HANDLE), VK_SUCCESS);
    pending.push_back({cmd, buffer, memory});
  }

  // Frees the uploads only after the device is idle, since a copy might still be reading a buffer.
  // Without a device no draw has run and pending is empty. The harness is still there, as fixture
  // members are destroyed after TearDown.
  void TearDown() override {
    if (h.vk.device) vkDeviceWaitIdle(h.vk.device);
    for (const Pending& p : pending) {
      vkFreeCommandBuffers(h.vk.device, h.vk.pool, 1, &p.cmd);
      vkDestroyBuffer(h.vk.device, p.buffer, nullptr);
      vkFreeMemory(h.vk.device, p.memory, nullptr);
    }
  }

  struct Pending {
    VkCommandBuffer cmd;
    VkBuffer buffer;
    VkDeviceMemory memory;
  };
  std::vector<Pending> pending;
  Harness h;
};

TEST_P(Compositor, TraceShowsTheCentreOfWhatEachEyeWasGivenThatFrame) {
  const Layout& l = GetParam();
  const std::string trace = tempPath(std::string(l.name) + "_trace.csv");
  const std::string pngDir = tempPath(l.name);
  std::filesystem::create_directories(pngDir);
  // Set before the first runtime call of this test. SIMXR_TRACE is removed again once the session
  // exists, so later tests in this process do not inherit it.
  setenv("SIMXR_TRACE", trace.c_str(), 1);
  setenv("SIMXR_PNG_FRAMES", std::to_string(kPngFrame).c_str(), 1);
  setenv("SIMXR_PNG_DIR", pngDir.c_str(), 1);
  std::ostringstream scenario;
  // For the side by side layout the lines read "eye 64 48", "right_eye_width 40", "at 3 norender"
  // and "at 2 press right a"; the script need not be in frame order.
  scenario << "eye " << l.eyeWidth[0] << ' ' << kEyeHeight << "\nright_eye_width " << l.eyeWidth[1]
           << "\nat " << kNoRenderFrame << " norender\nat 2 press right a\n";
  useScenario(scenario.str());
  ASSERT_EQ(h.createInstance(), XR_SUCCESS);
  ASSERT_EQ(h.createSession(), XR_SUCCESS);
  unsetenv("SIMXR_TRACE");

  auto info = xrStruct<XrSwapchainCreateInfo>(XR_TYPE_SWAPCHAIN_CREATE_INFO);
  info.usageFlags = XR_SWAPCHAIN_USAGE_COLOR_ATTACHMENT_BIT | XR_SWAPCHAIN_USAGE_TRANSFER_DST_BIT;
  info.format = l.format;
  info.sampleCount = 1;
  info.width = l.multiview ? l.eyeWidth[0] : l.eyeWidth[0] + l.eyeWidth[1];
  info.height = kEyeHeight;
  info.faceCount = 1;
  info.arraySize = l.multiview ? 2 : 1;
  info.mipCount = 1;
  XrSwapchain swapchain;
  ASSERT_EQ(xrCreateSwapchain(h.session, &info, &swapchain), XR_SUCCESS);
  uint32_t count = 0;
  ASSERT_EQ(xrEnumerateSwapchainImages(swapchain, 0, &count, nullptr), XR_SUCCESS);
  std::vector<XrSwapchainImageVulkanKHR> images(count, xrStruct<XrSwapchainImageVulkanKHR>(XR_TYPE_SWAPCHAIN_IMAGE_VULKAN_KHR));
  ASSERT_EQ(xrEnumerateSwapchainImages(swapchain, count, &count,
                                       reinterpret_cast<XrSwapchainImageBaseHeader*>(images.data())),
            XR_SUCCESS);

  XrRect2Di rects[2];
  uint32_t layers[2];
  for (uint32_t eye = 0; eye < 2; ++eye) {
    // Only the right eye of the side by side layout is shifted, to x = 64, where the left eye ends
    // in the 104 wide image.
    const int32_t x = l.multiview || eye == 0 ? 0 : static_cast<int32_t>(l.eyeWidth[0]);
    rects[eye] = {{x, 0}, {static_cast<int32_t>(l.eyeWidth[eye]), static_cast<int32_t>(kEyeHeight)}};
    layers[eye] = l.multiview ? eye : 0;
  }
  XrCompositionLayerProjectionView views[2];
  for (uint32_t eye = 0; eye < 2; ++eye) {
    views[eye] = xrStruct<XrCompositionLayerProjectionView>(XR_TYPE_COMPOSITION_LAYER_PROJECTION_VIEW);
    views[eye].pose.orientation.w = 1.0f;
    views[eye].fov = {-0.8f, 0.8f, 0.8f, -0.8f};
    // This names the swapchain and not an image, so the same views serve all frames: OpenXR uses
    // the image released last.
    views[eye].subImage = {swapchain, rects[eye], layers[eye]};
  }
  auto layer = xrStruct<XrCompositionLayerProjection>(XR_TYPE_COMPOSITION_LAYER_PROJECTION);
  layer.space = h.stage;
  layer.viewCount = 2;
  layer.views = views;
  const XrCompositionLayerBaseHeader* layerList[] = {reinterpret_cast<XrCompositionLayerBaseHeader*>(&layer)};

  // The events must be polled first, because xrBeginSession is refused until the app has seen
  // READY.
  h.drainStates();
  auto begin = xrStruct<XrSessionBeginInfo>(XR_TYPE_SESSION_BEGIN_INFO);
  begin.primaryViewConfigurationType = XR_VIEW_CONFIGURATION_TYPE_PRIMARY_STEREO;
  ASSERT_EQ(xrBeginSession(h.session, &begin), XR_SUCCESS);
  std::vector<XrTime> displayTimes;
  for (uint64_t frame = 1; frame <= kFrames; ++frame) {
    auto fs = xrStruct<XrFrameState>(XR_TYPE_FRAME_STATE);
    ASSERT_EQ(xrWaitFrame(h.session, nullptr, &fs), XR_SUCCESS);
    ASSERT_EQ(xrBeginFrame(h.session, nullptr), XR_SUCCESS);
    EXPECT_EQ(fs.shouldRender, frame != kNoRenderFrame) << frame;
    displayTimes.push_back(fs.predictedDisplayTime);
    auto end = xrStruct<XrFrameEndInfo>(XR_TYPE_FRAME_END_INFO);
    end.displayTime = fs.predictedDisplayTime;
    end.environmentBlendMode = XR_ENVIRONMENT_BLEND_MODE_OPAQUE;
    // A frame without rendering still goes through xrEndFrame, but acquires no image and passes no
    // layer.
    if (fs.shouldRender) {
      uint32_t index;
      ASSERT_EQ(xrAcquireSwapchainImage(swapchain, nullptr, &index), XR_SUCCESS);
      auto wait = xrStruct<XrSwapchainImageWaitInfo>(XR_TYPE_SWAPCHAIN_IMAGE_WAIT_INFO);
      wait.timeout = XR_INFINITE_DURATION;
      ASSERT_EQ(xrWaitSwapchainImage(swapchain, &wait), XR_SUCCESS);
      // Has to stay between wait and release, the only span in which the app may write to the
      // image.
      draw(images[index].image, frame, rects, layers);
      ASSERT_EQ(xrReleaseSwapchainImage(swapchain, nullptr), XR_SUCCESS);
      end.layerCount = 1;
      end.layers = layerList;
    }
    ASSERT_EQ(xrEndFrame(h.session, &end), XR_SUCCESS);
    h.drainStates();
  }
  h.closeSession();

  const std::vector<TraceRow> rows = readTrace(trace);
  ASSERT_EQ(rows.size(), kFrames);
  for (uint64_t frame = 1; frame <= kFrames; ++frame) {
    TraceRow f = rows[frame - 1];
    EXPECT_EQ(f["frame"], std::to_string(frame));
    EXPECT_EQ(f["display_time_ns"], std::to_string(displayTimes[frame - 1]));
    // The press is scripted for frame 2 and never undone, so the button reads 1 from there on.
    EXPECT_EQ(f["right_a"], frame >= 2 ? "1" : "0");
    EXPECT_EQ(f["left_a"], "0");
    EXPECT_FALSE(f["right_grip_x"].empty());
    if (frame == kNoRenderFrame) {
      EXPECT_EQ(f["should_render"], "0");
      EXPECT_EQ(f["layer_count"], "0");
      EXPECT_EQ(f["left_r"], "");
      continue;
    }
    EXPECT_EQ(f["should_render"], "1");
    EXPECT_EQ(f["layer_count"], "1");
    const char* prefixes[2][4] = {{"left_r", "left_g", "left_b_ch", "left_alpha"},
                                  {"right_r", "right_g", "right_b_ch", "right_alpha"}};
    for (uint32_t eye = 0; eye < 2; ++eye) {
      // The centre in the eye's own coordinates: the 40 wide right eye in frame 1 gives 20, 24,
      // 11, 200.
      const std::array<uint8_t, 4> want = pattern(l.eyeWidth[eye] / 2, kEyeHeight / 2, frame, eye);
      for (int c = 0; c < 4; ++c)
        EXPECT_EQ(f[prefixes[eye][c]], std::to_string(want[c])) << "frame " << frame << " " << prefixes[eye][c];
    }
  }

  for (uint32_t eye = 0; eye < 2; ++eye) {
    const Png png = readPng(pngDir + "/frame" + std::to_string(kPngFrame) + (eye == 0 ? "_left.png" : "_right.png"));
    ASSERT_EQ(png.width, l.eyeWidth[eye]);
    ASSERT_EQ(png.height, kEyeHeight);
    // The edge pixels show that the cut-out starts and ends in the right place and takes nothing
    // from the other eye. At 5, 17 of the left eye the bytes are 5, 17, 40, 200.
    for (uint32_t y : {0u, 17u, kEyeHeight - 1})
      for (uint32_t x : {0u, 5u, l.eyeWidth[eye] - 1}) {
        const std::array<uint8_t, 4> want = pattern(x, y, kPngFrame, eye);
        const uint8_t* got = &png.rgba[(y * png.width + x) * 4];
        EXPECT_EQ(std::vector<uint8_t>(got, got + 4), std::vector<uint8_t>(want.begin(), want.end()))
            << "eye " << eye << " at " << x << "," << y;
      }
  }
}

// The name becomes a test name suffix, a file name and a directory, so it must be unique and hold
// only letters, digits and underscores. One format is SRGB and one UNORM, yet both expect the
// stored bytes without conversion.
INSTANTIATE_TEST_SUITE_P(Layouts, Compositor,
                         ::testing::Values(Layout{"multiview_rgba", VK_FORMAT_R8G8B8A8_SRGB, true, {64, 64}},
                                           Layout{"side_by_side_bgra", VK_FORMAT_B8G8R8A8_UNORM, false, {64, 40}}),
                         [](const auto& param) { return std::string(param.param.name); });

}  // namespace
}  // namespace simxr_test
