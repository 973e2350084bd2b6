// The geometry one frame of the test appends: markers, enclosing cube and
// noise grid, in that order, and the grid positions made in the first frame.
#include "../support/memory_arena_once.h"
#include "app/console_out.h"
#include "audio/audio_engine.h"
#include "motion/cube_batch.h"
#include "motion/motion_test.h"
#include "vec_compare.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <memory>
#include <unistd.h>
#include <vector>

namespace {

constexpr Vec3 kLeft = {-0.25f, 0.5f, 1.0f};
constexpr Vec3 kRight = {0.25f, 0.5f, 1.0f};
constexpr Vec3 kBlack = {0, 0, 0};
constexpr Vec3 kRed = {1, 0, 0};
constexpr Vec3 kGrey = {0.1f, 0.1f, 0.1f};

// Every test gets a new fixture, and with it an idle MotionTest and an empty batch. Frames append
// to the batch, so a test that runs several and checks absolute positions must release and reserve
// it in between.
class MotionScene : public ::testing::Test {
 protected:
  void SetUp() override {
    ensureMemoryArena();
    // Console text is of no interest here and goes to the null device.
    console.handle = reinterpret_cast<ConsoleHandle>(static_cast<intptr_t>(nullFd));
    batch.reserve();
  }
  void TearDown() override {
    batch.release();
    close(nullFd);
  }

  // Both positions are filled in even for a hand that is not located, so a missing marker can only
  // be due to the flag. No start is ever pressed, which keeps the cube in its idle grey.
  void runFrame(bool leftLocated, bool rightLocated, bool noisePressed) {
    MotionTestInput input{};
    input.noisePressed = noisePressed;
    input.handLocated[0] = leftLocated;
    input.handLocated[1] = rightLocated;
    input.handPosition[0] = kLeft;
    input.handPosition[1] = kRight;
    input.rightPosition = kRight;
    test->runFrame(input, console, *audio, batch);
  }

  Vec3 vertex(uint32_t v) { return batch.vertices.at(v)->position; }
  Vec3 color(uint32_t v) { return batch.vertices.at(v)->color; }
  // Copies the indices out so that a whole triangle compares in one step. The caller must keep
  // first + count within the index count.
  std::vector<uint32_t> indices(uint32_t first, uint32_t count) {
    return std::vector<uint32_t>(batch.indices.at(first), batch.indices.at(first) + count);
  }

  int nullFd = open("/dev/null", O_WRONLY);
  ConsoleOut console;
  std::unique_ptr<AudioEngine> audio = std::make_unique<AudioEngine>();
  std::unique_ptr<MotionTest> test = std::make_unique<MotionTest>();
  CubeBatch batch;
};

// The totals add up from the parts. Vertices: 2 x 114 for the markers, 8 for the cube and 1024 x 8
// for the grid make 8428. Indices: 2 x 672, 36 and 1024 x 36 make 38244. At 24 bytes a vertex and
// 4 an index that is 202272 + 152976 = 355248 bytes.
TEST_F(MotionScene, FullSceneHoldsBothMarkersTheCubeAndTheGrid) {
  runFrame(true, true, true);
  EXPECT_EQ(batch.vertexCount(), 8428u);
  EXPECT_EQ(batch.indexCount(), 38244u);
  EXPECT_EQ(batch.uploadBytes(), 355248u);

  // Left marker, right marker: spheres of radius 0.03 in black.
  EXPECT_EQ(vertex(0), (Vec3{kLeft.x, kLeft.y, kLeft.z + 0.03f}));
  // A sphere's first and last vertices are its poles along z, here at 1.03 and 0.97.
  EXPECT_EQ(vertex(113), (Vec3{kLeft.x, kLeft.y, kLeft.z - 0.03f}));
  EXPECT_EQ(vertex(114), (Vec3{kRight.x, kRight.y, kRight.z + 0.03f}));
  EXPECT_EQ(color(0), kBlack);
  EXPECT_EQ(color(227), kBlack);
  EXPECT_EQ(indices(0, 3), (std::vector<uint32_t>{0, 1, 2}));
  // Indices count from the start of the batch, not of the shape, so the second marker's triangles
  // begin at its first vertex, 114.
  EXPECT_EQ(indices(672, 3), (std::vector<uint32_t>{114, 115, 116}));

  // The enclosing cube, edge 15 around the origin, in the idle grey.
  EXPECT_EQ(vertex(228), (Vec3{7.5f, 7.5f, 7.5f}));
  EXPECT_EQ(vertex(234), (Vec3{-7.5f, -7.5f, -7.5f}));
  EXPECT_EQ(color(228), kGrey);
  EXPECT_EQ(indices(1344, 3), (std::vector<uint32_t>{228, 229, 231}));

  // Grid cell 0 at (0, 2, 0), cell 1 at (0.1, 2, 0), cell 32 at (0, 2, 0.1).
  EXPECT_EQ(vertex(236), (Vec3{0.01f, 2.01f, 0.01f}));
  // Cell n starts at vertex 236 + 8n. The expected values are written as differences so that they
  // round as floats the same way and can be compared exactly.
  EXPECT_EQ(vertex(236 + 8 + 2), (Vec3{0.1f - 0.01f, 2.0f - 0.01f, 0.01f}));
  EXPECT_EQ(vertex(236 + 32 * 8 + 4), (Vec3{0.01f, 2.01f, 0.1f - 0.01f}));
  EXPECT_EQ(color(236), kRed);
  EXPECT_EQ(color(8427), kRed);
  EXPECT_EQ(indices(1380, 3), (std::vector<uint32_t>{236, 237, 239}));
  // Cell 1023 is column 31 of row 31, as 31 x 32 + 31 = 1023, and starts at 236 + 8 x 1023 = 8420.
  // Its centre is not exact in float, hence the tolerance.
  const Vec3 last = vertex(8420);  // top +x+y corner of cell 1023, centre (3.1, 2, 3.1)
  EXPECT_NEAR(last.x, 3.11f, 1e-5f);
  EXPECT_NEAR(last.y, 2.01f, 1e-5f);
  EXPECT_NEAR(last.z, 3.11f, 1e-5f);
  // The last three indices of the batch; they reach the last vertex, 8427, and stay within the
  // last cell.
  EXPECT_EQ(indices(38241, 3), (std::vector<uint32_t>{8427, 8424, 8420}));
}

// One choice of located hands with the size of the resulting batch. The first vertex tells which
// hand the marker belongs to, as the counts are the same for either: 114 + 8 vertices and 672 + 36
// indices.
struct HandsCase {
  bool left, right;
  uint32_t vertices, indices;
  Vec3 firstVertex;
};

TEST_F(MotionScene, OnlyLocatedHandsGetAMarker) {
  const HandsCase cases[] = {
      {false, false, 8, 36, {7.5f, 7.5f, 7.5f}},
      {true, false, 122, 708, {kLeft.x, kLeft.y, kLeft.z + 0.03f}},
      {false, true, 122, 708, {kRight.x, kRight.y, kRight.z + 0.03f}},
  };
  for (const HandsCase& c : cases) {
    // Empties the batch of the previous case, or of SetUp for the first one, so that counts and
    // vertex 0 belong to this frame alone.
    batch.release();
    batch.reserve();
    runFrame(c.left, c.right, false);
    EXPECT_EQ(batch.vertexCount(), c.vertices) << c.left << c.right;
    EXPECT_EQ(batch.indexCount(), c.indices) << c.left << c.right;
    EXPECT_EQ(vertex(0), c.firstVertex) << c.left << c.right;
  }
}

TEST_F(MotionScene, GridPositionsAreMadeInTheFirstFrameWithTheGridOff) {
  EXPECT_TRUE(test->gridPending);
  runFrame(false, false, false);
  EXPECT_FALSE(test->gridPending);
  EXPECT_EQ(test->gridPositions[0], (Vec2{0, 0}));
  EXPECT_EQ(test->gridPositions[1], (Vec2{0.1f, 0}));
  EXPECT_EQ(test->gridPositions[32], (Vec2{0, 0.1f}));
  EXPECT_EQ(test->gridPositions[33], (Vec2{0.1f, 0.1f}));
  // A lattice of 32 columns 0.1 apart, rows 0.1 apart upwards: each cell
  // 0.1 right of the one before it in its row, each row starting at x 0
  // 0.1 above the row before it.
  for (uint32_t n = 1; n < 1024; ++n) {
    const Vec2 cell = test->gridPositions[n];
    // The first cell of a row is compared with the first cell of the row before it, any other with
    // its left neighbour: cell 32 with cell 0, cell 33 with cell 32.
    const Vec2 before = test->gridPositions[n % 32 == 0 ? n - 32 : n - 1];
    if (n % 32 == 0) {
      ASSERT_EQ(cell.x, 0.0f) << n;
      ASSERT_NEAR(cell.y - before.y, 0.1, 1e-6) << n;
    } else {
      ASSERT_NEAR(cell.x - before.x, 0.1, 1e-6) << n;
      ASSERT_EQ(cell.y, before.y) << n;
    }
  }
  // Making the positions draws nothing: with no hands and the grid off, only the 8 corners of the
  // cube are in the batch.
  EXPECT_EQ(batch.vertexCount(), 8u);
}

}  // namespace
