// Loads the bench's GPU timer layer into a Vulkan device of this process,
// submits work of known shapes and reads the layer's file back: one line per
// submit carrying command buffers, none for one without, every pair of
// timestamps ordered, durations positive and in ticks times the period.
#include <gtest/gtest.h>
#include <vulkan/vulkan.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "support/test_output.h"

namespace {

// The fields stand in the column order of the file. The first two are nanoseconds, while begin and
// end are raw timestamp ticks.
struct Line {
  unsigned long long submitNs, gpuNs, begin, end;
};

// Keeps just the lines that start with four comma-separated numbers, so a heading or a cut-off
// line is skipped. A file that can't be opened gives an empty vector, which the caller's line
// count then catches.
std::vector<Line> readLines(const std::string& path) {
  std::vector<Line> lines;
  std::ifstream in(path);
  std::string text;
  while (std::getline(in, text)) {
    Line l{};
    if (std::sscanf(text.c_str(), "%llu,%llu,%llu,%llu", &l.submitNs, &l.gpuNs, &l.begin, &l.end) == 4) lines.push_back(l);
  }
  return lines;
}

TEST(GpuTimerLayer, TimesEachSubmitWithCommandBuffers) {
  const std::string dir = makeTestDirectory("gpu-timer");
  ASSERT_FALSE(dir.empty());
  const std::string times = dir + "/gpu.csv";
  // The environment has to be set before vkCreateInstance, since that is when the Vulkan loader
  // looks up the layers to enable.
  setenv("VK_LAYER_PATH", GPU_TIMER_LAYER_DIR, 1);
  setenv("VK_INSTANCE_LAYERS", "VK_LAYER_QUOBBIN_bench_gpu_timer", 1);
  setenv("QUOBBIN_BENCH_GPU_TIMES", times.c_str(), 1);

  VkApplicationInfo app{VK_STRUCTURE_TYPE_APPLICATION_INFO, nullptr, "gpu_timer_layer_test", 1, nullptr, 0,
                        VK_API_VERSION_1_1};
  VkInstanceCreateInfo instanceInfo{VK_STRUCTURE_TYPE_INSTANCE_CREATE_INFO, nullptr, 0, &app, 0, nullptr, 0, nullptr};
  VkInstance instance = VK_NULL_HANDLE;
  ASSERT_EQ(vkCreateInstance(&instanceInfo, nullptr, &instance), VK_SUCCESS);
  uint32_t count = 1;
  VkPhysicalDevice physical = VK_NULL_HANDLE;
  // With room for one device, a machine that has several answers VK_INCOMPLETE, a positive code,
  // while errors are negative. Comparing with >= accepts the first device either way, and the
  // count check below catches a machine with none.
  ASSERT_GE(vkEnumeratePhysicalDevices(instance, &count, &physical), VK_SUCCESS);
  ASSERT_EQ(count, 1u);
  VkPhysicalDeviceProperties props{};
  vkGetPhysicalDeviceProperties(physical, &props);
  uint32_t familyCount = 0;
  vkGetPhysicalDeviceQueueFamilyProperties(physical, &familyCount, nullptr);
  std::vector<VkQueueFamilyProperties> families(familyCount);
  vkGetPhysicalDeviceQueueFamilyProperties(physical, &familyCount, families.data());
  uint32_t family = 0;
  while (family < familyCount && !(families[family].queueFlags & VK_QUEUE_GRAPHICS_BIT)) ++family;
  ASSERT_LT(family, familyCount);
  // Zero valid bits means this queue family can't write timestamps at all, so there would be
  // nothing to measure.
  if (families[family].timestampValidBits == 0) GTEST_SKIP() << "this driver has no timestamps";

  const float priority = 1.0f;
  VkDeviceQueueCreateInfo queueInfo{VK_STRUCTURE_TYPE_DEVICE_QUEUE_CREATE_INFO, nullptr, 0, family, 1, &priority};
  VkDeviceCreateInfo deviceInfo{VK_STRUCTURE_TYPE_DEVICE_CREATE_INFO, nullptr, 0, 1, &queueInfo, 0, nullptr, 0, nullptr,
                                nullptr};
  VkDevice device = VK_NULL_HANDLE;
  ASSERT_EQ(vkCreateDevice(physical, &deviceInfo, nullptr, &device), VK_SUCCESS);
  VkQueue queue = VK_NULL_HANDLE;
  vkGetDeviceQueue(device, family, 0, &queue);

  // Work that takes the GPU a while: filling 16 MiB.
  constexpr VkDeviceSize kBytes = 16u << 20;
  // vkCmdFillBuffer requires the transfer destination usage.
  VkBufferCreateInfo bufferInfo{VK_STRUCTURE_TYPE_BUFFER_CREATE_INFO, nullptr, 0, kBytes,
                                VK_BUFFER_USAGE_TRANSFER_DST_BIT, VK_SHARING_MODE_EXCLUSIVE, 0, nullptr};
  VkBuffer buffer = VK_NULL_HANDLE;
  ASSERT_EQ(vkCreateBuffer(device, &bufferInfo, nullptr, &buffer), VK_SUCCESS);
  VkMemoryRequirements needs{};
  vkGetBufferMemoryRequirements(device, buffer, &needs);
  // Takes the lowest memory type the buffer allows. The CPU never maps this memory, so no
  // host-visible property is needed, and Vulkan guarantees at least one bit is set, so the loop
  // ends.
  uint32_t type = 0;
  while (!(needs.memoryTypeBits & (1u << type))) ++type;
  VkMemoryAllocateInfo allocInfo{VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO, nullptr, needs.size, type};
  VkDeviceMemory memory = VK_NULL_HANDLE;
  ASSERT_EQ(vkAllocateMemory(device, &allocInfo, nullptr, &memory), VK_SUCCESS);
  ASSERT_EQ(vkBindBufferMemory(device, buffer, memory, 0), VK_SUCCESS);

  VkCommandPoolCreateInfo poolInfo{VK_STRUCTURE_TYPE_COMMAND_POOL_CREATE_INFO, nullptr, 0, family};
  VkCommandPool pool = VK_NULL_HANDLE;
  ASSERT_EQ(vkCreateCommandPool(device, &poolInfo, nullptr, &pool), VK_SUCCESS);
  VkCommandBuffer fills[2] = {};
  VkCommandBufferAllocateInfo cbInfo{VK_STRUCTURE_TYPE_COMMAND_BUFFER_ALLOCATE_INFO, nullptr, pool,
                                     VK_COMMAND_BUFFER_LEVEL_PRIMARY, 2};
  ASSERT_EQ(vkAllocateCommandBuffers(device, &cbInfo, fills), VK_SUCCESS);
  for (VkCommandBuffer cb : fills) {
    // No one-time-submit flag, because both buffers are recorded once and submitted again in every
    // round. Without the simultaneous-use flag, a buffer must have finished before it is submitted
    // again, which the fence wait below ensures.
    VkCommandBufferBeginInfo begin{VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO, nullptr, 0, nullptr};
    ASSERT_EQ(vkBeginCommandBuffer(cb, &begin), VK_SUCCESS);
    vkCmdFillBuffer(cb, buffer, 0, kBytes, 0x5a5a5a5au);
    ASSERT_EQ(vkEndCommandBuffer(cb), VK_SUCCESS);
  }

  // Cases by the shape of one vkQueueSubmit; each is waited for.
  struct Case {
    const char* what;
    std::vector<std::vector<VkCommandBuffer>> submits;
    // Whether the call as a whole adds a line. Two submits in one call still count as one line,
    // and an empty submit doesn't hide a later one that has a buffer.
    bool timed;
  };
  const std::vector<Case> cases = {
      {"one submit, one buffer", {{fills[0]}}, true},
      {"one submit, two buffers", {{fills[0], fills[1]}}, true},
      {"two submits", {{fills[0]}, {fills[1]}}, true},
      {"an empty submit before one with a buffer", {{}, {fills[0]}}, true},
      {"no command buffers", {{}}, false},
  };
  constexpr int kRounds = 20;  // more submits than the layer's read-back lag
  size_t expected = 0;
  VkFenceCreateInfo fenceInfo{VK_STRUCTURE_TYPE_FENCE_CREATE_INFO, nullptr, 0};
  VkFence fence = VK_NULL_HANDLE;
  ASSERT_EQ(vkCreateFence(device, &fenceInfo, nullptr, &fence), VK_SUCCESS);
  for (int round = 0; round < kRounds; ++round) {
    for (const Case& c : cases) {
      std::vector<VkSubmitInfo> infos;
      for (const auto& buffers : c.submits) {
        VkSubmitInfo info{};
        info.sType = VK_STRUCTURE_TYPE_SUBMIT_INFO;
        info.commandBufferCount = static_cast<uint32_t>(buffers.size());
        // Points into the case's own vectors, which outlive the call. For an empty submit the
        // count is zero and the pointer is not read.
        info.pCommandBuffers = buffers.data();
        infos.push_back(info);
      }
      ASSERT_EQ(vkQueueSubmit(queue, static_cast<uint32_t>(infos.size()), infos.data(), fence), VK_SUCCESS) << c.what;
      // Waiting here keeps the GPU work of successive calls apart, which the overlap check at the
      // end relies on.
      ASSERT_EQ(vkWaitForFences(device, 1, &fence, VK_TRUE, UINT64_MAX), VK_SUCCESS) << c.what;
      // A fence must be unsignalled again before it can be passed to the next submit.
      ASSERT_EQ(vkResetFences(device, 1, &fence), VK_SUCCESS);
      if (c.timed) ++expected;
    }
  }
  // Every submit has been waited for, so nothing is still in use. Objects made from the device go
  // before it, and destroying the pool also frees its command buffers.
  vkDestroyFence(device, fence, nullptr);
  vkDestroyCommandPool(device, pool, nullptr);
  vkDestroyBuffer(device, buffer, nullptr);
  vkFreeMemory(device, memory, nullptr);
  vkDestroyDevice(device, nullptr);  // the layer reads back the rest here
  vkDestroyInstance(instance, nullptr);

  const std::vector<Line> lines = readLines(times);
  // Four of the five cases are timed, so 20 rounds must leave 80 lines. The file is read only
  // after the device is gone, as the last results arrive then.
  ASSERT_EQ(lines.size(), expected);
  for (size_t i = 0; i < lines.size(); ++i) {
    const Line& l = lines[i];
    EXPECT_LT(l.begin, l.end) << "line " << i;
    EXPECT_GT(l.gpuNs, 0u) << "line " << i;
    // The tolerance of one nanosecond leaves room for rounding to a whole number: 100 ticks of
    // 52.083 ns are 5208.3 ns, which may be stored as 5208.
    EXPECT_NEAR(static_cast<double>(l.gpuNs), static_cast<double>(l.end - l.begin) * props.limits.timestampPeriod, 1.0)
        << "line " << i;
    if (i > 0) {
      EXPECT_GT(l.submitNs, lines[i - 1].submitNs) << "line " << i;
      // Equality is allowed here, since a submit may begin on the very tick at which the previous
      // one ended.
      EXPECT_GE(l.begin, lines[i - 1].end) << "line " << i << ": submits waited for one by one do not overlap";
    }
  }
}

}  // namespace
