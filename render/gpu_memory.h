#pragma once
// Memory rules: the memory-type search every allocation uses, and the way
// images and buffers get their own memory.
#include "render/vulkan_records.h"

#include <vulkan/vulkan_core.h>

#include <cstdint>

// The memory of every buffer the CPU writes (the host buffers and the
// textures' staging buffer): device-local, host-visible and host-coherent.
constexpr VkMemoryPropertyFlags kHostBufferMemory =
    VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT | VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT;

// The first memory type allowed by typeBits that has every required flag.
// Ends the process when none fits: a wrong index is never returned.
uint32_t findMemoryType(uint32_t typeBits, VkMemoryPropertyFlags required);

// The search itself over given properties; kNoMemoryType when none fits.
constexpr uint32_t kNoMemoryType = 0xFFFFFFFF;
uint32_t searchMemoryType(const VkPhysicalDeviceMemoryProperties& properties, uint32_t typeBits,
                          VkMemoryPropertyFlags required);

struct ImageMemoryRequirements {
  uint64_t size;
  uint32_t typeBits;
  bool prefersDedicated;
};

ImageMemoryRequirements imageMemoryRequirements(VkImage image);

// The VkMemoryAllocateInfo of an image's memory: device-local, with the
// dedicated record chained when the driver prefers one.
struct ImageAllocation {
  VkMemoryAllocateInfo info;
  VkMemoryDedicatedAllocateInfo dedicated;
};
void describeImageAllocation(VkImage image, ImageAllocation& allocation);

// Texts of the boxes shown by giveImageMemory.
struct ImageMemoryTexts {
  const char* allocateFailure;
  const char* bindFailure;
};

// Allocates and binds an image's memory by the rule above; the memory stays
// null when the allocation fails (nothing is then bound).
void giveImageMemory(ImageTarget& target, const ImageMemoryTexts& texts);

// A buffer of its own memory bound at 0: usage, memory flags, and the
// console messages "\nFailed vkCreateBuffer." and the like. Later steps are
// skipped when an earlier one failed.
void createHostBuffer(BufferRecord& record, VkDeviceSize size, VkBufferUsageFlags usage);

// Buffer, then memory; harmless on null handles. The record is null afterwards.
void destroyHostBuffer(VkDevice device, BufferRecord& record);
