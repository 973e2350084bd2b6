// The validation capture itself: a deliberate misuse must reach the log,
// otherwise an empty log would prove nothing in the other tests.
#include "tests/render/vulkan_validation.h"

#include <vulkan/vulkan_core.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

TEST(ValidationLog, CapturesAnInvalidCall) {
  enableValidationLog();
  const size_t before = validationLog().size();

  VkApplicationInfo application{};
  application.sType = VK_STRUCTURE_TYPE_APPLICATION_INFO;
  application.apiVersion = VK_MAKE_API_VERSION(0, 1, 3, 0);
  VkInstanceCreateInfo info{};
  info.sType = VK_STRUCTURE_TYPE_INSTANCE_CREATE_INFO;
  info.pApplicationInfo = &application;
  VkInstance instance = VK_NULL_HANDLE;
  ASSERT_EQ(vkCreateInstance(&info, nullptr, &instance), VK_SUCCESS);
  uint32_t count = 1;
  VkPhysicalDevice gpu = VK_NULL_HANDLE;
  vkEnumeratePhysicalDevices(instance, &count, &gpu);
  ASSERT_NE(gpu, VK_NULL_HANDLE);
  const float priority = 0.0f;
  VkDeviceQueueCreateInfo queue{};
  queue.sType = VK_STRUCTURE_TYPE_DEVICE_QUEUE_CREATE_INFO;
  queue.queueCount = 1;
  queue.pQueuePriorities = &priority;
  VkDeviceCreateInfo deviceInfo{};
  deviceInfo.sType = VK_STRUCTURE_TYPE_DEVICE_CREATE_INFO;
  deviceInfo.queueCreateInfoCount = 1;
  deviceInfo.pQueueCreateInfos = &queue;
  VkDevice device = VK_NULL_HANDLE;
  ASSERT_EQ(vkCreateDevice(gpu, &deviceInfo, nullptr, &device), VK_SUCCESS);

  // A fence left alive at vkDestroyDevice: the object tracker reports it.
  VkFenceCreateInfo fence{};
  fence.sType = VK_STRUCTURE_TYPE_FENCE_CREATE_INFO;
  VkFence leaked = VK_NULL_HANDLE;
  vkCreateFence(device, &fence, nullptr, &leaked);
  vkDestroyDevice(device, nullptr);
  vkDestroyInstance(instance, nullptr);

  const std::string added = validationLog().substr(before);
  EXPECT_THAT(added, ::testing::HasSubstr("VkFence"));
}
