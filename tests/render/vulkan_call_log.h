#pragma once
// Records the Vulkan calls of a test executable that links
// vulkan_call_log.cpp: that file defines a few vk* entry points itself,
// which take the place of the loader's for the system code linked into the
// same executable, note what they were given and pass the call on.
#include <vulkan/vulkan_core.h>

#include <map>
#include <ostream>
#include <string>
#include <vector>

struct VulkanCall {
  std::string name;
  uint64_t handle;  // the object made, destroyed or waited for
};

inline bool operator==(const VulkanCall& a, const VulkanCall& b) { return a.name == b.name && a.handle == b.handle; }
inline std::ostream& operator<<(std::ostream& out, const VulkanCall& call) {
  return out << call.name << "(0x" << std::hex << call.handle << std::dec << ")";
}

struct MemoryAllocation {
  VkDeviceSize size;
  uint32_t typeIndex;
};

// What one vkCreateDevice call asked for.
struct DeviceRequest {
  struct Queue {
    uint32_t family;
    std::vector<float> priorities;
  };
  std::vector<Queue> queues;
  std::vector<std::string> extensions;
  uint32_t layerCount;
  bool hasCoreFeatures;  // pEnabledFeatures was given
  VkPhysicalDeviceFeatures core;
  bool multiview;         // from a chained VkPhysicalDeviceVulkan11Features
  bool dynamicRendering;  // from a chained VkPhysicalDeviceVulkan13Features
  bool synchronization2;
};

// The state one graphics pipeline was made from, copied out of its create
// info (the pointers of the call are gone once it returns).
struct PipelineRequest {
  VkPipelineCache cache;
  VkPipelineLayout layout;
  std::vector<VkShaderStageFlagBits> stages;
  std::vector<VkShaderModule> modules;
  const VkPipelineVertexInputStateCreateInfo* vertexInput;
  VkPrimitiveTopology topology;
  bool primitiveRestart;
  uint32_t viewportCount;
  uint32_t scissorCount;
  VkViewport viewport;  // the first, when given
  VkRect2D scissor;
  bool depthClamp;
  bool rasterizerDiscard;
  VkPolygonMode polygonMode;
  VkCullModeFlags cullMode;
  VkFrontFace frontFace;
  bool depthBias;
  float lineWidth;
  VkSampleCountFlagBits samples;
  bool sampleShading;
  float minSampleShading;
  bool alphaToCoverage;
  bool alphaToOne;
  bool depthTest;
  bool depthWrite;
  VkCompareOp depthCompare;
  bool depthBounds;
  bool stencilTest;
  VkStencilOpState stencilFront;
  VkStencilOpState stencilBack;
  bool logicOp;
  std::vector<VkPipelineColorBlendAttachmentState> blendAttachments;
  float blendConstants[4];
  std::vector<VkDynamicState> dynamicStates;
  bool dynamicRendering;  // a VkPipelineRenderingCreateInfo was chained
  uint32_t viewMask;
  std::vector<VkFormat> colorFormats;
  VkFormat depthFormat;
  VkFormat stencilFormat;
  VkRenderPass renderPass;
  uint32_t subpass;
  VkPipeline basePipeline;
  int32_t basePipelineIndex;
};

// Every recorded create, destroy and device wait, in order; destroys of
// null handles too.
std::vector<VulkanCall>& vulkanCalls();
// Every memory object allocated so far, with what it was allocated as.
std::map<VkDeviceMemory, MemoryAllocation>& memoryAllocations();
// Every vkCreateDevice call so far.
std::vector<DeviceRequest>& deviceRequests();
// Every pipeline asked of vkCreateGraphicsPipelines so far.
std::vector<PipelineRequest>& pipelineRequests();
// The push-constant ranges of every pipeline layout made so far.
std::map<VkPipelineLayout, std::vector<VkPushConstantRange>>& pushConstantRanges();

// While set, vkCreateDescriptorSetLayout fails without making anything.
void failDescriptorSetLayouts(bool fail);
// While set, vkCreateGraphicsPipelines answers itself: it records the
// request and hands out a made-up handle, so no device is needed. Handles
// made so must never reach the driver.
void answerPipelinesWithoutDriver(bool answer);
// While not 0, vkEnumeratePhysicalDevices reports this many GPUs: the
// driver's first one, then made-up handles that must never be used.
void reportPhysicalDeviceCount(uint32_t count);

// The handles of one name's calls recorded from index `from` on, null ones
// left out.
std::vector<uint64_t> handlesOf(const std::string& name, size_t from = 0);
// The calls recorded from index `from` on that name an object. Destroying a
// null handle does nothing, so such calls are no part of an order.
std::vector<VulkanCall> callsWithHandlesSince(size_t from);

template <typename Handle>
uint64_t handleValue(Handle handle) {
  return reinterpret_cast<uint64_t>(handle);
}

// Builds an expected order in the form callsWithHandlesSince gives it.
struct CallOrder {
  std::vector<VulkanCall> calls;
  template <typename Handle>
  void add(const char* name, Handle handle) {
    if (handle != VK_NULL_HANDLE) calls.push_back({name, handleValue(handle)});
  }
};
