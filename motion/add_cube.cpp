/*
 * Appends an axis-aligned cube to the batch as two rings of four corners, top then bottom, joined
 * by twelve triangles.
 */
#include "motion/add_cube.h"

void addCube(CubeBatch& batch, Vec3 c, float edge, Vec3 color) {
  if (!batchHasRoom(batch, kCubeVertices, kCubeIndices)) return;
  const uint32_t n = batch.vertexCount();
  const float h = edge / 2.0f;
  const float top = h + c.z;
  const float bottom = c.z - h;
  // Each ring runs +x+y, +x-y, -x-y, -x+y.
  const float ringX[4] = {c.x + h, c.x + h, c.x - h, c.x - h};
  const float ringY[4] = {c.y + h, c.y - h, c.y - h, c.y + h};
  for (uint32_t j = 0; j < 4; ++j) batch.vertices.push({{ringX[j], ringY[j], top}, color});
  for (uint32_t j = 0; j < 4; ++j) batch.vertices.push({{ringX[j], ringY[j], bottom}, color});

  for (uint32_t r = n; r <= n + 4; r += 4) {
    batch.pushTriangle(r, r + 1, r + 3);
    batch.pushTriangle(r + 1, r + 2, r + 3);
  }
  // Side j joins corners j and k of both rings. For j = 3, k wraps to 0, giving (n+3, n, n+7) and
  // (n+7, n+4, n).
  for (uint32_t j = 0; j < 4; ++j) {
    const uint32_t k = (j + 1) % 4;
    batch.pushTriangle(n + j, n + k, n + j + 4);
    batch.pushTriangle(n + j + 4, n + k + 4, n + k);
  }
}
