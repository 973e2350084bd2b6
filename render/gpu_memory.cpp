/*
 * Picks memory types and gives images and buffers their own allocations, each bound at offset 0.
 * Images go through describeImageAllocation, which asks the driver for size, allowed types and
 * dedicated preference; buffers are made, allocated and bound in createHostBuffer. Both paths call
 * findMemoryType, which reads gMemoryArena.memoryProperties, so those properties and the device
 * must be there first.
 */
#include "render/gpu_memory.h"

#include "app/console_out.h"
#include "core/memory_arena.h"
#include "core/process_exit.h"
#include "render/renderer.h"
#include "render/vulkan_check.h"

uint32_t searchMemoryType(const VkPhysicalDeviceMemoryProperties& properties, uint32_t typeBits,
                          VkMemoryPropertyFlags required) {
  for (uint32_t i = 0; i < properties.memoryTypeCount; ++i) {
    // Bit i of typeBits allows type i, and the shift keeps that bit lowest. With typeBits 6 and
    // only types 2 and 3 having the flags, type 0 is barred, type 1 lacks the flags and 2 is
    // returned. Extra flags on a type do not rule it out.
    if ((typeBits & 1) != 0 && (properties.memoryTypes[i].propertyFlags & required) == required) return i;
    typeBits >>= 1;
  }
  return kNoMemoryType;
}

// Callers may use the index unchecked: a miss ends the process instead of returning kNoMemoryType.
uint32_t findMemoryType(uint32_t typeBits, VkMemoryPropertyFlags required) {
  const uint32_t index = searchMemoryType(*gMemoryArena.memoryProperties, typeBits, required);
  if (index == kNoMemoryType) {
    consoleMessage("\nCannot find memory type suitable for the request. SEGFAULT'ing");
    exitProcess(1);
  }
  return index;
}

ImageMemoryRequirements imageMemoryRequirements(VkImage image) {
  VkImageMemoryRequirementsInfo2 info{};
  info.sType = VK_STRUCTURE_TYPE_IMAGE_MEMORY_REQUIREMENTS_INFO_2;
  info.image = image;
  VkMemoryDedicatedRequirements dedicated{};
  dedicated.sType = VK_STRUCTURE_TYPE_MEMORY_DEDICATED_REQUIREMENTS;
  VkMemoryRequirements2 requirements{};
  requirements.sType = VK_STRUCTURE_TYPE_MEMORY_REQUIREMENTS_2;
  // Chained so that the same query fills it. Vulkan also sets the preference whenever it requires
  // a dedicated allocation, so reading prefersDedicatedAllocation covers both.
  requirements.pNext = &dedicated;
  vkGetImageMemoryRequirements2(gMemoryArena.renderer->r_device, &info, &requirements);
  return {requirements.memoryRequirements.size, requirements.memoryRequirements.memoryTypeBits,
          dedicated.prefersDedicatedAllocation == VK_TRUE};
}

void describeImageAllocation(VkImage image, ImageAllocation& allocation) {
  const ImageMemoryRequirements needs = imageMemoryRequirements(image);
  allocation.dedicated = {};
  allocation.dedicated.sType = VK_STRUCTURE_TYPE_MEMORY_DEDICATED_ALLOCATE_INFO;
  allocation.dedicated.image = image;
  allocation.info = {};
  allocation.info.sType = VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO;
  // pNext points into this same ImageAllocation, so the record must stay in place until
  // vkAllocateMemory has run; a copy would still point at the original.
  allocation.info.pNext = needs.prefersDedicated ? &allocation.dedicated : nullptr;
  allocation.info.allocationSize = needs.size;
  allocation.info.memoryTypeIndex = findMemoryType(needs.typeBits, VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT);
}

void giveImageMemory(ImageTarget& target, const ImageMemoryTexts& texts) {
  const VkDevice device = gMemoryArena.renderer->r_device;
  ImageAllocation allocation;
  describeImageAllocation(target.image, allocation);
  if (!createdOrBox(vkAllocateMemory(device, &allocation.info, nullptr, &target.memory), target.memory,
                    texts.allocateFailure)) {
    return;
  }
  succeededOrBox(vkBindImageMemory(device, target.image, target.memory, 0), texts.bindFailure);
}

void createHostBuffer(BufferRecord& record, VkDeviceSize size, VkBufferUsageFlags usage) {
  const VkDevice device = gMemoryArena.renderer->r_device;
  VkBufferCreateInfo info{};
  info.sType = VK_STRUCTURE_TYPE_BUFFER_CREATE_INFO;
  info.size = size;
  info.usage = usage;
  info.sharingMode = VK_SHARING_MODE_EXCLUSIVE;
  if (!createdOrMessage(vkCreateBuffer(device, &info, nullptr, &record.buffer), record.buffer,
                        "\nFailed vkCreateBuffer.")) {
    return;
  }
  VkMemoryRequirements needs;
  vkGetBufferMemoryRequirements(device, record.buffer, &needs);
  VkMemoryAllocateInfo allocation{};
  allocation.sType = VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO;
  // needs.size can exceed the requested size through alignment, so it is what gets allocated.
  allocation.allocationSize = needs.size;
  allocation.memoryTypeIndex = findMemoryType(needs.memoryTypeBits, kHostBufferMemory);
  // On failure the buffer stays in the record without memory; destroyHostBuffer can still release
  // it.
  if (!createdOrMessage(vkAllocateMemory(device, &allocation, nullptr, &record.memory), record.memory,
                        "\nFailed vkAllocateMemory.")) {
    return;
  }
  succeededOrMessage(vkBindBufferMemory(device, record.buffer, record.memory, 0), "\nFailed vkBindBufferMemory.");
}

void destroyHostBuffer(VkDevice device, BufferRecord& record) {
  // The GPU must have finished with the buffer before this point.
  vkDestroyBuffer(device, record.buffer, nullptr);
  vkFreeMemory(device, record.memory, nullptr);
  record = {};
}
