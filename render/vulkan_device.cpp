// The GPU, its graphics queue family and the logical device, made to the XR
// runtime's requirements.
#include "render/vulkan_device.h"

#include "app/console_out.h"
#include "core/arena_string.h"
#include "core/memory_arena.h"
#include "render/extension_names.h"
#include "render/fatal_box.h"
#include "render/queue_family.h"
#include "render/renderer.h"
#include "render/vulkan_check.h"
#include "xr/xr_context.h"

namespace {

// Both limits size arrays on the stack. A larger count raises a fatal box, and the fetching call
// is still given at most this many slots.
constexpr uint32_t kMaxPhysicalDevices = 4;
constexpr uint32_t kMaxQueueFamilies = 12;
// The only queue of the system; its priority does not matter.
constexpr float kQueuePriority = 0.0f;

// The first enumerated GPU, whatever the runtime preferred; null when there
// is none.
VkPhysicalDevice firstPhysicalDevice(VkInstance instance) {
  // The first call, with a null array, asks only for the number of GPUs.
  uint32_t count = 0;
  vkEnumeratePhysicalDevices(instance, &count, nullptr);
  if (count > kMaxPhysicalDevices) fatalBox("Found more than 4 physical GPU's");

  // Zeroed so that devices[0] reads as VK_NULL_HANDLE when nothing is enumerated;
  // createVulkanDevice relies on that null to skip its work.
  VkPhysicalDevice devices[kMaxPhysicalDevices] = {};
  // On input the count is the capacity of the array, so Vulkan writes no more than 4 handles.
  count = kMaxPhysicalDevices;
  succeededOrBox(vkEnumeratePhysicalDevices(instance, &count, devices), "Failed to Enumerate GPU's");
  return devices[0];
}

uint32_t graphicsQueueFamily(VkPhysicalDevice gpu) {
  uint32_t count = 0;
  vkGetPhysicalDeviceQueueFamilyProperties(gpu, &count, nullptr);
  if (count > kMaxQueueFamilies) fatalBox("Found more than 12 queue families");

  VkQueueFamilyProperties families[kMaxQueueFamilies] = {};
  // Clamped to the array, so a GPU reporting 15 families has its first 12 searched, while one
  // reporting 3 keeps 3.
  count = kMaxQueueFamilies < count ? kMaxQueueFamilies : count;
  vkGetPhysicalDeviceQueueFamilyProperties(gpu, &count, families);
  const uint32_t family = findGraphicsFamily(families, count);
  if (family == kNoGraphicsFamily) {
    fatalBox("Graphics Queue not found");
    return 0;
  }
  return family;
}

}  // namespace

// The caller must have filled runtimeNames already. The swapchain name goes in first, so a runtime
// that also asks for it does not get it listed twice.
void collectDeviceExtensions(NameList& extensions, NameList& runtimeNames) {
  extensions.push(VK_KHR_SWAPCHAIN_EXTENSION_NAME);
  mergeNames(extensions, runtimeNames);
}

// Needs r_instance from createVulkanInstance. It leaves the GPU, queue family, device and queues
// in the renderer and the memory properties in the arena. The temporary lists live until
// vkCreateDevice has read them and are released in reverse order of creation.
void createVulkanDevice() {
  Renderer& r = *gMemoryArena.renderer;

  ArenaString runtimeText = ArenaString::create(kRuntimeTextCapacity);
  NameList runtimeNames = NameList::create(kRuntimeNameCapacity);
  gMemoryArena.xr->getVulkanDeviceRequirements(runtimeText, runtimeNames);

  const VkPhysicalDevice first = firstPhysicalDevice(r.r_instance);
  if (r.r_physicalDevice != first) {
    consoleMessage("\nOpenXR wants different gpu");
    r.r_physicalDevice = first;
  }

  NameList extensions = NameList::create(kExtensionListCapacity);
  // Without any GPU there is nothing to query or create.
  if (r.r_physicalDevice != VK_NULL_HANDLE) {
    vkGetPhysicalDeviceMemoryProperties(r.r_physicalDevice, gMemoryArena.memoryProperties);
    r.r_queueFamily = graphicsQueueFamily(r.r_physicalDevice);

    VkDeviceQueueCreateInfo queue{};
    queue.sType = VK_STRUCTURE_TYPE_DEVICE_QUEUE_CREATE_INFO;
    queue.queueFamilyIndex = r.r_queueFamily;
    queue.queueCount = 1;
    queue.pQueuePriorities = &kQueuePriority;

    collectDeviceExtensions(extensions, runtimeNames);

    // Enabling a feature the GPU lacks makes vkCreateDevice fail, so each flag set here and in the
    // two structures below is a hard requirement on the hardware.
    VkPhysicalDeviceFeatures core{};
    core.sampleRateShading = VK_TRUE;
    core.samplerAnisotropy = VK_TRUE;
    core.shaderStorageImageMultisample = VK_TRUE;
    VkPhysicalDeviceVulkan11Features vulkan11{};
    vulkan11.sType = VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_VULKAN_1_1_FEATURES;
    vulkan11.multiview = VK_TRUE;  // both eyes in one pass
    VkPhysicalDeviceVulkan13Features vulkan13{};
    vulkan13.sType = VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_VULKAN_1_3_FEATURES;
    // The chain runs from info to vulkan13 to vulkan11. The core features travel separately
    // through pEnabledFeatures, which Vulkan allows only while the chain holds no
    // VkPhysicalDeviceFeatures2.
    vulkan13.pNext = &vulkan11;
    vulkan13.dynamicRendering = VK_TRUE;  // no render passes anywhere

    VkDeviceCreateInfo info{};
    info.sType = VK_STRUCTURE_TYPE_DEVICE_CREATE_INFO;
    info.pNext = &vulkan13;
    info.queueCreateInfoCount = 1;
    info.pQueueCreateInfos = &queue;
    info.enabledExtensionCount = extensions.size();
    info.ppEnabledExtensionNames = extensions.data();
    info.pEnabledFeatures = &core;
    if (createdOrBox(vkCreateDevice(r.r_physicalDevice, &info, nullptr, &r.r_device), r.r_device,
                     "Cannot create Logical Device")) {
      // Index 0 is the one queue requested above. Fetching it needs a valid device, hence the
      // check first.
      vkGetDeviceQueue(r.r_device, r.r_queueFamily, 0, &r.r_graphicsQueue);
      // Both fields hold the same handle, so submitting and presenting must not run on two threads
      // at once without a lock.
      r.r_presentQueue = r.r_graphicsQueue;
    }
  }

  extensions.release();
  runtimeNames.release();
  runtimeText.release();
}
