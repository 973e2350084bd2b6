#pragma once
// All geometry of one XR frame: vertices and 32-bit triangle-list indices on
// the main short arena, reserved at the start of the frame and released at
// its end. Indices are absolute vertex numbers.
#include "core/arena_array.h"
#include "core/vec.h"
#include "motion/batch_vertex.h"

#include <cstdint>

constexpr uint32_t kBatchQuads = 81920;
constexpr uint32_t kBatchVertexCapacity = kBatchQuads * 4;
constexpr uint32_t kBatchIndexCapacity = kBatchQuads * 6;
// The frame's host-visible geometry buffer: indices, then vertices.
constexpr uint64_t kBatchUploadLimit = 2097152;

struct CubeBatch {
  ArenaArray<BatchVertex> vertices;
  ArenaArray<uint32_t> indices;

  // Both arrays empty at full capacity; vertices are taken first.
  void reserve();
  // Gives both arrays back, indices first.
  void release();

  uint32_t vertexCount() const { return vertices.size(); }
  uint32_t indexCount() const { return indices.size(); }
  // Indices of one triangle; used by the shapes after their room check.
  void pushTriangle(uint32_t a, uint32_t b, uint32_t c) {
    indices.push(a);
    indices.push(b);
    indices.push(c);
  }

  // Bytes the frame copies into its geometry buffer.
  uint64_t uploadBytes() const { return uint64_t{indexCount()} * 4 + uint64_t{vertexCount()} * sizeof(BatchVertex); }
};

// Whether a shape fits whole (both arrays and the upload limit). A shape
// that does not is left out whole, so every stored index names a stored
// vertex.
bool batchHasRoom(const CubeBatch& batch, uint32_t shapeVertices, uint32_t shapeIndices);
