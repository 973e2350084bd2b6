#pragma once
// Desktop textures: images uploaded once through a host-visible staging
// buffer, each with its view and sampler.
#include <vulkan/vulkan_core.h>

#include <cstdint>

constexpr uint32_t kTextureSlots = 20;

// A picture in CPU memory: packed rows of 32-bit pixels, bytes R, G, B, A.
struct ImageRecord {
  uint32_t width = 0xFFFFFFFF;
  uint32_t height = 0xFFFFFFFF;
  uint32_t* pixels = nullptr;
};

struct ImageSize {
  uint32_t width;
  uint32_t height;
};

struct TextureSlot {
  VkImage image;
  VkDeviceMemory memory;
  VkImageView view;
  VkSampler sampler;
};

struct TextureStore {
  uint32_t textureCount;  // slots in use, from slot 0 upward
  uint32_t stagingSize;   // bytes of the staging memory; 0 = none yet
  VkBuffer stagingBuffer;
  VkDeviceMemory stagingMemory;
  TextureSlot slots[kTextureSlots];

  // Replaces the staging buffer by one of at least size bytes.
  void ensureStagingBuffer(uint64_t size);
  void uploadTexture(uint32_t slot, const ImageRecord& image);
  void destroyTextures();
};

// Staging bytes of a picture: rows raised to a multiple of 32 bytes.
uint32_t imageByteSize(const ImageRecord& image);

// Sets size and pixels and fills every pixel with colour (R, G, B, A).
void initImageRecord(ImageRecord& image, ImageSize size, const uint8_t (&colour)[4], uint32_t* pixels);
