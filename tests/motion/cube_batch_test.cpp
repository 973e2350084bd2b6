// The frame's geometry batch: its storage on the short arena, the exact
// vertices and indices of both shapes, and whole-shape refusal at the limits.
#include "../support/memory_arena_once.h"
#include "core/short_arena.h"
#include "motion/add_cube.h"
#include "motion/add_sphere.h"
#include "motion/cube_batch.h"
#include "vec_compare.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <utility>
#include <vector>

namespace {

std::vector<uint32_t> indicesOf(CubeBatch& batch, uint32_t first, uint32_t count) {
  return std::vector<uint32_t>(batch.indices.at(first), batch.indices.at(first) + count);
}

class CubeBatchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ensureMemoryArena();
    batch.reserve();
  }
  void TearDown() override { batch.release(); }
  CubeBatch batch;
};

TEST(CubeBatchStorage, TakesVerticesFirstAndGivesEverythingBack) {
  ensureMemoryArena();
  ShortArena& arena = *gMemoryArena.shortArena;
  const uint32_t topBefore = arena.top;
  CubeBatch batch;
  batch.reserve();
  EXPECT_EQ(arena.top, topBefore + 2);
  EXPECT_EQ(arena.table[topBefore].address, static_cast<void*>(batch.vertices.data()));
  EXPECT_EQ(arena.table[topBefore + 1].address, static_cast<void*>(batch.indices.data()));
  EXPECT_EQ(batch.vertices.capacity, 327680u);
  EXPECT_EQ(batch.indices.capacity, 491520u);
  EXPECT_EQ(batch.vertexCount(), 0u);
  EXPECT_EQ(batch.indexCount(), 0u);
  EXPECT_EQ(batch.uploadBytes(), 0u);
  // Out-of-order release is a fatal error of the arena, so reaching the
  // checks below means indices went back first.
  batch.release();
  EXPECT_EQ(arena.top, topBefore);
}

TEST_F(CubeBatchTest, CubeHasTheEightCornersAndTwelveTriangles) {
  const Vec3 red = {1, 0, 0};
  addCube(batch, {0, 0, 0}, 2.0f, red);
  ASSERT_EQ(batch.vertexCount(), 8u);
  ASSERT_EQ(batch.indexCount(), 36u);
  const Vec3 corners[8] = {{1, 1, 1}, {1, -1, 1}, {-1, -1, 1}, {-1, 1, 1},
                           {1, 1, -1}, {1, -1, -1}, {-1, -1, -1}, {-1, 1, -1}};
  for (uint32_t v = 0; v < 8; ++v) {
    EXPECT_EQ(batch.vertices.at(v)->position, corners[v]) << "vertex " << v;
    EXPECT_EQ(batch.vertices.at(v)->color, red) << "vertex " << v;
  }
  const std::vector<uint32_t> expected = {0, 1, 3, 1, 2, 3, 4, 5, 7, 5, 6, 7, 0, 1, 4, 4, 5, 1,
                                          1, 2, 5, 5, 6, 2, 2, 3, 6, 6, 7, 3, 3, 0, 7, 7, 4, 0};
  EXPECT_EQ(indicesOf(batch, 0, 36), expected);
  EXPECT_EQ(batch.uploadBytes(), 36u * 4 + 8u * 24);
}

TEST_F(CubeBatchTest, CubeIsPlacedAroundItsCentreWithHalfTheEdge) {
  addCube(batch, {0.5f, 2.0f, -1.0f}, 0.5f, {0, 0, 1});
  EXPECT_EQ(batch.vertices.at(0)->position, (Vec3{0.75f, 2.25f, -0.75f}));
  EXPECT_EQ(batch.vertices.at(2)->position, (Vec3{0.25f, 1.75f, -0.75f}));
  EXPECT_EQ(batch.vertices.at(6)->position, (Vec3{0.25f, 1.75f, -1.25f}));
}

TEST_F(CubeBatchTest, LaterShapesIndexFromTheVerticesBeforeThem) {
  addCube(batch, {0, 0, 0}, 2.0f, {1, 0, 0});
  addCube(batch, {5, 0, 0}, 2.0f, {0, 1, 0});
  addSphere(batch, {0, 0, 0}, 1.0f, {0, 0, 1});
  EXPECT_EQ(batch.vertexCount(), 16u + 114u);
  EXPECT_EQ(batch.indexCount(), 72u + 672u);
  EXPECT_EQ(indicesOf(batch, 36, 6), (std::vector<uint32_t>{8, 9, 11, 9, 10, 11}));
  EXPECT_EQ(batch.vertices.at(8)->position, (Vec3{6, 1, 1}));
  EXPECT_EQ(indicesOf(batch, 72, 3), (std::vector<uint32_t>{16, 17, 18}));
  EXPECT_EQ(indicesOf(batch, 72 + 669, 3), (std::vector<uint32_t>{16 + 113, 16 + 97, 16 + 112}));
}

struct SphereCase {
  Vec3 centre;
  float radius;
  double angleTolerance;  // what float positions at this size allow
};

// The sphere by what it must be, not by its formula: the poles on the
// vertical axis, every vertex at the radius from the centre, and seven
// rings of sixteen, each ring at one height, stepped by pi/8 from the top
// pole down and by pi/8 around, counter-clockwise from +x. The unit sphere
// shows a step that is off by a millionth; the marker, the placement.
TEST_F(CubeBatchTest, SphereVerticesArePolesAndSevenRingsOfSixteen) {
  const double step = 3.14159265358979 / 8;
  const Vec3 black = {0, 0, 0};
  const SphereCase cases[] = {{{0, 0, 0}, 1.0f, 2e-6}, {{0.2f, 0.4f, 1.1f}, 0.03f, 1e-4}};
  for (const SphereCase& sphere : cases) {
    batch.release();
    batch.reserve();
    const Vec3 c = sphere.centre;
    const float r = sphere.radius;
    addSphere(batch, c, r, black);
    ASSERT_EQ(batch.vertexCount(), 114u);
    EXPECT_EQ(batch.vertices.at(0)->position, (Vec3{c.x, c.y, c.z + r}));
    EXPECT_EQ(batch.vertices.at(113)->position, (Vec3{c.x, c.y, c.z - r}));
    for (uint32_t v = 0; v < 114; ++v) {
      const Vec3 p = batch.vertices.at(v)->position;
      EXPECT_NEAR(vec3Length(vec3Sub(p, c)), r, 1e-6f) << "radius " << r << " vertex " << v;
      EXPECT_EQ(batch.vertices.at(v)->color, black);
    }
    for (uint32_t i = 1; i <= 7; ++i) {
      const float ringHeight = batch.vertices.at(1 + 16 * (i - 1))->position.z;
      const double fromTop = std::acos((static_cast<double>(ringHeight) - c.z) / r);
      EXPECT_NEAR(fromTop, i * step, sphere.angleTolerance) << "radius " << r << " ring " << i;
      for (uint32_t j = 0; j < 16; ++j) {
        const Vec3 p = batch.vertices.at(1 + 16 * (i - 1) + j)->position;
        EXPECT_EQ(p.z, ringHeight) << "radius " << r << " ring " << i << " column " << j;
        const double around = std::atan2(static_cast<double>(p.y) - c.y, static_cast<double>(p.x) - c.x);
        EXPECT_NEAR(std::remainder(around - j * step, 2 * 3.14159265358979), 0.0, sphere.angleTolerance)
            << "radius " << r << " ring " << i << " column " << j;
      }
    }
  }
}

TEST_F(CubeBatchTest, SphereFirstColumnLiesAHairOffTheCentre) {
  addSphere(batch, {0, 0, 0}, 1.0f, {1, 1, 1});
  // sinApprox(0) is 4.55e-8, not 0.
  const float y = batch.vertices.at(1)->position.y;
  EXPECT_GT(y, 1e-8f);
  EXPECT_LT(y, 3e-8f);
}

TEST_F(CubeBatchTest, SphereTrianglesRunTopCapBandsBottomCap) {
  addSphere(batch, {0, 0, 0}, 1.0f, {1, 1, 1});
  ASSERT_EQ(batch.indexCount(), 672u);
  struct Row {
    uint32_t triangle;
    std::vector<uint32_t> indices;
  };
  const Row rows[] = {
      {0, {0, 1, 2}},          {14, {0, 15, 16}},       {15, {0, 16, 1}},          // top cap
      {16, {1, 2, 17}},        {17, {17, 18, 2}},       {46, {16, 1, 32}},         // first band
      {47, {1, 32, 17}},       {48, {17, 18, 33}},      {206, {96, 81, 112}},      // band seams
      {207, {81, 112, 97}},    {208, {113, 112, 111}},  {222, {113, 98, 97}},      // bottom cap
      {223, {113, 97, 112}},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(indicesOf(batch, row.triangle * 3, 3), row.indices) << "triangle " << row.triangle;
  }
  // Every vertex is used and no index points past the sphere.
  std::vector<int> uses(114, 0);
  for (uint32_t k = 0; k < 672; ++k) {
    ASSERT_LT(*batch.indices.at(k), 114u);
    ++uses[*batch.indices.at(k)];
  }
  for (uint32_t v = 0; v < 114; ++v) EXPECT_GT(uses[v], 0) << "vertex " << v;
}

// A shape's surface is closed when every edge of its triangles is shared
// by exactly two of them, and no triangle repeats a corner: a missing,
// doubled or misindexed triangle leaves an edge used once, or three times.
void expectClosedSurface(CubeBatch& batch, const char* shape) {
  std::map<std::pair<uint32_t, uint32_t>, int> edges;
  for (uint32_t t = 0; t < batch.indexCount(); t += 3) {
    const uint32_t corner[3] = {*batch.indices.at(t), *batch.indices.at(t + 1), *batch.indices.at(t + 2)};
    EXPECT_TRUE(corner[0] != corner[1] && corner[1] != corner[2] && corner[0] != corner[2])
        << shape << " triangle " << t / 3;
    for (int k = 0; k < 3; ++k) {
      const uint32_t a = corner[k], b = corner[(k + 1) % 3];
      ++edges[{a < b ? a : b, a < b ? b : a}];
    }
  }
  ASSERT_FALSE(edges.empty()) << shape;
  for (const auto& [edge, uses] : edges) {
    EXPECT_EQ(uses, 2) << shape << " edge " << edge.first << "-" << edge.second;
  }
}

TEST_F(CubeBatchTest, CubeAndSphereSurfacesAreClosed) {
  addCube(batch, {0, 0, 0}, 1.0f, {1, 1, 1});
  expectClosedSurface(batch, "cube");
  batch.release();
  batch.reserve();
  addSphere(batch, {0, 0, 0}, 1.0f, {1, 1, 1});
  expectClosedSurface(batch, "sphere");
}

// Fills the batch to the given counts with real pushes.
void fillTo(CubeBatch& batch, uint32_t vertexCount, uint32_t indexCount) {
  while (batch.vertexCount() < vertexCount) batch.vertices.push({{0, 0, 0}, {0, 0, 0}});
  while (batch.indexCount() < indexCount) batch.indices.push(0);
}

TEST_F(CubeBatchTest, ShapeThatFillsTheUploadExactlyIsKept) {
  // 491480 x 4 + 5454 x 24 + one cube (144 + 192 bytes) = 2097152.
  fillTo(batch, 5454, 491480);
  addCube(batch, {0, 0, 0}, 1.0f, {1, 0, 0});
  EXPECT_EQ(batch.vertexCount(), 5454u + 8u);
  EXPECT_EQ(batch.indexCount(), 491480u + 36u);
  EXPECT_EQ(batch.uploadBytes(), 2097152u);
  EXPECT_EQ(*batch.indices.at(491480), 5454u);
}

struct RefusalCase {
  const char* name;
  uint32_t vertices, indices;
  bool sphere;
};

void PrintTo(const RefusalCase& c, std::ostream* os) { *os << c.name; }

class ShapeRefusal : public CubeBatchTest, public ::testing::WithParamInterface<RefusalCase> {};

TEST_P(ShapeRefusal, ShapeThatDoesNotFitWholeIsLeftOutWhole) {
  const RefusalCase& c = GetParam();
  fillTo(batch, c.vertices, c.indices);
  if (c.sphere) {
    addSphere(batch, {0, 0, 0}, 1.0f, {1, 0, 0});
  } else {
    addCube(batch, {0, 0, 0}, 1.0f, {1, 0, 0});
  }
  EXPECT_EQ(batch.vertexCount(), c.vertices);
  EXPECT_EQ(batch.indexCount(), c.indices);
  EXPECT_LE(batch.uploadBytes(), 2097152u);
}

INSTANTIATE_TEST_SUITE_P(
    Limits, ShapeRefusal,
    ::testing::Values(RefusalCase{"CubeOneVertexPastTheUpload", 5455, 491480, false},
                      RefusalCase{"SpherePastTheUpload", 5400, 491520 - 672, true},
                      RefusalCase{"CubePastTheIndexCapacity", 0, 491520 - 35, false},
                      RefusalCase{"SpherePastTheIndexCapacity", 0, 491520 - 671, true}),
    [](const ::testing::TestParamInfo<RefusalCase>& row) { return std::string(row.param.name); });

TEST_F(CubeBatchTest, CubesUntilFullLeaveOnlyWholeShapes) {
  for (int i = 0; i < 7000; ++i) addCube(batch, {static_cast<float>(i), 0, 0}, 0.5f, {1, 0, 0});
  // 336 bytes a cube: 6241 fit in 2 MiB.
  EXPECT_EQ(batch.vertexCount(), 6241u * 8);
  EXPECT_EQ(batch.indexCount(), 6241u * 36);
  for (uint32_t k = 0; k < batch.indexCount(); ++k) ASSERT_LT(*batch.indices.at(k), batch.vertexCount());
}

}  // namespace
