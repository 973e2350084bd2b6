#include "tests/render/vulkan_call_log.h"

#include <dlfcn.h>

namespace {

bool gFailSetLayouts = false;

template <typename Function>
Function loaderEntry(const char* name) {
  return reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
}

template <typename Handle>
void record(const char* name, Handle handle) {
  vulkanCalls().push_back({name, reinterpret_cast<uint64_t>(handle)});
}

}  // namespace

std::vector<VulkanCall>& vulkanCalls() {
  static std::vector<VulkanCall> calls;
  return calls;
}

std::map<VkDeviceMemory, MemoryAllocation>& memoryAllocations() {
  static std::map<VkDeviceMemory, MemoryAllocation> allocations;
  return allocations;
}

std::map<VkPipelineLayout, std::vector<VkPushConstantRange>>& pushConstantRanges() {
  static std::map<VkPipelineLayout, std::vector<VkPushConstantRange>> ranges;
  return ranges;
}

void failDescriptorSetLayouts(bool fail) { gFailSetLayouts = fail; }

std::vector<uint64_t> handlesOf(const std::string& name, size_t from) {
  std::vector<uint64_t> handles;
  const std::vector<VulkanCall>& calls = vulkanCalls();
  for (size_t i = from; i < calls.size(); ++i) {
    if (calls[i].name == name) handles.push_back(calls[i].handle);
  }
  return handles;
}

extern "C" {

VKAPI_ATTR VkResult VKAPI_CALL vkCreateBuffer(VkDevice device, const VkBufferCreateInfo* info,
                                              const VkAllocationCallbacks* allocator, VkBuffer* buffer) {
  static const auto next = loaderEntry<PFN_vkCreateBuffer>("vkCreateBuffer");
  const VkResult result = next(device, info, allocator, buffer);
  if (result == VK_SUCCESS) record("vkCreateBuffer", *buffer);
  return result;
}

VKAPI_ATTR void VKAPI_CALL vkDestroyBuffer(VkDevice device, VkBuffer buffer, const VkAllocationCallbacks* allocator) {
  static const auto next = loaderEntry<PFN_vkDestroyBuffer>("vkDestroyBuffer");
  if (buffer != VK_NULL_HANDLE) record("vkDestroyBuffer", buffer);
  next(device, buffer, allocator);
}

VKAPI_ATTR VkResult VKAPI_CALL vkAllocateMemory(VkDevice device, const VkMemoryAllocateInfo* info,
                                                const VkAllocationCallbacks* allocator, VkDeviceMemory* memory) {
  static const auto next = loaderEntry<PFN_vkAllocateMemory>("vkAllocateMemory");
  const VkResult result = next(device, info, allocator, memory);
  if (result == VK_SUCCESS) memoryAllocations()[*memory] = {info->allocationSize, info->memoryTypeIndex};
  return result;
}

VKAPI_ATTR VkResult VKAPI_CALL vkCreateDescriptorSetLayout(VkDevice device,
                                                           const VkDescriptorSetLayoutCreateInfo* info,
                                                           const VkAllocationCallbacks* allocator,
                                                           VkDescriptorSetLayout* layout) {
  static const auto next = loaderEntry<PFN_vkCreateDescriptorSetLayout>("vkCreateDescriptorSetLayout");
  if (gFailSetLayouts) return VK_ERROR_OUT_OF_HOST_MEMORY;
  const VkResult result = next(device, info, allocator, layout);
  if (result == VK_SUCCESS) record("vkCreateDescriptorSetLayout", *layout);
  return result;
}

VKAPI_ATTR void VKAPI_CALL vkDestroyDescriptorSetLayout(VkDevice device, VkDescriptorSetLayout layout,
                                                        const VkAllocationCallbacks* allocator) {
  static const auto next = loaderEntry<PFN_vkDestroyDescriptorSetLayout>("vkDestroyDescriptorSetLayout");
  record("vkDestroyDescriptorSetLayout", layout);
  next(device, layout, allocator);
}

VKAPI_ATTR VkResult VKAPI_CALL vkCreateDescriptorPool(VkDevice device, const VkDescriptorPoolCreateInfo* info,
                                                      const VkAllocationCallbacks* allocator,
                                                      VkDescriptorPool* pool) {
  static const auto next = loaderEntry<PFN_vkCreateDescriptorPool>("vkCreateDescriptorPool");
  const VkResult result = next(device, info, allocator, pool);
  if (result == VK_SUCCESS) record("vkCreateDescriptorPool", *pool);
  return result;
}

VKAPI_ATTR void VKAPI_CALL vkDestroyDescriptorPool(VkDevice device, VkDescriptorPool pool,
                                                   const VkAllocationCallbacks* allocator) {
  static const auto next = loaderEntry<PFN_vkDestroyDescriptorPool>("vkDestroyDescriptorPool");
  record("vkDestroyDescriptorPool", pool);
  next(device, pool, allocator);
}

VKAPI_ATTR VkResult VKAPI_CALL vkCreatePipelineLayout(VkDevice device, const VkPipelineLayoutCreateInfo* info,
                                                      const VkAllocationCallbacks* allocator,
                                                      VkPipelineLayout* layout) {
  static const auto next = loaderEntry<PFN_vkCreatePipelineLayout>("vkCreatePipelineLayout");
  const VkResult result = next(device, info, allocator, layout);
  if (result == VK_SUCCESS) {
    pushConstantRanges()[*layout].assign(info->pPushConstantRanges,
                                         info->pPushConstantRanges + info->pushConstantRangeCount);
  }
  return result;
}

}  // extern "C"
