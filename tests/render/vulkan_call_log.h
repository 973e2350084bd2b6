#pragma once
// Records the Vulkan calls of a test executable that links
// vulkan_call_log.cpp: that file defines a few vk* entry points itself,
// which take the place of the loader's for the system code linked into the
// same executable, note what they were given and pass the call on.
#include <vulkan/vulkan_core.h>

#include <map>
#include <string>
#include <vector>

struct VulkanCall {
  std::string name;
  uint64_t handle;  // the object made or destroyed
};

struct MemoryAllocation {
  VkDeviceSize size;
  uint32_t typeIndex;
};

// Every recorded create and destroy, in order.
std::vector<VulkanCall>& vulkanCalls();
// Every memory object allocated so far, with what it was allocated as.
std::map<VkDeviceMemory, MemoryAllocation>& memoryAllocations();
// The push-constant ranges of every pipeline layout made so far.
std::map<VkPipelineLayout, std::vector<VkPushConstantRange>>& pushConstantRanges();
// While set, vkCreateDescriptorSetLayout fails without making anything.
void failDescriptorSetLayouts(bool fail);

// The calls of one name recorded from index `from` on.
std::vector<uint64_t> handlesOf(const std::string& name, size_t from = 0);
