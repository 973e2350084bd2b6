/*
 * Builds the desktop path's texture, host buffers and descriptor sets in the Renderer and
 * TextureStore that gMemoryArena points to. The picture is made in a temporary ShortBuffer, which
 * is released at the end. A failed Vulkan call does not stop the later steps, though
 * findMemoryType inside createHostBuffer can end the process. The device and r_descriptorSetLayout
 * have to be in place before the call.
 */
#include "render/desktop_resources.h"

#include "app/console_out.h"
#include "core/arena_buffers.h"
#include "core/memory_arena.h"
#include "render/gpu_memory.h"
#include "render/renderer.h"
#include "render/texture_store.h"
#include "render/vulkan_check.h"

namespace {

// Four bytes for each texel of kDesktopTextureSize: 1024 * 1024 * 4 = 4194304 = 0x400000. A larger
// picture needs a larger buffer.
constexpr uint32_t kPictureBufferBytes = 0x400000;
constexpr ImageSize kDesktopTextureSize = {1024, 1024};
constexpr uint8_t kOpaqueBlack[4] = {0, 0, 0, 255};
constexpr VkDeviceSize kDesktopBufferBytes = 0x2800000;
constexpr VkBufferUsageFlags kDesktopBufferUsage =
    VK_BUFFER_USAGE_VERTEX_BUFFER_BIT | VK_BUFFER_USAGE_INDEX_BUFFER_BIT | VK_BUFFER_USAGE_UNIFORM_BUFFER_BIT;
constexpr uint32_t kDesktopSets = 2;

}  // namespace

void createDesktopResources() {
  Renderer& r = *gMemoryArena.renderer;
  TextureStore& store = *gMemoryArena.desktopTexture;

  ShortBuffer pixels = ShortBuffer::create(kPictureBufferBytes);
  // A full store or a failed buffer only drops the picture; the buffers and sets are still made.
  if (pixels.data() != nullptr && store.textureCount < kTextureSlots) {
    ImageRecord picture;
    initImageRecord(picture, kDesktopTextureSize, kOpaqueBlack, static_cast<uint32_t*>(pixels.data()));
    // The count before the increment is the slot: at 0 the picture goes to slot 0 and the count
    // becomes 1.
    const uint32_t slot = store.textureCount++;
    store.uploadTexture(slot, picture);
  }

  for (BufferRecord& buffer : r.r_buffers) createHostBuffer(buffer, kDesktopBufferBytes, kDesktopBufferUsage);

  // Descriptor counts are totals for the pool, so two of each type allow one of each in both sets.
  const VkDescriptorPoolSize sizes[2] = {{VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER, kDesktopSets},
                                         {VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER, kDesktopSets}};
  VkDescriptorPoolCreateInfo pool{};
  pool.sType = VK_STRUCTURE_TYPE_DESCRIPTOR_POOL_CREATE_INFO;
  pool.maxSets = kDesktopSets;
  pool.poolSizeCount = 2;
  pool.pPoolSizes = sizes;
  created(vkCreateDescriptorPool(r.r_device, &pool, nullptr, &r.r_descriptorPool), r.r_descriptorPool);

  // Sets need both their pool and their layout; without them the
  // allocation is not attempted but reported as failed all the same.
  bool allocated = false;
  if (r.r_descriptorPool != VK_NULL_HANDLE && r.r_descriptorSetLayout != VK_NULL_HANDLE) {
    const VkDescriptorSetLayout layouts[kDesktopSets] = {r.r_descriptorSetLayout, r.r_descriptorSetLayout};
    VkDescriptorSetAllocateInfo sets{};
    sets.sType = VK_STRUCTURE_TYPE_DESCRIPTOR_SET_ALLOCATE_INFO;
    sets.descriptorPool = r.r_descriptorPool;
    sets.descriptorSetCount = kDesktopSets;
    sets.pSetLayouts = layouts;
    allocated = vkAllocateDescriptorSets(r.r_device, &sets, r.r_descriptorSets) == VK_SUCCESS;
  }
  if (!allocated) {
    r.r_descriptorSets[0] = r.r_descriptorSets[1] = VK_NULL_HANDLE;
    consoleMessage("\nFailed to vkAllocateDescriptorSets");
  }

  if (pixels.data() != nullptr) pixels.release();
}
