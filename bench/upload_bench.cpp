// The XR frame's upload of its largest batch (enclosing cube, the whole
// wall of cubes and both controller markers) into a host-visible geometry
// buffer, beside a plain memcpy of the same number of bytes between two
// heap blocks on this machine.
//
// The batch is made by the Motion test itself, and the upload is the XR
// frame's own uploadBatch (map, two copies, unmap) on a buffer made by the
// renderer's createHostBuffer, on the first Vulkan device (VK_DRIVER_FILES
// chooses the driver). Prints one line per measurement:
//   <name> bytes=<n> runs=<n> median_us=<t> p99_us=<t> gb_per_s=<r>
#include "app/console_out.h"
#include "core/memory_arena.h"
#include "motion/cube_batch.h"
#include "motion/motion_test.h"
#include "render/gpu_memory.h"
#include "render/renderer.h"
#include "xr/batch_upload.h"
#include "xr/xr_context.h"

#include <vulkan/vulkan.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

constexpr int kRuns = 20000;
constexpr int kWarmUp = 500;
constexpr uint32_t kLargestVertices = 8428;
constexpr uint32_t kLargestIndices = 38244;

struct Device {
  VkInstance instance = VK_NULL_HANDLE;
  VkPhysicalDevice physical = VK_NULL_HANDLE;
  VkDevice device = VK_NULL_HANDLE;
};

bool makeDevice(Device& d) {
  VkApplicationInfo app{};
  app.sType = VK_STRUCTURE_TYPE_APPLICATION_INFO;
  app.pApplicationName = "upload bench";
  app.apiVersion = VK_API_VERSION_1_3;
  VkInstanceCreateInfo instanceInfo{};
  instanceInfo.sType = VK_STRUCTURE_TYPE_INSTANCE_CREATE_INFO;
  instanceInfo.pApplicationInfo = &app;
  if (vkCreateInstance(&instanceInfo, nullptr, &d.instance) != VK_SUCCESS) return false;
  uint32_t count = 1;
  if (vkEnumeratePhysicalDevices(d.instance, &count, &d.physical) < 0 || count == 0) return false;
  const float priority = 1.0f;
  VkDeviceQueueCreateInfo queue{};
  queue.sType = VK_STRUCTURE_TYPE_DEVICE_QUEUE_CREATE_INFO;
  queue.queueFamilyIndex = 0;
  queue.queueCount = 1;
  queue.pQueuePriorities = &priority;
  VkDeviceCreateInfo deviceInfo{};
  deviceInfo.sType = VK_STRUCTURE_TYPE_DEVICE_CREATE_INFO;
  deviceInfo.queueCreateInfoCount = 1;
  deviceInfo.pQueueCreateInfos = &queue;
  return vkCreateDevice(d.physical, &deviceInfo, nullptr, &d.device) == VK_SUCCESS;
}

// The scene of a frame with the wall on and both controllers located.
void fillLargestBatch(CubeBatch& batch) {
  static MotionTest test;
  MotionTestInput input{};
  input.noisePressed = true;
  for (uint32_t hand = 0; hand < kHandCount; ++hand) {
    input.handLocated[hand] = true;
    input.handPosition[hand] = {hand == 0 ? -0.2f : 0.2f, 0.35f, 1.1f};
  }
  input.rightPosition = input.handPosition[kRightHand];
  ConsoleOut console;
  console.open();
  test.runFrame(input, console, *gMemoryArena.audio, batch);
}

struct Result {
  double median;
  double p99;
};

template <typename Step>
Result measure(Step step) {
  for (int i = 0; i < kWarmUp; ++i) step();
  std::vector<double> us(kRuns);
  for (int i = 0; i < kRuns; ++i) {
    const auto start = std::chrono::steady_clock::now();
    step();
    us[i] = std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count();
  }
  std::sort(us.begin(), us.end());
  return {us[us.size() / 2], us[us.size() * 99 / 100]};
}

void print(const char* name, uint64_t bytes, Result r) {
  std::printf("%s bytes=%llu runs=%d median_us=%.2f p99_us=%.2f gb_per_s=%.2f\n", name,
              static_cast<unsigned long long>(bytes), kRuns, r.median, r.p99, static_cast<double>(bytes) / (r.median * 1e3));
}

}  // namespace

int main() {
  gMemoryArena.init(40, 40);
  Device d;
  if (!makeDevice(d)) {
    std::fprintf(stderr, "upload-bench: no Vulkan device\n");
    return 1;
  }
  Renderer& renderer = *gMemoryArena.renderer;
  renderer.r_instance = d.instance;
  renderer.r_physicalDevice = d.physical;
  renderer.r_device = d.device;
  vkGetPhysicalDeviceMemoryProperties(d.physical, gMemoryArena.memoryProperties);
  VkPhysicalDeviceProperties properties;
  vkGetPhysicalDeviceProperties(d.physical, &properties);

  BufferRecord geometry{};
  createHostBuffer(geometry, kGeometryBufferBytes,
                   VK_BUFFER_USAGE_VERTEX_BUFFER_BIT | VK_BUFFER_USAGE_INDEX_BUFFER_BIT);
  if (geometry.memory == VK_NULL_HANDLE) {
    std::fprintf(stderr, "upload-bench: no host-visible geometry buffer\n");
    return 1;
  }

  CubeBatch batch;
  batch.reserve();
  fillLargestBatch(batch);
  if (batch.vertexCount() != kLargestVertices || batch.indexCount() != kLargestIndices) {
    std::fprintf(stderr, "upload-bench: the batch has %u vertices and %u indices, not %u and %u\n",
                 batch.vertexCount(), batch.indexCount(), kLargestVertices, kLargestIndices);
    return 1;
  }
  const uint64_t bytes = batch.uploadBytes();
  std::printf("\ndevice %s\n", properties.deviceName);

  uint32_t drawn = 0;
  const Result upload = measure([&] { drawn += uploadBatch(geometry, batch); });
  if (drawn != kLargestIndices * static_cast<uint32_t>(kRuns + kWarmUp)) {
    std::fprintf(stderr, "upload-bench: an upload did not map the buffer\n");
    return 1;
  }
  print("upload", bytes, upload);

  std::vector<unsigned char> from(bytes), to(bytes);
  for (size_t i = 0; i < bytes; ++i) from[i] = static_cast<unsigned char>(i * 7);
  const Result copy = measure([&] {
    std::memcpy(to.data(), from.data(), bytes);
    // Keeps the copy: its result is looked at.
    asm volatile("" : : "r"(to.data()) : "memory");
  });
  if (std::memcmp(to.data(), from.data(), bytes) != 0) return 1;
  print("memcpy", bytes, copy);

  batch.release();
  vkDestroyBuffer(d.device, geometry.buffer, nullptr);
  vkFreeMemory(d.device, geometry.memory, nullptr);
  vkDestroyDevice(d.device, nullptr);
  vkDestroyInstance(d.instance, nullptr);
  return 0;
}
