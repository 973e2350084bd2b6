#pragma once
// Layouts and graphics pipelines. All draw indexed triangle lists of the
// 24-byte batch vertex with dynamic rendering, reversed depth
// (greater-or-equal), source-alpha blending and dynamic viewport/scissor.
#include <vulkan/vulkan_core.h>

#include <cstdint>

// Step 5 of initRenderer: the four desktop modules, the shared vertex input,
// the descriptor-set layout shared with the XR path, the desktop layout.
void createDesktopLayouts();

// Step 6 of initRenderer: the plain and the text desktop pipeline.
void createDesktopPipelines();

// What differs between the desktop and the XR column.
struct PipelineSettings {
  VkPipelineLayout layout;
  VkExtent2D extent;
  VkCullModeFlags cullMode;
  VkSampleCountFlagBits samples;
  bool sampleShading;
  uint32_t viewMask;
  VkFormat colorFormat;
  VkFormat depthFormat;
};

// Pipeline 0 from stages 0/1, pipeline 1 from stages 2/3. A pair whose
// modules are missing is left null.
void createPipelinePair(const PipelineSettings& settings, const VkPipelineShaderStageCreateInfo* stages,
                        VkPipeline* pipelines);

// A layout over the shared set layout with a vertex range at 0 and a
// fragment range right behind it; no fragment range when fragmentBytes is 0.
VkPipelineLayout createLayoutWithPushRanges(uint32_t vertexBytes, uint32_t fragmentBytes);
