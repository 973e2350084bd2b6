/*
 * Appends a sphere to the batch as a top pole, seven rings running downwards and a bottom pole.
 * After the room check, addSphere has pushRings compute the rings between the two poles. It then
 * indexes a cap, six bands and the other cap, relying on exactly that vertex order.
 */
#include "motion/add_sphere.h"

#include "core/trig.h"

namespace {

constexpr float kSphereStep = 0.39269909262657166f;  // pi / 8
constexpr uint32_t kRings = 7;
constexpr uint32_t kColumns = 16;
constexpr uint32_t kBands = kRings - 1;

void pushRings(CubeBatch& batch, Vec3 c, float radius, Vec3 color) {
  const double r = radius;
  for (uint32_t i = 1; i <= kRings; ++i) {
    // The angles are stepped in float and only then widened.
    const double theta = static_cast<float>(i) * kSphereStep;
    const float s = static_cast<float>(sinApprox(theta));
    const float z = static_cast<float>(c.z + cosApprox(theta) * r);
    const double ringRadius = absF(s);
    for (uint32_t j = 0; j < kColumns; ++j) {
      const double phi = static_cast<float>(j) * kSphereStep;
      const float x = static_cast<float>(cosApprox(phi) * ringRadius * r + c.x);
      const float y = static_cast<float>(sinApprox(phi) * ringRadius * r + c.y);
      batch.vertices.push({{x, y, z}, color});
    }
  }
}

}  // namespace

void addSphere(CubeBatch& batch, Vec3 c, float radius, Vec3 color) {
  if (!batchHasRoom(batch, kSphereVertices, kSphereIndices)) return;
  const uint32_t n = batch.vertexCount();
  batch.vertices.push({{c.x, c.y, c.z + radius}, color});
  pushRings(batch, c, radius, color);
  batch.vertices.push({{c.x, c.y, c.z - radius}, color});

  const uint32_t t = n;
  for (uint32_t i = 0; i < kColumns - 1; ++i) batch.pushTriangle(t, t + i + 1, t + i + 2);
  // The loop ends at (t, t+15, t+16); this triangle closes the fan back to the ring's first
  // vertex.
  batch.pushTriangle(t, t + kColumns, t + 1);

  // First vertex of the band's upper ring, with the lower ring 16 further on; for n = 0 it runs 1,
  // 17, 33, 49, 65, 81.
  uint32_t a = n + 1;
  for (uint32_t band = 0; band < kBands; ++band) {
    for (uint32_t j = 0; j < kColumns - 1; ++j) {
      const uint32_t below = a + j + kColumns;
      batch.pushTriangle(a + j, a + j + 1, below);
      batch.pushTriangle(below, below + 1, a + j + 1);
    }
    // The seam closes the band from the last column back to the first.
    const uint32_t lastBelow = a + 2 * kColumns - 1;
    batch.pushTriangle(a + kColumns - 1, a, lastBelow);
    batch.pushTriangle(a, lastBelow, a + kColumns);
    a += kColumns;
  }

  // The bottom pole was pushed last, so the last ring is counted backwards from it: b - 1 is its
  // last vertex, b - 16 its first.
  const uint32_t b = batch.vertexCount() - 1;
  for (uint32_t i = 0; i < kColumns - 1; ++i) batch.pushTriangle(b, b - i - 1, b - i - 2);
  batch.pushTriangle(b, b - kColumns, b - 1);
}
