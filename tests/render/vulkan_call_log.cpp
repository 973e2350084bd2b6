/*
 * Stands between Vulkan callers in the executable and the loader: a call lands in the function of
 * that name here, which looks up the loader's own definition and forwards to it unless a switch
 * makes it answer by itself. Creates, destroys and waits go into one ordered list of name and
 * handle, while the arguments of device, pipeline, memory and layout creation are copied into
 * stores of their own. Nothing here empties these stores, so a caller notes a store's size first
 * and reads from that index on. The switches are shared state too and must be set before the call
 * they are meant to change.
 */
#include "tests/render/vulkan_call_log.h"

#include <dlfcn.h>

#include <cstring>

namespace {

// This switch and the two below hold their value until their setter is called again, so a test
// that turns one on has to turn it off for the tests after it.
bool gFailSetLayouts = false;
bool gAnswerPipelines = false;
uint32_t gReportedPhysicalDevices = 0;
// Only ever counts up, across calls as well, so no two made-up pipelines share a handle.
uint64_t gMadeUpHandles = 0;

// The counter is raised before it is added, so the first pipeline handed out is
// 0xFA4E000000000001.
constexpr uint64_t kMadeUpPipelineBase = 0xFA4E000000000000ull;
// The GPU's index is added: index 1 becomes 0x6F0000000001. Unlike pipelines, the same index gives
// the same handle on every enumeration.
constexpr uint64_t kMadeUpGpuBase = 0x6F0000000000ull;

// RTLD_NEXT starts the search after the object this code is in. A plain lookup could find the
// function defined here, which would then call itself without end. The cast is unchecked, so
// `Function` has to be the PFN_ type belonging to `name`.
template <typename Function>
Function loaderEntry(const char* name) {
  return reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
}

// `name` has to be spelled exactly as the Vulkan function, because handlesOf and the expected
// orders compare it as text.
template <typename Handle>
void record(const char* name, Handle handle) {
  vulkanCalls().push_back({name, handleValue(handle)});
}

// The structure of type `type` in a pNext chain, or null.
const void* findInChain(const void* next, VkStructureType type) {
  // Chained structures all begin with sType and pNext, so the walk can read any of them through
  // VkBaseInStructure. The first match wins, and only after it may the caller cast to the full
  // type.
  for (auto* s = static_cast<const VkBaseInStructure*>(next); s != nullptr; s = s->pNext) {
    if (s->sType == type) return s;
  }
  return nullptr;
}

// Copies everything by value, since the arrays and names belong to the caller and may vanish after
// the call. The request starts zeroed, so a feature structure that was not chained reads as all
// false.
DeviceRequest copyDeviceRequest(const VkDeviceCreateInfo& info) {
  DeviceRequest request{};
  for (uint32_t q = 0; q < info.queueCreateInfoCount; ++q) {
    const VkDeviceQueueCreateInfo& queue = info.pQueueCreateInfos[q];
    const float* priorities = queue.pQueuePriorities;
    // The priorities form a range of queueCount floats: one queue at priority 0 gives the vector
    // {0.0f}.
    request.queues.push_back({queue.queueFamilyIndex, std::vector<float>(priorities, priorities + queue.queueCount)});
  }
  for (uint32_t e = 0; e < info.enabledExtensionCount; ++e) {
    request.extensions.push_back(info.ppEnabledExtensionNames[e]);
  }
  request.layerCount = info.enabledLayerCount;
  // Kept apart from the copy below, because a null pointer and a structure with every feature off
  // would both leave `core` all zero.
  request.hasCoreFeatures = info.pEnabledFeatures != nullptr;
  if (info.pEnabledFeatures != nullptr) request.core = *info.pEnabledFeatures;
  if (const auto* v11 = static_cast<const VkPhysicalDeviceVulkan11Features*>(
          findInChain(info.pNext, VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_VULKAN_1_1_FEATURES))) {
    request.multiview = v11->multiview == VK_TRUE;
  }
  if (const auto* v13 = static_cast<const VkPhysicalDeviceVulkan13Features*>(
          findInChain(info.pNext, VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_VULKAN_1_3_FEATURES))) {
    request.dynamicRendering = v13->dynamicRendering == VK_TRUE;
    request.synchronization2 = v13->synchronization2 == VK_TRUE;
  }
  return request;
}

// Each state block is optional and is read only when its pointer is set; otherwise its fields stay
// zero. Zero can also be a real value: VK_PRIMITIVE_TOPOLOGY_POINT_LIST is 0, so that topology
// alone does not prove an input assembly state was given.
PipelineRequest copyPipelineRequest(VkPipelineCache cache, const VkGraphicsPipelineCreateInfo& info) {
  PipelineRequest p{};
  p.cache = cache;
  p.layout = info.layout;
  for (uint32_t s = 0; s < info.stageCount; ++s) {
    p.stages.push_back(info.pStages[s].stage);
    p.modules.push_back(info.pStages[s].module);
  }
  // Only the address is kept, not the contents. It can be compared at any time, but reading
  // through it needs the caller's structure to be still alive.
  p.vertexInput = info.pVertexInputState;
  if (const auto* a = info.pInputAssemblyState) {
    p.topology = a->topology;
    p.primitiveRestart = a->primitiveRestartEnable == VK_TRUE;
  }
  if (const auto* v = info.pViewportState) {
    p.viewportCount = v->viewportCount;
    p.scissorCount = v->scissorCount;
    // With a dynamic viewport or scissor the array may be null while the count is still set, so
    // the counts are copied without this check.
    if (v->pViewports != nullptr) p.viewport = v->pViewports[0];
    if (v->pScissors != nullptr) p.scissor = v->pScissors[0];
  }
  if (const auto* r = info.pRasterizationState) {
    p.depthClamp = r->depthClampEnable == VK_TRUE;
    p.rasterizerDiscard = r->rasterizerDiscardEnable == VK_TRUE;
    p.polygonMode = r->polygonMode;
    p.cullMode = r->cullMode;
    p.frontFace = r->frontFace;
    p.depthBias = r->depthBiasEnable == VK_TRUE;
    p.lineWidth = r->lineWidth;
  }
  if (const auto* m = info.pMultisampleState) {
    p.samples = m->rasterizationSamples;
    p.sampleShading = m->sampleShadingEnable == VK_TRUE;
    p.minSampleShading = m->minSampleShading;
    p.alphaToCoverage = m->alphaToCoverageEnable == VK_TRUE;
    p.alphaToOne = m->alphaToOneEnable == VK_TRUE;
  }
  if (const auto* d = info.pDepthStencilState) {
    p.depthTest = d->depthTestEnable == VK_TRUE;
    p.depthWrite = d->depthWriteEnable == VK_TRUE;
    p.depthCompare = d->depthCompareOp;
    p.depthBounds = d->depthBoundsTestEnable == VK_TRUE;
    p.stencilTest = d->stencilTestEnable == VK_TRUE;
    p.stencilFront = d->front;
    p.stencilBack = d->back;
  }
  if (const auto* b = info.pColorBlendState) {
    p.logicOp = b->logicOpEnable == VK_TRUE;
    p.blendAttachments.assign(b->pAttachments, b->pAttachments + b->attachmentCount);
    std::memcpy(p.blendConstants, b->blendConstants, sizeof p.blendConstants);
  }
  if (const auto* d = info.pDynamicState) {
    p.dynamicStates.assign(d->pDynamicStates, d->pDynamicStates + d->dynamicStateCount);
  }
  // Found in the chain, not in a field of `info`, so the flag records its presence. The render
  // pass below is copied either way, which lets a test see that it is null when dynamic rendering
  // is used.
  if (const auto* rendering = static_cast<const VkPipelineRenderingCreateInfo*>(
          findInChain(info.pNext, VK_STRUCTURE_TYPE_PIPELINE_RENDERING_CREATE_INFO))) {
    p.dynamicRendering = true;
    p.viewMask = rendering->viewMask;
    p.colorFormats.assign(rendering->pColorAttachmentFormats,
                          rendering->pColorAttachmentFormats + rendering->colorAttachmentCount);
    p.depthFormat = rendering->depthAttachmentFormat;
    p.stencilFormat = rendering->stencilAttachmentFormat;
  }
  p.renderPass = info.renderPass;
  p.subpass = info.subpass;
  p.basePipeline = info.basePipelineHandle;
  p.basePipelineIndex = info.basePipelineIndex;
  return p;
}

}  // namespace

// Like the stores below, built on first use, so it exists however early a call comes. The
// reference is to the live list, which grows with further calls.
std::vector<VulkanCall>& vulkanCalls() {
  static std::vector<VulkanCall> calls;
  return calls;
}

// Entries outlive vkFreeMemory, so sizes can be looked up after teardown. If the driver reuses a
// handle, the newer allocation replaces the older one.
std::map<VkDeviceMemory, MemoryAllocation>& memoryAllocations() {
  static std::map<VkDeviceMemory, MemoryAllocation> allocations;
  return allocations;
}

std::vector<DeviceRequest>& deviceRequests() {
  static std::vector<DeviceRequest> requests;
  return requests;
}

// Filled before a pipeline is made, so requests that the driver then refuses are in here too.
std::vector<PipelineRequest>& pipelineRequests() {
  static std::vector<PipelineRequest> requests;
  return requests;
}

std::map<VkPipelineLayout, std::vector<VkPushConstantRange>>& pushConstantRanges() {
  static std::map<VkPipelineLayout, std::vector<VkPushConstantRange>> ranges;
  return ranges;
}

void failDescriptorSetLayouts(bool fail) { gFailSetLayouts = fail; }

void answerPipelinesWithoutDriver(bool answer) { gAnswerPipelines = answer; }

void reportPhysicalDeviceCount(uint32_t count) { gReportedPhysicalDevices = count; }

// `from` is usually vulkanCalls().size() taken earlier: with 7 calls logged by then, index 7 is
// the first one after the mark. An index at or past the end gives an empty result.
std::vector<uint64_t> handlesOf(const std::string& name, size_t from) {
  std::vector<uint64_t> handles;
  const std::vector<VulkanCall>& calls = vulkanCalls();
  for (size_t i = from; i < calls.size(); ++i) {
    if (calls[i].name == name && calls[i].handle != 0) handles.push_back(calls[i].handle);
  }
  return handles;
}

// Returns copies, so later calls do not alter a result already taken.
std::vector<VulkanCall> callsWithHandlesSince(size_t from) {
  std::vector<VulkanCall> calls;
  for (size_t i = from; i < vulkanCalls().size(); ++i) {
    if (vulkanCalls()[i].handle != 0) calls.push_back(vulkanCalls()[i]);
  }
  return calls;
}

// A create call of a device-owned object: passed on, the object recorded
// when it was made.
#define RECORDED_CREATE(Name, Info, Handle)                                                   \
  VKAPI_ATTR VkResult VKAPI_CALL Name(VkDevice device, const Info* info,                      \
                                      const VkAllocationCallbacks* allocator, Handle* made) { \
    static const auto next = loaderEntry<PFN_##Name>(#Name);                                  \
    const VkResult result = next(device, info, allocator, made);                              \
    if (result == VK_SUCCESS) record(#Name, *made);                                           \
    return result;                                                                            \
  }

// A destroy call of a device-owned object: recorded (null handles too), then
// passed on.
#define RECORDED_DESTROY(Name, Owner, Handle)                                                           \
  VKAPI_ATTR void VKAPI_CALL Name(Owner owner, Handle handle, const VkAllocationCallbacks* allocator) { \
    static const auto next = loaderEntry<PFN_##Name>(#Name);                                            \
    record(#Name, handle);                                                                              \
    next(owner, handle, allocator);                                                                     \
  }

extern "C" {

// The macro turns the name into both the lookup string and the PFN_ type, so the two cannot drift
// apart. A failed create leaves no entry.
RECORDED_CREATE(vkCreateBuffer, VkBufferCreateInfo, VkBuffer)

VKAPI_ATTR VkResult VKAPI_CALL vkAllocateMemory(VkDevice device, const VkMemoryAllocateInfo* info,
                                                const VkAllocationCallbacks* allocator, VkDeviceMemory* memory) {
  // Being a static local, the lookup runs on the first call only; the other functions here do the
  // same.
  static const auto next = loaderEntry<PFN_vkAllocateMemory>("vkAllocateMemory");
  const VkResult result = next(device, info, allocator, memory);
  // Goes into the map alone. The ordered list therefore shows vkFreeMemory but no matching
  // allocation.
  if (result == VK_SUCCESS) memoryAllocations()[*memory] = {info->allocationSize, info->memoryTypeIndex};
  return result;
}

VKAPI_ATTR VkResult VKAPI_CALL vkCreateDescriptorSetLayout(VkDevice device,
                                                           const VkDescriptorSetLayoutCreateInfo* info,
                                                           const VkAllocationCallbacks* allocator,
                                                           VkDescriptorSetLayout* layout) {
  static const auto next = loaderEntry<PFN_vkCreateDescriptorSetLayout>("vkCreateDescriptorSetLayout");
  // Returns before the driver is reached, leaving `*layout` as the caller had it and the list
  // without an entry.
  if (gFailSetLayouts) return VK_ERROR_OUT_OF_HOST_MEMORY;
  const VkResult result = next(device, info, allocator, layout);
  if (result == VK_SUCCESS) record("vkCreateDescriptorSetLayout", *layout);
  return result;
}

RECORDED_CREATE(vkCreateDescriptorPool, VkDescriptorPoolCreateInfo, VkDescriptorPool)

RECORDED_CREATE(vkCreateSwapchainKHR, VkSwapchainCreateInfoKHR, VkSwapchainKHR)

VKAPI_ATTR VkResult VKAPI_CALL vkCreateGraphicsPipelines(VkDevice device, VkPipelineCache cache, uint32_t count,
                                                         const VkGraphicsPipelineCreateInfo* infos,
                                                         const VkAllocationCallbacks* allocator,
                                                         VkPipeline* pipelines) {
  static const auto next = loaderEntry<PFN_vkCreateGraphicsPipelines>("vkCreateGraphicsPipelines");
  // Comes before the switch is tested, so requests are noted the same way whether or not a driver
  // answers.
  for (uint32_t i = 0; i < count; ++i) pipelineRequests().push_back(copyPipelineRequest(cache, infos[i]));
  if (gAnswerPipelines) {
    for (uint32_t i = 0; i < count; ++i) {
      // Two pipelines in a first call end in 1 and 2, and the next call goes on with 3. `device`
      // is not touched on this path, so it may be null.
      pipelines[i] = reinterpret_cast<VkPipeline>(kMadeUpPipelineBase + ++gMadeUpHandles);
    }
    return VK_SUCCESS;
  }
  return next(device, cache, count, infos, allocator, pipelines);
}

VKAPI_ATTR VkResult VKAPI_CALL vkCreateDevice(VkPhysicalDevice gpu, const VkDeviceCreateInfo* info,
                                              const VkAllocationCallbacks* allocator, VkDevice* device) {
  static const auto next = loaderEntry<PFN_vkCreateDevice>("vkCreateDevice");
  // Noted ahead of the call, so a refused device still leaves its request, while the list below
  // gets an entry only on success.
  deviceRequests().push_back(copyDeviceRequest(*info));
  const VkResult result = next(gpu, info, allocator, device);
  if (result == VK_SUCCESS) record("vkCreateDevice", *device);
  return result;
}

VKAPI_ATTR VkResult VKAPI_CALL vkEnumeratePhysicalDevices(VkInstance instance, uint32_t* count,
                                                          VkPhysicalDevice* gpus) {
  static const auto next = loaderEntry<PFN_vkEnumeratePhysicalDevices>("vkEnumeratePhysicalDevices");
  // Zero means no override, so the real count and handles come straight from the driver.
  if (gReportedPhysicalDevices == 0) return next(instance, count, gpus);
  // First half of Vulkan's two-call pattern: a null array asks only for the count.
  if (gpus == nullptr) {
    *count = gReportedPhysicalDevices;
    return VK_SUCCESS;
  }
  // The driver is asked for its full list with a count of its own, because `*count` still holds
  // the caller's room and is needed below.
  uint32_t realCount = 0;
  next(instance, &realCount, nullptr);
  std::vector<VkPhysicalDevice> real(realCount);
  next(instance, &realCount, real.data());
  const uint32_t room = *count;
  // The smaller of room and reported count, so the caller's array is never overrun. With 5
  // reported and room for 4, `given` is 4: the driver's GPU, then made-up handles for indices 1 to
  // 3.
  const uint32_t given = room < gReportedPhysicalDevices ? room : gReportedPhysicalDevices;
  for (uint32_t i = 0; i < given; ++i) {
    // Index 0 is real so that a device can be created on it. If the driver lists no GPU, it is
    // made up as well.
    gpus[i] = i == 0 && realCount > 0 ? real[0] : reinterpret_cast<VkPhysicalDevice>(kMadeUpGpuBase + i);
  }
  *count = given;
  // VK_INCOMPLETE tells the caller that GPUs were left out, as Vulkan does: 4 of 5 gives it, 4 of
  // 4 gives VK_SUCCESS.
  return given < gReportedPhysicalDevices ? VK_INCOMPLETE : VK_SUCCESS;
}

VKAPI_ATTR VkResult VKAPI_CALL vkDeviceWaitIdle(VkDevice device) {
  static const auto next = loaderEntry<PFN_vkDeviceWaitIdle>("vkDeviceWaitIdle");
  // Logged whatever the wait returns, which lets a test check that it came before the first
  // destroy.
  record("vkDeviceWaitIdle", device);
  return next(device);
}

// vkFreeMemory fits the same macro because its parameters have the same shape. The owner is a
// parameter for the sake of the surface, which belongs to the instance, not the device.
RECORDED_DESTROY(vkDestroyBuffer, VkDevice, VkBuffer)
RECORDED_DESTROY(vkFreeMemory, VkDevice, VkDeviceMemory)
RECORDED_DESTROY(vkDestroyDescriptorSetLayout, VkDevice, VkDescriptorSetLayout)
RECORDED_DESTROY(vkDestroyDescriptorPool, VkDevice, VkDescriptorPool)
RECORDED_DESTROY(vkDestroyPipeline, VkDevice, VkPipeline)
RECORDED_DESTROY(vkDestroyPipelineLayout, VkDevice, VkPipelineLayout)
RECORDED_DESTROY(vkDestroyShaderModule, VkDevice, VkShaderModule)
RECORDED_DESTROY(vkDestroyCommandPool, VkDevice, VkCommandPool)
RECORDED_DESTROY(vkDestroyFence, VkDevice, VkFence)
RECORDED_DESTROY(vkDestroySemaphore, VkDevice, VkSemaphore)
RECORDED_DESTROY(vkDestroyImageView, VkDevice, VkImageView)
RECORDED_DESTROY(vkDestroyImage, VkDevice, VkImage)
RECORDED_DESTROY(vkDestroySampler, VkDevice, VkSampler)
RECORDED_DESTROY(vkDestroySwapchainKHR, VkDevice, VkSwapchainKHR)
RECORDED_DESTROY(vkDestroySurfaceKHR, VkInstance, VkSurfaceKHR)

VKAPI_ATTR void VKAPI_CALL vkDestroyDevice(VkDevice device, const VkAllocationCallbacks* allocator) {
  static const auto next = loaderEntry<PFN_vkDestroyDevice>("vkDestroyDevice");
  // Written out by hand, as the device is itself the object destroyed and has no separate owner
  // argument; vkDestroyInstance is alike.
  record("vkDestroyDevice", device);
  next(device, allocator);
}

VKAPI_ATTR void VKAPI_CALL vkDestroyInstance(VkInstance instance, const VkAllocationCallbacks* allocator) {
  static const auto next = loaderEntry<PFN_vkDestroyInstance>("vkDestroyInstance");
  record("vkDestroyInstance", instance);
  next(instance, allocator);
}

VKAPI_ATTR VkResult VKAPI_CALL vkCreatePipelineLayout(VkDevice device, const VkPipelineLayoutCreateInfo* info,
                                                      const VkAllocationCallbacks* allocator,
                                                      VkPipelineLayout* layout) {
  static const auto next = loaderEntry<PFN_vkCreatePipelineLayout>("vkCreatePipelineLayout");
  const VkResult result = next(device, info, allocator, layout);
  if (result == VK_SUCCESS) {
    // Copies the caller's ranges under the new handle, replacing what a reused handle held before.
    // A layout without ranges still gets an entry, an empty one. The creation itself is not put in
    // the ordered list, though the layout's destruction is.
    pushConstantRanges()[*layout].assign(info->pPushConstantRanges,
                                         info->pPushConstantRanges + info->pushConstantRangeCount);
  }
  return result;
}

}  // extern "C"
