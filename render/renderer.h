#pragma once
// Vulkan state of the desktop path and the handles the XR path shares.
#include "render/vulkan_records.h"

#include <vulkan/vulkan_core.h>

#include <cstdint>

constexpr uint32_t kDesktopFrameSlots = 2;
// Each path has a plain and a text pipeline of a vertex and a fragment stage.
constexpr uint32_t kPipelinesPerPath = 2;
constexpr uint32_t kStagesPerPipeline = 2;
constexpr uint32_t kStagesPerPath = kPipelinesPerPath * kStagesPerPipeline;

struct Renderer {
  VkInstance r_instance;
  VkPhysicalDevice r_physicalDevice;
  VkDevice r_device;
  VkSurfaceKHR r_surface;
  VkQueue r_graphicsQueue;
  VkQueue r_presentQueue;  // the same handle as r_graphicsQueue
  SwapchainImage r_swapchainImages[2];
  VkSwapchainKHR r_swapchain;
  VkExtent2D r_swapchainExtent;
  uint32_t r_sampleCount;  // VkSampleCountFlagBits
  uint32_t r_queueFamily;
  ImageTarget r_colorBufferMS;
  ImageTarget r_depthBufferMS;
  VkFormat r_colorFormat;
  VkFormat r_depthFormat;
  VkFence r_frameFences[kDesktopFrameSlots];
  VkSemaphore r_imageAvailable[kDesktopFrameSlots];
  VkSemaphore r_renderFinished[kDesktopFrameSlots];
  VkCommandPool r_commandPools[kDesktopFrameSlots];
  VkCommandBuffer r_commandBuffers[kDesktopFrameSlots];
  VkPipeline r_pipelines[kPipelinesPerPath];
  VkPipelineShaderStageCreateInfo r_shaderStages[kStagesPerPath];
  VkPipelineLayout r_pipelineLayout;
  // The pipelines of both paths read these three through pointers.
  VkPipelineVertexInputStateCreateInfo r_vertexInput;
  VkVertexInputAttributeDescription r_vertexAttributes[2];
  VkVertexInputBindingDescription r_vertexBinding;
  BufferRecord r_buffers[2];
  VkDescriptorPool r_descriptorPool;
  VkDescriptorSetLayout r_descriptorSetLayout;
  VkDescriptorSet r_descriptorSets[2];
};
