/*
 * Reserves and releases the frame's two geometry arrays and decides whether a whole shape still
 * fits.
 */
#include "motion/cube_batch.h"

void CubeBatch::reserve() {
  vertices = ArenaArray<BatchVertex>::create(kBatchVertexCapacity);
  indices = ArenaArray<uint32_t>::create(kBatchIndexCapacity);
}

void CubeBatch::release() {
  // The short arena gives storage back last in, first out.
  indices.release();
  vertices.release();
}

bool batchHasRoom(const CubeBatch& batch, uint32_t shapeVertices, uint32_t shapeIndices) {
  const uint64_t vertexTotal = uint64_t{batch.vertices.count} + shapeVertices;
  const uint64_t indexTotal = uint64_t{batch.indices.count} + shapeIndices;
  if (vertexTotal > batch.vertices.capacity || indexTotal > batch.indices.capacity) return false;
  // A cube costs 8 * 24 + 36 * 4 = 336 bytes, so 6241 cubes reach this limit long before either
  // capacity.
  return indexTotal * 4 + vertexTotal * sizeof(BatchVertex) <= kBatchUploadLimit;
}
