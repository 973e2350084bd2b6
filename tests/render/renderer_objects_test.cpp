// The renderer's buffers, staging upload and the XR path's Vulkan objects on
// this machine's device, under the validation layer, whose object tracker
// reports at vkDestroyDevice every object still alive. The calls that make
// and destroy buffers and descriptor objects are recorded on the way to the
// loader (vulkan_call_log.h).
#include "core/memory_arena.h"
#include "render/desktop_resources.h"
#include "render/gpu_memory.h"
#include "render/image_targets.h"
#include "render/push_constant_layout.h"
#include "render/renderer.h"
#include "render/texture_store.h"
#include "tests/render/live_renderer.h"
#include "tests/render/vulkan_call_log.h"
#include "xr/xr_context.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

using ::testing::HasSubstr;

constexpr VkDeviceSize kExpectedGeometryBytes = 0x200000;
// maxPushConstantsSize every Vulkan device offers.
constexpr uint32_t kGuaranteedPushBytes = 128;
constexpr VkDeviceSize kDesktopBufferBytes = 41943040;

uint64_t handle(VkBuffer buffer) { return reinterpret_cast<uint64_t>(buffer); }

// A buffer of its own memory: at least `size` bytes, the allocation exactly
// the buffer's requirement, from a type with every host-buffer flag, and
// mappable as a whole.
void expectHostBuffer(const BufferRecord& record, VkDeviceSize size, const std::string& what) {
  const Renderer& r = *gMemoryArena.renderer;
  ASSERT_NE(record.buffer, VK_NULL_HANDLE) << what;
  ASSERT_NE(record.memory, VK_NULL_HANDLE) << what;
  VkMemoryRequirements needs{};
  vkGetBufferMemoryRequirements(r.r_device, record.buffer, &needs);
  EXPECT_GE(needs.size, size) << what;
  ASSERT_EQ(memoryAllocations().count(record.memory), 1u) << what;
  const MemoryAllocation& allocation = memoryAllocations()[record.memory];
  EXPECT_EQ(allocation.size, needs.size) << what;
  EXPECT_NE(needs.memoryTypeBits & (1u << allocation.typeIndex), 0u) << what;
  const VkMemoryPropertyFlags flags = gMemoryArena.memoryProperties->memoryTypes[allocation.typeIndex].propertyFlags;
  EXPECT_EQ(flags & kHostBufferMemory, kHostBufferMemory) << what << ": type " << allocation.typeIndex;
  void* mapped = nullptr;
  EXPECT_EQ(vkMapMemory(r.r_device, record.memory, 0, size, 0, &mapped), VK_SUCCESS) << what;
  if (mapped != nullptr) vkUnmapMemory(r.r_device, record.memory);
}

// Stage, offset and size of each range, to compare and print.
std::vector<std::vector<uint32_t>> rangesOf(VkPipelineLayout layout) {
  std::vector<std::vector<uint32_t>> out;
  for (const VkPushConstantRange& range : pushConstantRanges()[layout])
    out.push_back({range.stageFlags, range.offset, range.size});
  return out;
}

// destroyXrVulkanObjects' order for the record as it is now: the device wait
// comes first, as the last XR submission carries no fence.
std::vector<VulkanCall> xrTeardownOrder(const XrContext& xr, VkDevice device) {
  CallOrder o;
  o.add("vkDeviceWaitIdle", device);
  for (VkCommandPool pool : xr.m_commandPools) o.add("vkDestroyCommandPool", pool);
  for (VkFence fence : xr.m_slotFences) o.add("vkDestroyFence", fence);
  for (VkPipeline pipeline : xr.m_pipelines) o.add("vkDestroyPipeline", pipeline);
  o.add("vkDestroyPipelineLayout", xr.m_pipelineLayout);
  for (const VkPipelineShaderStageCreateInfo& stage : xr.m_shaderStages) o.add("vkDestroyShaderModule", stage.module);
  for (const BufferRecord& buffer : xr.m_geometryBuffers) {
    o.add("vkDestroyBuffer", buffer.buffer);
    o.add("vkFreeMemory", buffer.memory);
  }
  for (uint32_t i = 0; i < xr.m_swapchainImageCount; ++i) o.add("vkDestroyImageView", xr.m_swapchainImages[i].view);
  o.add("vkDestroyImageView", xr.m_depth.view);
  o.add("vkDestroyImage", xr.m_depth.image);
  o.add("vkFreeMemory", xr.m_depth.memory);
  return o.calls;
}

// Every start-up below must end in this: a clean start shows only the
// image-count box (lavapipe hands out 3 images) and prints only the GPU line.
void expectCleanStartup(const RendererStartupOutput& startup) {
  EXPECT_EQ(startup.console, "\nOpenXR wants different gpu");
  EXPECT_EQ(startup.boxes, "\nFatal Error: swapchainImageCount is not 2\n");
}

}  // namespace

TEST(XrVulkanObjects, CommandObjectsAndGeometryBuffersMadeAndAllReleased) {
  const RendererStartupOutput startup = startLiveRenderer();
  ASSERT_TRUE(startup.started);
  expectCleanStartup(startup);
  const size_t logStart = validationLog().size();
  const Renderer& r = *gMemoryArena.renderer;
  XrContext& xr = *gMemoryArena.xr;

  // Five images, so slots beyond the smallest swapchains are made too, and
  // only as many as the runtime handed out. The layout keeps within the 128
  // bytes of push constants every device offers: the matrices alone, the XR
  // fragment stages take none.
  constexpr uint32_t kImages = 5;
  const XrStepsOutput steps = makeXrObjects(32, kImages);
  EXPECT_EQ(steps.console, "");
  EXPECT_EQ(steps.boxes, "");

  for (uint32_t i = 0; i < kImages; ++i) {
    EXPECT_NE(xr.m_commandPools[i], VK_NULL_HANDLE) << i;
    EXPECT_NE(xr.m_commandBuffers[i], VK_NULL_HANDLE) << i;
    EXPECT_NE(xr.m_slotFences[i], VK_NULL_HANDLE) << i;
    expectHostBuffer(xr.m_geometryBuffers[i], kExpectedGeometryBytes, "geometry buffer " + std::to_string(i));
  }
  for (uint32_t i = kImages; i < kXrImageSlots; ++i) {
    EXPECT_EQ(xr.m_commandPools[i], VK_NULL_HANDLE) << i;
    EXPECT_EQ(xr.m_slotFences[i], VK_NULL_HANDLE) << i;
    EXPECT_EQ(xr.m_geometryBuffers[i].buffer, VK_NULL_HANDLE) << i;
  }
  EXPECT_NE(xr.m_commandPools[0], xr.m_commandPools[1]);
  EXPECT_NE(xr.m_commandPools[1], xr.m_commandPools[2]);
  EXPECT_NE(xr.m_pipelines[0], VK_NULL_HANDLE);
  EXPECT_NE(xr.m_pipelines[1], VK_NULL_HANDLE);
  ASSERT_NE(xr.m_pipelineLayout, VK_NULL_HANDLE);
  using Ranges = std::vector<std::vector<uint32_t>>;
  static_assert(XR_VERTEX_PUSH_BYTES <= kGuaranteedPushBytes);
  static_assert(DESKTOP_VERTEX_PUSH_BYTES + DESKTOP_KEY_PUSH_BYTES <= kGuaranteedPushBytes);
  EXPECT_EQ(rangesOf(xr.m_pipelineLayout), (Ranges{{VK_SHADER_STAGE_VERTEX_BIT, 0, XR_VERTEX_PUSH_BYTES}}));
  EXPECT_EQ(rangesOf(r.r_pipelineLayout),
            (Ranges{{VK_SHADER_STAGE_VERTEX_BIT, 0, DESKTOP_VERTEX_PUSH_BYTES},
                    {VK_SHADER_STAGE_FRAGMENT_BIT, DESKTOP_VERTEX_PUSH_BYTES, DESKTOP_KEY_PUSH_BYTES}}));

  const std::vector<VulkanCall> order = xrTeardownOrder(xr, r.r_device);
  std::vector<uint64_t> made;
  for (uint32_t i = 0; i < kImages; ++i) made.push_back(handle(xr.m_geometryBuffers[i].buffer));
  const size_t mark = vulkanCalls().size();
  xr.destroyXrVulkanObjects();
  EXPECT_EQ(callsWithHandlesSince(mark), order);
  EXPECT_EQ(handlesOf("vkDestroyBuffer", mark), made);
  // A destroyed buffer record is null again, so a second teardown is harmless.
  for (const BufferRecord& buffer : xr.m_geometryBuffers) {
    EXPECT_EQ(buffer.buffer, VK_NULL_HANDLE);
    EXPECT_EQ(buffer.memory, VK_NULL_HANDLE);
  }
  stopLiveRenderer();
  // Pools, buffers, memory, depth image and view left alive would be named
  // here by the object tracker.
  EXPECT_EQ(validationLogSince(logStart), "");
}

TEST(DesktopBuffers, FortyMiBEachInDeviceLocalHostVisibleCoherentMemory) {
  const RendererStartupOutput startup = startLiveRenderer();
  ASSERT_TRUE(startup.started);
  expectCleanStartup(startup);
  const size_t logStart = validationLog().size();
  const Renderer& r = *gMemoryArena.renderer;
  expectHostBuffer(r.r_buffers[0], kDesktopBufferBytes, "r_buffers 0");
  expectHostBuffer(r.r_buffers[1], kDesktopBufferBytes, "r_buffers 1");
  EXPECT_NE(r.r_buffers[0].buffer, r.r_buffers[1].buffer);

  // The pool goes right after its layout.
  const VkDescriptorSetLayout layout = r.r_descriptorSetLayout;
  const VkDescriptorPool pool = r.r_descriptorPool;
  const size_t mark = vulkanCalls().size();
  stopLiveRenderer();
  std::vector<std::string> order;
  for (size_t i = mark; i < vulkanCalls().size(); ++i) {
    const VulkanCall& call = vulkanCalls()[i];
    if (call.handle == reinterpret_cast<uint64_t>(layout) || call.handle == reinterpret_cast<uint64_t>(pool)) {
      order.push_back(call.name);
    }
  }
  EXPECT_EQ(order, (std::vector<std::string>{"vkDestroyDescriptorSetLayout", "vkDestroyDescriptorPool"}));
  EXPECT_EQ(validationLogSince(logStart), "");
}

// Each buffer kind, with one required flag taken away from every memory
// type of the device: no type fits, so the process must end with the
// memory-type message. A search that does not require the flag would
// allocate and go on. The live renderer has the driver's threads running:
// each death runs in a fresh process of this test (threadsafe), not in a
// fork of this one.
TEST(HostBufferMemoryDeathTest, EveryRequiredFlagIsAskedFor) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const RendererStartupOutput startup = startLiveRenderer();
  ASSERT_TRUE(startup.started);
  const size_t logStart = validationLog().size();
  XrContext& xr = *gMemoryArena.xr;
  TextureStore& store = *gMemoryArena.desktopTexture;

  struct Kind {
    const char* what;
    std::function<void()> make;
  };
  const Kind kinds[] = {
      {"XR geometry buffers",
       [&] {
         xr.m_swapchainImageCount = 3;
         xr.createXrBuffers();
       }},
      // A full store skips the texture upload, so the buffers come first.
      {"desktop buffers",
       [&] {
         store.textureCount = kTextureSlots;
         createDesktopResources();
       }},
      {"staging buffer", [&] { store.ensureStagingBuffer(64); }},
  };
  const VkMemoryPropertyFlags flags[] = {VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT, VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT,
                                         VK_MEMORY_PROPERTY_HOST_COHERENT_BIT};
  VkPhysicalDeviceMemoryProperties& memory = *gMemoryArena.memoryProperties;
  for (const Kind& kind : kinds) {
    for (VkMemoryPropertyFlags flag : flags) {
      EXPECT_EXIT(
          {
            dup2(STDERR_FILENO, STDOUT_FILENO);  // the message is console output
            for (uint32_t i = 0; i < memory.memoryTypeCount; ++i) memory.memoryTypes[i].propertyFlags &= ~flag;
            kind.make();
          },
          ::testing::ExitedWithCode(1), "Cannot find memory type suitable for the request")
          << kind.what << " without flag " << flag;
    }
  }
  stopLiveRenderer();
  EXPECT_EQ(validationLogSince(logStart), "");
}

TEST(TextureStaging, KeptWhileBigEnoughReplacedWhenTooSmall) {
  const RendererStartupOutput startup = startLiveRenderer();
  ASSERT_TRUE(startup.started);
  expectCleanStartup(startup);
  const size_t logStart = validationLog().size();
  TextureStore& store = *gMemoryArena.desktopTexture;
  // The start-up's 1024 x 1024 texture made the first staging buffer.
  ASSERT_GE(store.stagingSize, 4194304u);
  ASSERT_NE(store.stagingBuffer, VK_NULL_HANDLE);

  struct Upload {
    ImageSize size;
    bool replaces;
  };
  const Upload uploads[] = {
      {{1024, 1024}, false},  // exactly what the staging holds
      {{256, 256}, false},    // smaller
      {{1024, 1025}, true},   // one row more
      {{1024, 1025}, false},  // the new one holds it
      {{2048, 1024}, true},
  };
  const uint8_t grey[4] = {128, 128, 128, 255};
  for (const Upload& upload : uploads) {
    std::vector<uint32_t> pixels(static_cast<size_t>(upload.size.width) * upload.size.height);
    ImageRecord picture;
    initImageRecord(picture, upload.size, grey, pixels.data());
    const VkBuffer before = store.stagingBuffer;
    const uint32_t sizeBefore = store.stagingSize;
    const size_t mark = vulkanCalls().size();
    StdoutCapture console;
    StderrCapture boxes;
    store.uploadTexture(store.textureCount++, picture);
    EXPECT_EQ(console.take(), "");
    EXPECT_EQ(boxes.take(), "");

    const std::string what = std::to_string(upload.size.width) + " x " + std::to_string(upload.size.height);
    const std::vector<uint64_t> created = handlesOf("vkCreateBuffer", mark);
    const std::vector<uint64_t> destroyed = handlesOf("vkDestroyBuffer", mark);
    EXPECT_GE(store.stagingSize, imageByteSize(picture)) << what;
    EXPECT_NE(store.slots[store.textureCount - 1].view, VK_NULL_HANDLE) << what;
    if (upload.replaces) {
      EXPECT_EQ(created, std::vector<uint64_t>{handle(store.stagingBuffer)}) << what;
      EXPECT_EQ(destroyed, std::vector<uint64_t>{handle(before)}) << what;
      ASSERT_EQ(memoryAllocations().count(store.stagingMemory), 1u) << what;
      EXPECT_EQ(memoryAllocations()[store.stagingMemory].size, store.stagingSize) << what;
    } else {
      EXPECT_TRUE(created.empty()) << what;
      EXPECT_TRUE(destroyed.empty()) << what;
      EXPECT_EQ(store.stagingBuffer, before) << what;
      EXPECT_EQ(store.stagingSize, sizeBefore) << what;
    }
  }
  stopLiveRenderer();
  // A replaced staging buffer or its memory left alive would be named here.
  EXPECT_EQ(validationLogSince(logStart), "");
}

// A descriptor-set layout that cannot be made: start-up reports it and the
// layout-dependent steps, and goes on; at shutdown the layout's step is
// skipped as a whole, so its pool is not destroyed either.
TEST(DescriptorSetLayoutFailure, StartupGoesOnAndShutdownSkipsLayoutAndPool) {
  failDescriptorSetLayouts(true);
  const RendererStartupOutput startup = startLiveRenderer();
  failDescriptorSetLayouts(false);
  ASSERT_TRUE(startup.started);
  const size_t logStart = validationLog().size();
  const Renderer& r = *gMemoryArena.renderer;
  EXPECT_EQ(startup.console,
            "\nOpenXR wants different gpu\nFailed to vkCreateDescriptorSetLayout\nFailed to create pipeline layout"
            "\nFailed to vkAllocateDescriptorSets");
  EXPECT_EQ(startup.boxes, "\nFatal Error: swapchainImageCount is not 2\n");
  EXPECT_EQ(r.r_descriptorSetLayout, VK_NULL_HANDLE);
  EXPECT_EQ(r.r_pipelineLayout, VK_NULL_HANDLE);
  EXPECT_EQ(r.r_pipelines[0], VK_NULL_HANDLE);
  EXPECT_EQ(r.r_pipelines[1], VK_NULL_HANDLE);
  EXPECT_EQ(r.r_descriptorSets[0], VK_NULL_HANDLE);
  ASSERT_NE(r.r_descriptorPool, VK_NULL_HANDLE);

  const size_t mark = vulkanCalls().size();
  stopLiveRenderer();
  EXPECT_TRUE(handlesOf("vkDestroyDescriptorSetLayout", mark).empty());
  EXPECT_TRUE(handlesOf("vkDestroyDescriptorPool", mark).empty());
  // The pool is then the one object alive at vkDestroyDevice.
  const std::string log = validationLogSince(logStart);
  size_t leaks = 0;
  for (size_t at = log.find("has not been destroyed"); at != std::string::npos;
       at = log.find("has not been destroyed", at + 1)) {
    ++leaks;
  }
  EXPECT_EQ(leaks, 1u) << log;
  EXPECT_THAT(log, HasSubstr("VkDescriptorPool"));
}
