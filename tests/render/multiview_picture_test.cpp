// A real picture through the XR plain pipeline: one multiview pass with
// view mask 3 into a two-layer target, one matrix per view, read back.
#include "app/app_window.h"
#include "core/memory_arena.h"
#include "render/gpu_memory.h"
#include "render/image_views.h"
#include "render/renderer.h"
#include "tests/render/vulkan_validation.h"
#include "tests/render/picture_readback.h"
#include "tests/support/xvfb_server.h"
#include "tests/support/memory_arena_once.h"
#include "tests/support/stdout_capture.h"
#include "xr/xr_context.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr uint32_t kEye = 32;  // pixels per side; one NDC unit is 16 pixels
constexpr VkFormat kColorFormat = VK_FORMAT_R8G8B8A8_SRGB;
constexpr VkFormat kDepthFormat = VK_FORMAT_D32_SFLOAT;

struct Vertex {
  float position[3];
  float colour[3];
};
static_assert(sizeof(Vertex) == 24);

using Rgba = std::array<uint8_t, 4>;
constexpr Rgba kRed = {255, 0, 0, 255};
constexpr Rgba kGreen = {0, 255, 0, 255};
constexpr Rgba kYellow = {255, 255, 0, 255};

// A square at depth z, one triangle counter-clockwise and one clockwise.
void addSquare(std::vector<Vertex>& vertices, std::vector<uint32_t>& indices, float x0, float x1, float y0, float y1,
               float z, const float (&c)[3]) {
  const uint32_t base = static_cast<uint32_t>(vertices.size());
  vertices.push_back({{x0, y0, z}, {c[0], c[1], c[2]}});
  vertices.push_back({{x1, y0, z}, {c[0], c[1], c[2]}});
  vertices.push_back({{x1, y1, z}, {c[0], c[1], c[2]}});
  vertices.push_back({{x0, y1, z}, {c[0], c[1], c[2]}});
  for (uint32_t i : {0u, 1u, 2u, 0u, 3u, 2u}) indices.push_back(base + i);
}

ImageTarget createLayeredImage(VkFormat format, VkImageUsageFlags usage, VkImageAspectFlags aspect) {
  VkImageCreateInfo info{};
  info.sType = VK_STRUCTURE_TYPE_IMAGE_CREATE_INFO;
  info.imageType = VK_IMAGE_TYPE_2D;
  info.format = format;
  info.extent = {kEye, kEye, 1};
  info.mipLevels = 1;
  info.arrayLayers = 2;
  info.samples = VK_SAMPLE_COUNT_1_BIT;
  info.tiling = VK_IMAGE_TILING_OPTIMAL;
  info.usage = usage;
  info.sharingMode = VK_SHARING_MODE_EXCLUSIVE;
  ImageTarget target{};
  EXPECT_EQ(vkCreateImage(gMemoryArena.renderer->r_device, &info, nullptr, &target.image), VK_SUCCESS);
  giveImageMemory(target, {"alloc", "bind"});
  EXPECT_EQ(createTargetView(target.image, format, aspect, 2, &target.view), VK_SUCCESS);
  return target;
}

struct Picture {
  std::vector<uint8_t> bytes;  // layer 0 then layer 1, packed RGBA rows
  Rgba at(uint32_t layer, uint32_t x, uint32_t y) const {
    const size_t offset = ((layer * kEye + y) * kEye + x) * 4;
    return {bytes[offset], bytes[offset + 1], bytes[offset + 2], bytes[offset + 3]};
  }
  // Both layers as letters (R, G, B, Y; '.' for anything else), to see a
  // failure at a glance.
  std::string sketch() const {
    std::string text;
    for (uint32_t layer = 0; layer < 2; ++layer) {
      for (uint32_t y = 0; y < kEye; ++y) {
        for (uint32_t x = 0; x < kEye; ++x) {
          const Rgba c = at(layer, x, y);
          text += c == kRed ? 'R' : c == kGreen ? 'G' : c == kYellow ? 'Y' : c == Rgba{0, 0, 255, 255} ? 'B' : '.';
        }
        text += '\n';
      }
      text += '\n';
    }
    return text;
  }
};

// Records what the XR frame records for one image slot, plus the layout
// changes a runtime's image and the readback need, and runs it.
Picture renderBatch(const std::vector<Vertex>& vertices, const std::vector<uint32_t>& indices,
                    const std::array<float, 32>& matrices) {
  const Renderer& r = *gMemoryArena.renderer;
  XrContext& xr = *gMemoryArena.xr;
  ImageTarget color = createLayeredImage(kColorFormat,
                                         VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT | VK_IMAGE_USAGE_TRANSFER_SRC_BIT,
                                         VK_IMAGE_ASPECT_COLOR_BIT);
  const size_t pictureBytes = 2 * kEye * kEye * 4;
  BufferRecord readback{};
  createHostBuffer(readback, pictureBytes, VK_BUFFER_USAGE_TRANSFER_DST_BIT);

  // Upload into slot 0's geometry buffer: indices at 0, vertices behind.
  const VkDeviceSize vertexOffset = indices.size() * 4;
  void* mapped = nullptr;
  EXPECT_EQ(vkMapMemory(r.r_device, xr.m_geometryBuffers[0].memory, 0, 0x200000, 0, &mapped), VK_SUCCESS);
  std::memcpy(mapped, indices.data(), indices.size() * 4);
  std::memcpy(static_cast<uint8_t*>(mapped) + vertexOffset, vertices.data(), vertices.size() * sizeof(Vertex));
  vkUnmapMemory(r.r_device, xr.m_geometryBuffers[0].memory);

  VkCommandBuffer commands = xr.m_commandBuffers[0];
  vkResetCommandPool(r.r_device, xr.m_commandPools[0], 0);
  VkCommandBufferBeginInfo begin{};
  begin.sType = VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO;
  begin.flags = VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT;
  vkBeginCommandBuffer(commands, &begin);
  transitionLayers(commands, color.image, VK_IMAGE_ASPECT_COLOR_BIT, 2, VK_IMAGE_LAYOUT_UNDEFINED,
             VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL, 0, VK_ACCESS_COLOR_ATTACHMENT_WRITE_BIT,
             VK_PIPELINE_STAGE_TOP_OF_PIPE_BIT, VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT);
  transitionLayers(commands, xr.m_depth.image, VK_IMAGE_ASPECT_DEPTH_BIT, 2, VK_IMAGE_LAYOUT_UNDEFINED,
             VK_IMAGE_LAYOUT_DEPTH_STENCIL_ATTACHMENT_OPTIMAL, 0, VK_ACCESS_DEPTH_STENCIL_ATTACHMENT_WRITE_BIT,
             VK_PIPELINE_STAGE_TOP_OF_PIPE_BIT, VK_PIPELINE_STAGE_EARLY_FRAGMENT_TESTS_BIT);

  VkRenderingAttachmentInfo colorAttachment{};
  colorAttachment.sType = VK_STRUCTURE_TYPE_RENDERING_ATTACHMENT_INFO;
  colorAttachment.imageView = color.view;
  colorAttachment.imageLayout = VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL;
  colorAttachment.loadOp = VK_ATTACHMENT_LOAD_OP_CLEAR;
  colorAttachment.storeOp = VK_ATTACHMENT_STORE_OP_STORE;
  colorAttachment.clearValue.color = {{0.1f, 0.1f, 0.1f, 1.0f}};
  VkRenderingAttachmentInfo depthAttachment{};
  depthAttachment.sType = VK_STRUCTURE_TYPE_RENDERING_ATTACHMENT_INFO;
  depthAttachment.imageView = xr.m_depth.view;
  depthAttachment.imageLayout = VK_IMAGE_LAYOUT_DEPTH_STENCIL_ATTACHMENT_OPTIMAL;
  depthAttachment.loadOp = VK_ATTACHMENT_LOAD_OP_CLEAR;
  depthAttachment.storeOp = VK_ATTACHMENT_STORE_OP_DONT_CARE;
  depthAttachment.clearValue.depthStencil = {0.0f, 0};
  VkRenderingInfo rendering{};
  rendering.sType = VK_STRUCTURE_TYPE_RENDERING_INFO;
  rendering.renderArea = {{0, 0}, {kEye, kEye}};
  rendering.layerCount = 2;
  rendering.viewMask = 0b11;
  rendering.colorAttachmentCount = 1;
  rendering.pColorAttachments = &colorAttachment;
  rendering.pDepthAttachment = &depthAttachment;
  vkCmdBeginRendering(commands, &rendering);

  vkCmdBindPipeline(commands, VK_PIPELINE_BIND_POINT_GRAPHICS, xr.m_pipelines[0]);
  const VkViewport viewport = {0, 0, static_cast<float>(kEye), static_cast<float>(kEye), 0, 1};
  const VkRect2D scissor = {{0, 0}, {kEye, kEye}};
  vkCmdSetViewport(commands, 0, 1, &viewport);
  vkCmdSetScissor(commands, 0, 1, &scissor);
  vkCmdBindVertexBuffers(commands, 0, 1, &xr.m_geometryBuffers[0].buffer, &vertexOffset);
  vkCmdBindIndexBuffer(commands, xr.m_geometryBuffers[0].buffer, 0, VK_INDEX_TYPE_UINT32);
  const float key[4] = {0, 0, 0, 0};
  vkCmdPushConstants(commands, xr.m_pipelineLayout, VK_SHADER_STAGE_VERTEX_BIT, 0, 128, matrices.data());
  vkCmdPushConstants(commands, xr.m_pipelineLayout, VK_SHADER_STAGE_FRAGMENT_BIT, 128, 16, key);
  vkCmdDrawIndexed(commands, static_cast<uint32_t>(indices.size()), 1, 0, 0, 0);
  vkCmdEndRendering(commands);

  Picture picture;
  picture.bytes = finishAndReadBack(commands, color.image, kEye, 2, readback);

  vkDestroyBuffer(r.r_device, readback.buffer, nullptr);
  vkFreeMemory(r.r_device, readback.memory, nullptr);
  destroyImageTarget(r.r_device, color);
  return picture;
}

// Column-major: view 0 sees the scene as it is, view 1 shifted right by
// half a unit (8 pixels).
std::array<float, 32> eyeMatrices() {
  std::array<float, 32> m{};
  for (uint32_t eye = 0; eye < 2; ++eye) {
    float* e = m.data() + 16 * eye;
    e[0] = e[5] = e[10] = e[15] = 1.0f;
  }
  m[16 + 12] = 0.5f;
  return m;
}

// What the picture needs of the device beyond Vulkan 1.3's guarantees: the
// XR layout takes 144 bytes of push constants (128 are guaranteed), and the
// driver must route each view of a dynamic-rendering multiview pass to its
// own layer, which Mesa lavapipe 22 does not (both views land in layer 0).
// Empty when the device can show the picture, else the reason it cannot.
std::string pictureUnsupportedReason() {
  const Renderer& r = *gMemoryArena.renderer;
  VkPhysicalDeviceDriverProperties driver{};
  driver.sType = VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_DRIVER_PROPERTIES;
  VkPhysicalDeviceProperties2 properties{};
  properties.sType = VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_PROPERTIES_2;
  properties.pNext = &driver;
  vkGetPhysicalDeviceProperties2(r.r_physicalDevice, &properties);
  if (properties.properties.limits.maxPushConstantsSize < 144) {
    return "the device offers " + std::to_string(properties.properties.limits.maxPushConstantsSize) +
           " bytes of push constants; the XR layout needs 144";
  }
  if (driver.driverID == VK_DRIVER_ID_MESA_LLVMPIPE && std::string(driver.driverInfo).rfind("Mesa 22.", 0) == 0) {
    return std::string(driver.driverInfo) + " draws every view of a multiview pass into layer 0";
  }
  return "";
}

}  // namespace

TEST(MultiviewPicture, BothViewsDrawnWithTheirOwnMatrixAndReversedDepth) {
  ASSERT_TRUE(ensureXvfb());
  enableValidationLog();
  ensureMemoryArena();
  XrContext& xr = *gMemoryArena.xr;

  registerKeyboard();
  createAppWindow();
  StdoutCapture console;
  initRenderer();
  destroyAppWindow();
  const std::string unsupported = pictureUnsupportedReason();
  if (!unsupported.empty()) {
    destroyRenderer();
    GTEST_SKIP() << unsupported;
  }

  // What the session set-up fills before the XR steps run.
  xr.m_eyeExtent = {kEye, kEye};
  xr.m_colorFormat = kColorFormat;
  xr.m_depthFormat = kDepthFormat;
  xr.m_sampleCount = VK_SAMPLE_COUNT_1_BIT;
  xr.m_depth = createLayeredImage(kDepthFormat,
                                  VK_IMAGE_USAGE_DEPTH_STENCIL_ATTACHMENT_BIT | VK_IMAGE_USAGE_TRANSIENT_ATTACHMENT_BIT,
                                  VK_IMAGE_ASPECT_DEPTH_BIT);
  xr.createXrPipelineLayout();
  xr.createXrPipelines();
  xr.createXrCommandObjects();
  xr.createXrBuffers();
  EXPECT_EQ(console.take(), "\nOpenXR wants different gpu");
  ASSERT_NE(xr.m_pipelines[0], VK_NULL_HANDLE);
  ASSERT_NE(xr.m_pipelines[1], VK_NULL_HANDLE);
  for (uint32_t i = 0; i < kXrImageSlots; ++i) {
    ASSERT_NE(xr.m_commandBuffers[i], VK_NULL_HANDLE);
    ASSERT_NE(xr.m_geometryBuffers[i].memory, VK_NULL_HANDLE);
  }

  std::vector<Vertex> vertices;
  std::vector<uint32_t> indices;
  // Order matters: the near square comes first, so the far enclosing quad
  // drawn after it must lose the depth test; the yellow square lies exactly
  // on the blue one and wins because equal depth passes.
  addSquare(vertices, indices, -0.75f, -0.25f, -0.25f, 0.25f, 0.9f, {0, 1, 0});  // near, green
  addSquare(vertices, indices, -3.0f, 3.0f, -3.0f, 3.0f, 0.1f, {1, 0, 0});       // enclosing, red
  addSquare(vertices, indices, 0.25f, 0.75f, -0.25f, 0.25f, 0.5f, {0, 0, 1});    // blue
  addSquare(vertices, indices, 0.25f, 0.75f, -0.25f, 0.25f, 0.5f, {1, 1, 0});    // on it, yellow
  const Picture picture = renderBatch(vertices, indices, eyeMatrices());

  struct Expected {
    uint32_t layer, x, y;
    Rgba colour;
  };
  const Expected cases[] = {
      {0, 1, 1, kRed},        {1, 1, 1, kRed},          // the enclosing quad fills both views
      {0, 30, 30, kRed},      {1, 30, 30, kRed},        //
      {0, 8, 16, kGreen},     {1, 16, 16, kGreen},      // the near square, 8 pixels apart
      {0, 16, 16, kRed},      {1, 8, 16, kRed},         // where the other view has it
      {0, 24, 16, kYellow},   {1, 31, 16, kYellow},     // equal depth passes
      {0, 5, 13, kGreen},     {0, 11, 19, kGreen},      // both triangles of the square
  };
  for (const Expected& e : cases) {
    EXPECT_EQ(picture.at(e.layer, e.x, e.y), e.colour)
        << "layer " << e.layer << " at " << e.x << "," << e.y << "\n" << picture.sketch();
  }

  xr.destroyXrVulkanObjects();
  destroyRenderer();
  EXPECT_EQ(validationLog(), "");
}
