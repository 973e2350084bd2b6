#include "xr_session_harness.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <unistd.h>

namespace simxr_test {

namespace {

std::vector<std::string> splitWords(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string w; in >> w;) out.push_back(w);
  return out;
}

std::string extensionString(PFN_xrGetVulkanInstanceExtensionsKHR f, XrInstance instance, XrSystemId system) {
  uint32_t size = 0;
  EXPECT_EQ(f(instance, system, 0, &size, nullptr), XR_SUCCESS);
  std::string text(size, '\0');
  EXPECT_EQ(f(instance, system, size, &size, text.data()), XR_SUCCESS);
  text.resize(size ? size - 1 : 0);
  return text;
}

}  // namespace

std::string tempPath(const std::string& name) {
  const char* dir = std::getenv("TMPDIR");
  return std::string(dir && *dir ? dir : "/tmp") + "/simxr_test_" + std::to_string(getpid()) + "_" + name;
}

void useScenario(const std::string& text) {
  const std::string file = tempPath("scenario.txt");
  std::ofstream(file) << text;
  setenv("SIMXR_SCENARIO", file.c_str(), 1);
}

void recordTransferLayout(VkCommandBuffer cmd, VkImage image, bool toTransfer) {
  VkImageMemoryBarrier barrier{};
  barrier.sType = VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER;
  barrier.srcAccessMask = toTransfer ? VK_ACCESS_COLOR_ATTACHMENT_WRITE_BIT : VK_ACCESS_TRANSFER_WRITE_BIT;
  barrier.dstAccessMask = toTransfer ? VK_ACCESS_TRANSFER_WRITE_BIT : VK_ACCESS_COLOR_ATTACHMENT_WRITE_BIT;
  barrier.oldLayout = toTransfer ? VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL : VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL;
  barrier.newLayout = toTransfer ? VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL : VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL;
  barrier.srcQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
  barrier.dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
  barrier.image = image;
  barrier.subresourceRange = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, VK_REMAINING_ARRAY_LAYERS};
  const VkPipelineStageFlags attachment = VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT;
  const VkPipelineStageFlags transfer = VK_PIPELINE_STAGE_TRANSFER_BIT;
  vkCmdPipelineBarrier(cmd, toTransfer ? attachment : transfer, toTransfer ? transfer : attachment, 0, 0, nullptr, 0,
                       nullptr, 1, &barrier);
}

void VulkanDevice::destroy() {
  if (pool) vkDestroyCommandPool(device, pool, nullptr);
  if (device) vkDestroyDevice(device, nullptr);
  if (instance) vkDestroyInstance(instance, nullptr);
  *this = VulkanDevice{};
}

Harness::~Harness() {
  if (instance) xrDestroyInstance(instance);
  vk.destroy();
}

XrResult Harness::createInstance(XrVersion apiVersion, bool vulkan) {
  XrInstanceCreateInfo info{};
  info.type = XR_TYPE_INSTANCE_CREATE_INFO;
  std::snprintf(info.applicationInfo.applicationName, sizeof(info.applicationInfo.applicationName), "simxr-test");
  info.applicationInfo.apiVersion = apiVersion;
  const char* extensions[] = {XR_KHR_VULKAN_ENABLE_EXTENSION_NAME};
  info.enabledExtensionCount = vulkan ? 1 : 0;
  info.enabledExtensionNames = extensions;
  const XrResult r = xrCreateInstance(&info, &instance);
  if (XR_FAILED(r)) return r;
  XrSystemGetInfo get{};
  get.type = XR_TYPE_SYSTEM_GET_INFO;
  get.formFactor = XR_FORM_FACTOR_HEAD_MOUNTED_DISPLAY;
  return xrGetSystem(instance, &get, &system);
}

XrResult Harness::createSession() {
  auto requirements = proc<PFN_xrGetVulkanGraphicsRequirementsKHR>("xrGetVulkanGraphicsRequirementsKHR");
  auto instanceExtensions = proc<PFN_xrGetVulkanInstanceExtensionsKHR>("xrGetVulkanInstanceExtensionsKHR");
  auto deviceExtensions = proc<PFN_xrGetVulkanDeviceExtensionsKHR>("xrGetVulkanDeviceExtensionsKHR");
  auto graphicsDevice = proc<PFN_xrGetVulkanGraphicsDeviceKHR>("xrGetVulkanGraphicsDeviceKHR");
  XrGraphicsRequirementsVulkanKHR req{};
  req.type = XR_TYPE_GRAPHICS_REQUIREMENTS_VULKAN_KHR;
  EXPECT_EQ(requirements(instance, system, &req), XR_SUCCESS);

  const std::string instText = extensionString(instanceExtensions, instance, system);
  const std::vector<std::string> instWords = splitWords(instText);
  std::vector<const char*> instNames;
  for (const auto& w : instWords) instNames.push_back(w.c_str());
  VkApplicationInfo app{};
  app.sType = VK_STRUCTURE_TYPE_APPLICATION_INFO;
  app.apiVersion = VK_API_VERSION_1_1;
  VkInstanceCreateInfo ici{};
  ici.sType = VK_STRUCTURE_TYPE_INSTANCE_CREATE_INFO;
  ici.pApplicationInfo = &app;
  ici.enabledExtensionCount = static_cast<uint32_t>(instNames.size());
  ici.ppEnabledExtensionNames = instNames.data();
  EXPECT_EQ(vkCreateInstance(&ici, nullptr, &vk.instance), VK_SUCCESS);
  EXPECT_EQ(graphicsDevice(instance, system, vk.instance, &vk.physical), XR_SUCCESS);

  uint32_t familyCount = 0;
  vkGetPhysicalDeviceQueueFamilyProperties(vk.physical, &familyCount, nullptr);
  std::vector<VkQueueFamilyProperties> families(familyCount);
  vkGetPhysicalDeviceQueueFamilyProperties(vk.physical, &familyCount, families.data());
  for (uint32_t i = 0; i < familyCount; ++i)
    if (families[i].queueFlags & VK_QUEUE_GRAPHICS_BIT) {
      vk.queueFamily = i;
      break;
    }
  const std::string devText = extensionString(deviceExtensions, instance, system);
  const std::vector<std::string> devWords = splitWords(devText);
  std::vector<const char*> devNames;
  for (const auto& w : devWords) devNames.push_back(w.c_str());
  const float priority = 1.0f;
  VkDeviceQueueCreateInfo qci{};
  qci.sType = VK_STRUCTURE_TYPE_DEVICE_QUEUE_CREATE_INFO;
  qci.queueFamilyIndex = vk.queueFamily;
  qci.queueCount = 1;
  qci.pQueuePriorities = &priority;
  VkPhysicalDeviceMultiviewFeatures multiview{};
  multiview.sType = VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_MULTIVIEW_FEATURES;
  multiview.multiview = VK_TRUE;
  VkDeviceCreateInfo dci{};
  dci.sType = VK_STRUCTURE_TYPE_DEVICE_CREATE_INFO;
  dci.pNext = &multiview;
  dci.queueCreateInfoCount = 1;
  dci.pQueueCreateInfos = &qci;
  dci.enabledExtensionCount = static_cast<uint32_t>(devNames.size());
  dci.ppEnabledExtensionNames = devNames.data();
  EXPECT_EQ(vkCreateDevice(vk.physical, &dci, nullptr, &vk.device), VK_SUCCESS);
  vkGetDeviceQueue(vk.device, vk.queueFamily, 0, &vk.queue);
  VkCommandPoolCreateInfo pci{};
  pci.sType = VK_STRUCTURE_TYPE_COMMAND_POOL_CREATE_INFO;
  pci.flags = VK_COMMAND_POOL_CREATE_RESET_COMMAND_BUFFER_BIT;
  pci.queueFamilyIndex = vk.queueFamily;
  EXPECT_EQ(vkCreateCommandPool(vk.device, &pci, nullptr, &vk.pool), VK_SUCCESS);

  XrGraphicsBindingVulkanKHR binding{};
  binding.type = XR_TYPE_GRAPHICS_BINDING_VULKAN_KHR;
  binding.instance = vk.instance;
  binding.physicalDevice = vk.physical;
  binding.device = vk.device;
  binding.queueFamilyIndex = vk.queueFamily;
  binding.queueIndex = 0;
  XrSessionCreateInfo sci{};
  sci.type = XR_TYPE_SESSION_CREATE_INFO;
  sci.next = &binding;
  sci.systemId = system;
  const XrResult r = xrCreateSession(instance, &sci, &session);
  if (XR_FAILED(r)) return r;
  XrReferenceSpaceCreateInfo rci{};
  rci.type = XR_TYPE_REFERENCE_SPACE_CREATE_INFO;
  rci.referenceSpaceType = XR_REFERENCE_SPACE_TYPE_STAGE;
  rci.poseInReferenceSpace.orientation.w = 1.0f;
  return xrCreateReferenceSpace(session, &rci, &stage);
}

std::vector<XrSessionState> Harness::drainStates() {
  std::vector<XrSessionState> seen;
  for (;;) {
    XrEventDataBuffer e{};
    e.type = XR_TYPE_EVENT_DATA_BUFFER;
    const XrResult r = xrPollEvent(instance, &e);
    EXPECT_TRUE(r == XR_SUCCESS || r == XR_EVENT_UNAVAILABLE) << r;
    if (r != XR_SUCCESS) break;
    if (e.type == XR_TYPE_EVENT_DATA_SESSION_STATE_CHANGED) {
      state = reinterpret_cast<XrEventDataSessionStateChanged&>(e).state;
      seen.push_back(state);
    } else {
      otherEvents.push_back(e);
    }
  }
  return seen;
}

void Harness::runToFocused() {
  drainStates();
  ASSERT_EQ(state, XR_SESSION_STATE_READY);
  XrSessionBeginInfo begin{};
  begin.type = XR_TYPE_SESSION_BEGIN_INFO;
  begin.primaryViewConfigurationType = XR_VIEW_CONFIGURATION_TYPE_PRIMARY_STEREO;
  ASSERT_EQ(xrBeginSession(session, &begin), XR_SUCCESS);
  for (int i = 0; i < 10 && state != XR_SESSION_STATE_FOCUSED; ++i) {
    waitBeginEnd();
    drainStates();
  }
  ASSERT_EQ(state, XR_SESSION_STATE_FOCUSED);
}

XrFrameState Harness::waitBeginEnd(uint32_t layerCount, const XrCompositionLayerBaseHeader* const* layers) {
  XrFrameState fs{};
  fs.type = XR_TYPE_FRAME_STATE;
  EXPECT_EQ(xrWaitFrame(session, nullptr, &fs), XR_SUCCESS);
  ++frames;
  EXPECT_EQ(xrBeginFrame(session, nullptr), XR_SUCCESS);
  XrFrameEndInfo end{};
  end.type = XR_TYPE_FRAME_END_INFO;
  end.displayTime = fs.predictedDisplayTime;
  end.environmentBlendMode = XR_ENVIRONMENT_BLEND_MODE_OPAQUE;
  end.layerCount = layerCount;
  end.layers = layers;
  EXPECT_EQ(xrEndFrame(session, &end), XR_SUCCESS);
  lastDisplayTime = fs.predictedDisplayTime;
  return fs;
}

XrPath Harness::path(const char* text) {
  XrPath p = XR_NULL_PATH;
  EXPECT_EQ(xrStringToPath(instance, text, &p), XR_SUCCESS) << text;
  return p;
}

}  // namespace simxr_test
