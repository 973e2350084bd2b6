/*
 * Maps the slot's geometry memory, packs the batch's indices and then its vertices into it, and
 * returns the index count, or 0 without copying when there is no memory or the mapping fails.
 */
#include "xr/batch_upload.h"

#include "core/memory_arena.h"
#include "render/renderer.h"
#include "render/vulkan_check.h"
#include "xr/xr_context.h"

#include <cstring>

uint32_t uploadBatch(const BufferRecord& geometry, CubeBatch& batch) {
  if (geometry.memory == VK_NULL_HANDLE) return 0;
  const VkDevice device = gMemoryArena.renderer->r_device;
  void* mapped = nullptr;
  if (!succeededOrBox(vkMapMemory(device, geometry.memory, 0, kGeometryBufferBytes, 0, &mapped), "vkMapMemory")) {
    return 0;
  }
  const uint64_t indexBytes = uint64_t{batch.indexCount()} * sizeof(uint32_t);
  std::memcpy(mapped, batch.indices.data(), indexBytes);
  // With 36 indices the vertices start at byte 144, the offset recordEyePass derives from
  // uploadedIndices.
  std::memcpy(static_cast<uint8_t*>(mapped) + indexBytes, batch.vertices.data(),
              uint64_t{batch.vertexCount()} * sizeof(BatchVertex));
  vkUnmapMemory(device, geometry.memory);
  return batch.indexCount();
}
