// Real pictures through the XR frame's own eye pass: the batch uploaded and
// the pass recorded by the frame's steps into a two-layer target standing
// in for the runtime's swapchain image, read back. Both layers are checked:
// a driver that sends a view to the wrong layer shows a wrong eye, and
// fails here. Mesa lavapipe 22.3 does that with every draw that holds a
// primitive needing clipping, which the enclosing cube around the viewer
// always does. And the enclosing cube drawn as the pass's clear gives the
// pictures of the cube drawn as geometry, pixel for pixel, through a whole
// run of the Motion test.
#include "app/console_out.h"
#include "audio/audio_engine.h"
#include "core/mat4.h"
#include "core/memory_arena.h"
#include "motion/add_cube.h"
#include "motion/cube_batch.h"
#include "motion/motion_test.h"
#include "render/gpu_memory.h"
#include "render/image_targets.h"
#include "render/renderer.h"
#include "tests/render/live_renderer.h"
#include "tests/render/picture_readback.h"
#include "xr/batch_upload.h"
#include "xr/eye_pass.h"
#include "xr/xr_context.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr uint32_t kEye = 32;  // pixels per side
constexpr VkFormat kColorFormat = VK_FORMAT_R8G8B8A8_SRGB;
constexpr float kQuarterTurn = 1.5707963f;

using Rgba = std::array<uint8_t, 4>;
constexpr Rgba kRed = {255, 0, 0, 255};
constexpr Rgba kGreen = {0, 255, 0, 255};
constexpr Rgba kBlue = {0, 0, 255, 255};
constexpr Rgba kYellow = {255, 255, 0, 255};
constexpr Vec3 kRedColor = {1, 0, 0};
constexpr Vec3 kGreenColor = {0, 1, 0};

// Pushed as the frame pushes them: the pictures of view 1, which differ from
// view 0's, show the shader takes its matrix from the second 64 bytes.
using EyeMatrices = Mat4[kEyeCount];

// A square at depth z, one triangle counter-clockwise and one clockwise.
void addSquare(CubeBatch& batch, float x0, float x1, float y0, float y1, float z, Vec3 color) {
  const uint32_t base = batch.vertexCount();
  batch.vertices.push({{x0, y0, z}, color});
  batch.vertices.push({{x1, y0, z}, color});
  batch.vertices.push({{x1, y1, z}, color});
  batch.vertices.push({{x0, y1, z}, color});
  batch.pushTriangle(base, base + 1, base + 2);
  batch.pushTriangle(base, base + 3, base + 2);
}

struct Picture {
  uint32_t side = 0;
  std::vector<uint8_t> bytes;  // layer 0 then layer 1, packed RGBA rows
  Rgba at(uint32_t layer, uint32_t x, uint32_t y) const {
    const size_t offset = ((layer * side + y) * side + x) * 4;
    return {bytes[offset], bytes[offset + 1], bytes[offset + 2], bytes[offset + 3]};
  }
  // Both layers as letters (R, G, B, Y; '.' for anything else, such as the
  // clear colour), to see a failure at a glance.
  std::string sketch() const {
    std::string text;
    for (uint32_t layer = 0; layer < 2; ++layer) {
      text += "layer " + std::to_string(layer) + ":\n";
      for (uint32_t y = 0; y < side; ++y) {
        for (uint32_t x = 0; x < side; ++x) {
          const Rgba c = at(layer, x, y);
          text += c == kRed ? 'R' : c == kGreen ? 'G' : c == kYellow ? 'Y' : c == kBlue ? 'B' : '.';
        }
        text += '\n';
      }
    }
    return text;
  }
};

struct Expected {
  uint32_t layer, x, y;
  Rgba colour;
};

std::string text(const Rgba& c) {
  return "(" + std::to_string(c[0]) + ", " + std::to_string(c[1]) + ", " + std::to_string(c[2]) + ", " +
         std::to_string(c[3]) + ")";
}

// One line for each pixel that is not the colour expected there.
std::string mismatches(const Picture& picture, const std::vector<Expected>& cases) {
  std::string lines;
  for (const Expected& e : cases) {
    const Rgba c = picture.at(e.layer, e.x, e.y);
    if (c != e.colour) {
      lines += "layer " + std::to_string(e.layer) + " at " + std::to_string(e.x) + "," + std::to_string(e.y) +
               ": " + text(c) + " instead of " + text(e.colour) + "\n";
    }
  }
  return lines;
}

// What the driver calls itself, for the failure messages.
std::string driverInfo() {
  VkPhysicalDeviceDriverProperties driver{};
  driver.sType = VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_DRIVER_PROPERTIES;
  VkPhysicalDeviceProperties2 properties{};
  properties.sType = VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_PROPERTIES_2;
  properties.pNext = &driver;
  vkGetPhysicalDeviceProperties2(gMemoryArena.renderer->r_physicalDevice, &properties);
  return std::string(driver.driverName) + " " + driver.driverInfo;
}

// The whole batch over the frame's own grey clear, as the frame draws a
// batch that holds no enclosing cube of the Motion test.
EyePassDraw wholeBatch(uint32_t indexCount) {
  const MotionTest noCube;  // cubeIndexCount 0
  const XrView views[kEyeCount]{};
  return eyePassDraw(noCube, indexCount, views, FrameHands{});
}

// The renderer started as start-up does, then the XR objects the session
// set-up and the XR steps make for one eye size; all gone again after.
class MultiviewPicture : public ::testing::Test {
 protected:
  void SetUp() override {
    logStart = validationLog().size();
    const RendererStartupOutput startup = startLiveRenderer();
    ASSERT_TRUE(startup.started) << "no Vulkan device; the start-up showed:\n" << startup.boxes;
    EXPECT_EQ(startup.console, "\nOpenXR wants different gpu");
    driver = driverInfo();

    const XrContext& xr = *gMemoryArena.xr;
    const XrStepsOutput steps = makeXrObjects(side, 1);
    EXPECT_EQ(steps.console, "");
    EXPECT_EQ(steps.boxes, "");
    ASSERT_EQ(xr.m_colorFormat, kColorFormat);
    ASSERT_NE(xr.m_pipelines[0], VK_NULL_HANDLE) << driver;
    ASSERT_NE(xr.m_commandBuffers[0], VK_NULL_HANDLE);
    ASSERT_NE(xr.m_geometryBuffers[0].memory, VK_NULL_HANDLE);
    batch.reserve();
  }

  void TearDown() override {
    if (batch.vertices.storage.data() != nullptr) batch.release();
    if (gMemoryArena.renderer->r_device != VK_NULL_HANDLE) gMemoryArena.xr->destroyXrVulkanObjects();
    stopLiveRenderer();
    // Also what the object tracker names at vkDestroyDevice.
    EXPECT_EQ(validationLogSince(logStart), "");
  }

  // The batch into image slot 0's geometry buffer, by the frame's upload.
  uint32_t upload() {
    EXPECT_LE(batch.uploadBytes(), kBatchUploadLimit);
    return uploadBatch(gMemoryArena.xr->m_geometryBuffers[0], batch);
  }

  // The frame's recording of the eye pass for image slot 0 (uploaded
  // before), into a target of the runtime's image format, between the
  // layout changes a runtime's image and the readback need; run and read.
  Picture render(const EyePassDraw& draw, const EyeMatrices& eyes) {
    const Renderer& r = *gMemoryArena.renderer;
    XrContext& xr = *gMemoryArena.xr;
    ImageTarget color = createEyeLayers(side, kColorFormat,
                                        VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT | VK_IMAGE_USAGE_TRANSFER_SRC_BIT,
                                        VK_IMAGE_ASPECT_COLOR_BIT);
    xr.m_swapchainImages[0] = {color.image, color.view};
    BufferRecord readback{};
    createHostBuffer(readback, VkDeviceSize{kEyeCount} * side * side * 4, VK_BUFFER_USAGE_TRANSFER_DST_BIT);

    // The frame's own pass sits between two command buffers of the desktop
    // slots, which the XR frame does not use.
    const VkCommandBuffer before = r.r_commandBuffers[0];
    beginCommands(r.r_commandPools[0], before);
    recordImageBarrier(before, color.image, VK_IMAGE_ASPECT_COLOR_BIT, kEyeCount, kColorToAttachment);
    recordImageBarrier(before, xr.m_depth.image, VK_IMAGE_ASPECT_DEPTH_BIT, kEyeCount, kDepthToAttachment);
    EXPECT_EQ(vkEndCommandBuffer(before), VK_SUCCESS);
    recordEyePass(xr, 0, draw, eyes);
    const VkCommandBuffer after = r.r_commandBuffers[1];
    beginCommands(r.r_commandPools[1], after);

    Picture picture;
    picture.side = side;
    picture.bytes = finishAndReadBack(after, color.image, side, kEyeCount, readback, {before, xr.m_commandBuffers[0]});

    xr.m_swapchainImages[0] = {};
    destroyHostBuffer(r.r_device, readback);
    destroyImageTarget(r.r_device, color);
    return picture;
  }

  // The wrong pixels all in one failure, with the picture.
  void expectNoMismatch(const Picture& picture, const std::string& lines) const {
    EXPECT_EQ(lines, "") << "on " << driver << "\n" << picture.sketch();
  }

  uint32_t side = kEye;
  size_t logStart = 0;
  std::string driver;
  CubeBatch batch{};
};

TEST_F(MultiviewPicture, BothViewsDrawnWithTheirOwnMatrixAndReversedDepth) {
  // Order matters: the near square comes first, so the far enclosing quad
  // drawn after it must lose the depth test; the yellow square lies exactly
  // on the blue one and wins because equal depth passes.
  addSquare(batch, -0.75f, -0.25f, -0.25f, 0.25f, 0.9f, kGreenColor);  // near
  addSquare(batch, -3.0f, 3.0f, -3.0f, 3.0f, 0.1f, kRedColor);         // enclosing
  addSquare(batch, 0.25f, 0.75f, -0.25f, 0.25f, 0.5f, {0, 0, 1});      // blue
  addSquare(batch, 0.25f, 0.75f, -0.25f, 0.25f, 0.5f, {1, 1, 0});      // on it, yellow
  // Clip space as it is for view 0; view 1 shifted right by half a unit
  // (one unit is 16 pixels).
  EyeMatrices eyes{};
  for (Mat4& eye : eyes) eye.m[0] = eye.m[5] = eye.m[10] = eye.m[15] = 1.0f;
  eyes[1].m[12] = 0.5f;
  const Picture picture = render(wholeBatch(upload()), eyes);

  const std::vector<Expected> cases = {
      {0, 1, 1, kRed},      {1, 1, 1, kRed},       // the enclosing quad fills both views
      {0, 30, 30, kRed},    {1, 30, 30, kRed},     //
      {0, 8, 16, kGreen},   {1, 16, 16, kGreen},   // the near square, 8 pixels apart
      {0, 16, 16, kRed},    {1, 8, 16, kRed},      // where the other view has it
      {0, 24, 16, kYellow}, {1, 31, 16, kYellow},  // equal depth passes
      {0, 5, 13, kGreen},   {0, 11, 19, kGreen},   // both triangles of the square
  };
  expectNoMismatch(picture, mismatches(picture, cases));
}

// The scene the XR frame draws: the viewer inside the huge enclosing cube,
// a marker cube 2 m ahead, seen by two eyes 1 m apart through the product's
// own eye matrices (reversed depth, infinite far plane, near plane 0.02 m).
// Every wall reaches behind the eyes, so the draw needs clipping.
TEST_F(MultiviewPicture, EnclosingCubeThatNeedsClippingFillsBothEyes) {
  addCube(batch, {0.0f, 0.0f, 0.0f}, 15.0f, kRedColor);
  addCube(batch, {0.0f, 2.0f, 0.0f}, 0.5f, kGreenColor);
  ASSERT_EQ(batch.vertexCount(), 2 * kCubeVertices);
  // 90 degrees across in both directions: at the marker's front face, 1.75 m
  // ahead, a pixel covers about 0.11 m.
  EyeMatrices eyes;
  const float eyeX[2] = {-0.5f, 0.5f};  // OpenXR x, metres
  for (uint32_t i = 0; i < 2; ++i) {
    const XrView view = {XR_TYPE_VIEW, nullptr, {{0, 0, 0, 1}, {eyeX[i], 0, 0}},
                         {-kQuarterTurn / 2, kQuarterTurn / 2, kQuarterTurn / 2, -kQuarterTurn / 2}};
    eyes[i] = eyeMatrix(view);
  }
  const Picture picture = render(wholeBatch(upload()), eyes);

  // The marker is 0.5 m right of the left eye and left of the right one:
  // columns about 18 to 22 in layer 0 and 9 to 13 in layer 1, rows about 14
  // to 18 in both.
  const std::vector<Expected> cases = {
      {0, 20, 16, kGreen}, {1, 11, 16, kGreen},  // the marker in each eye
      {0, 11, 16, kRed},   {1, 20, 16, kRed},    // where the other eye has it
      {0, 0, 0, kRed},     {1, 0, 0, kRed},      // the walls out to the corners
      {0, 31, 0, kRed},    {1, 31, 0, kRed},     //
      {0, 0, 31, kRed},    {1, 0, 31, kRed},     //
      {0, 31, 31, kRed},   {1, 31, 31, kRed},    //
  };
  std::string lines = mismatches(picture, cases);
  // Nothing of the clear colour anywhere, and the marker only near its place.
  const uint32_t markerFrom[2] = {18, 9};
  for (uint32_t layer = 0; layer < 2; ++layer) {
    uint32_t wrong = 0;
    for (uint32_t y = 0; y < picture.side; ++y) {
      for (uint32_t x = 0; x < picture.side; ++x) {
        const Rgba c = picture.at(layer, x, y);
        const bool nearMarker = x + 1 >= markerFrom[layer] && x <= markerFrom[layer] + 5 && y >= 12 && y <= 20;
        if (!(c == kRed || (c == kGreen && nearMarker))) ++wrong;
      }
    }
    if (wrong != 0) {
      lines += "layer " + std::to_string(layer) + ": " + std::to_string(wrong) +
               " pixels neither wall nor marker\n";
    }
  }
  expectNoMismatch(picture, lines);
}

// --- The enclosing cube as the pass's clear ---

constexpr uint32_t kLargeEye = 128;
// A clear colour of nothing in the scene: where the cube drawn as geometry
// left a pixel uncovered, it shows.
constexpr VkClearColorValue kMagenta = {{1.0f, 0.0f, 1.0f, 1.0f}};
constexpr Rgba kBlack = {0, 0, 0, 255};

// A headset as worn: eyes 64 mm apart at 1.6 m in the stage space, the
// head turned a little, fields of view wider outwards than towards the
// nose. Hands 35 cm ahead, inside the view, low and apart.
constexpr XrPosef kLeftEyePose = {{0.02f, 0.05f, 0.0f, 0.99855f}, {-0.032f, 1.6f, 0.0f}};
constexpr XrPosef kRightEyePose = {{0.02f, 0.05f, 0.0f, 0.99855f}, {0.032f, 1.6f, -0.006f}};
constexpr XrFovf kLeftFov = {-0.94f, 0.79f, 0.84f, -0.91f};
constexpr XrFovf kRightFov = {-0.79f, 0.94f, 0.84f, -0.91f};
constexpr Vec3 kLeftHand = {-0.08f, 0.35f, 1.5f};  // scene coordinates
constexpr Vec3 kRightHand = {0.09f, 0.35f, 1.48f};

// A frame seen by the two eyes, and what it must show besides the cube.
struct SeenFrame {
  const char* what;
  bool clearStandsIn;  // the frame's draw clears to the cube's colour
  bool markersShown;
};

class CubeAsClear : public MultiviewPicture {
 protected:
  CubeAsClear() {
    side = kLargeEye;
    placeEyes(kLeftEyePose, kRightEyePose);
    input.handPosition[0] = kLeftHand;
    input.handPosition[1] = kRightHand;
    input.rightPosition = kRightHand;
  }
  void TearDown() override {
    close(nullFd);
    MultiviewPicture::TearDown();
  }

  void placeEyes(const XrPosef& left, const XrPosef& right) {
    views[0] = {XR_TYPE_VIEW, nullptr, left, kLeftFov};
    views[1] = {XR_TYPE_VIEW, nullptr, right, kRightFov};
  }

  // One frame of the Motion test on a fresh batch, as the XR frame runs it;
  // the presses are for this frame only.
  void runFrame(bool startPressed = false, bool noisePressed = false) {
    batch.release();
    batch.reserve();
    input.startPressed = startPressed;
    input.noisePressed = noisePressed;
    test->runFrame(input, console, *audio, batch);
  }

  // Frames until the enclosing cube turns `colour`; false if it does not.
  bool runUntilCube(Vec3 colour) {
    for (int i = 0; i < 1000; ++i) {
      if (test->cubeColor.x == colour.x && test->cubeColor.y == colour.y && test->cubeColor.z == colour.z) return true;
      runFrame();
    }
    return false;
  }

  // The last frame's batch drawn the frame's way and with the cube drawn
  // as geometry over magenta: one line for each way in which they differ
  // or the frame does not show what it should.
  std::string compare(const SeenFrame& frame) {
    const uint32_t indexCount = upload();
    FrameHands hands{};
    for (uint32_t hand = 0; hand < kHandCount; ++hand) {
      hands.located[hand] = input.handLocated[hand];
      hands.position[hand] = input.handPosition[hand];
    }
    const EyePassDraw draw = eyePassDraw(*test, indexCount, views, hands);
    EyeMatrices eyes;
    for (uint32_t i = 0; i < kEyeCount; ++i) eyes[i] = eyeMatrix(views[i]);
    const Picture asClear = render(draw, eyes);
    const Picture drawn = render({kMagenta, indexCount, indexCount, 0, 0}, eyes);

    std::string lines;
    const std::string where = std::string(frame.what) + ": ";
    const bool stoodIn = draw.firstCount == test->cubeFirstIndex && draw.firstCount < indexCount;
    if (stoodIn != frame.clearStandsIn) {
      lines += where + (stoodIn ? "the clear stood in for the cube" : "the cube was drawn") + "\n";
    }
    const Vec3& c = test->cubeColor;
    const bool blackCube = c.x == 0 && c.y == 0 && c.z == 0;
    const bool redCube = c.x == 1 && c.y == 0 && c.z == 0;
    for (uint32_t layer = 0; layer < kEyeCount; ++layer) {
      uint32_t differ = 0, markers = 0, wall = 0;
      std::string first;
      for (uint32_t y = 0; y < side; ++y) {
        for (uint32_t x = 0; x < side; ++x) {
          const Rgba a = asClear.at(layer, x, y), b = drawn.at(layer, x, y);
          if (a != b && differ++ == 0) {
            first = " (first at " + std::to_string(x) + "," + std::to_string(y) + ": " + text(a) + " against " +
                    text(b) + ")";
          }
          markers += a == kBlack ? 1 : 0;
          wall += a == kRed ? 1 : 0;
        }
      }
      const std::string eye = where + "layer " + std::to_string(layer) + ": ";
      if (differ != 0) lines += eye + std::to_string(differ) + " pixels differ" + first + "\n";
      if (frame.markersShown && !blackCube && markers == 0) lines += eye + "no marker in view\n";
      if (test->noiseOn && !redCube && wall == 0) lines += eye + "no wall in view\n";
    }
    return lines;
  }

  XrView views[kEyeCount]{};
  MotionTestInput input{{}, {}, {true, true}, {}, {}};
  int nullFd = open("/dev/null", O_WRONLY);
  ConsoleOut console{reinterpret_cast<ConsoleHandle>(static_cast<intptr_t>(nullFd))};
  std::unique_ptr<AudioEngine> audio = std::make_unique<AudioEngine>();
  std::unique_ptr<MotionTest> test = std::make_unique<MotionTest>();
};

// Every phase's colour with the wall on and off, markers in view and not,
// through a whole run: press, settle (black), sample (blue), watch (red),
// the move (green), the end (grey); the wall also from close by. Then the
// markers before and beyond the cube's far face, seen from near it: the
// cube hides one beyond it, so it is drawn then.
TEST_F(CubeAsClear, GivesThePicturesOfTheCubeDrawnPixelForPixel) {
  std::string lines;
  input.handLocated[0] = input.handLocated[1] = false;
  runFrame();
  lines += compare({"idle, no markers", true, false});
  runFrame(false, true);
  lines += compare({"idle, no markers, wall on", true, false});

  input.handLocated[0] = input.handLocated[1] = true;
  runFrame(true);
  lines += compare({"settling, wall on", true, true});
  runFrame(false, true);
  lines += compare({"settling, wall off", true, true});

  EXPECT_TRUE(runUntilCube({0, 0, 1}));
  lines += compare({"sampling, wall off", true, true});
  runFrame(false, true);
  lines += compare({"sampling, wall on", true, true});

  EXPECT_TRUE(runUntilCube({1, 0, 0}));
  lines += compare({"watching, wall on", true, true});
  runFrame(false, true);
  lines += compare({"watching, wall off", true, true});

  input.rightPosition.x += 0.01f;
  input.handPosition[1].x += 0.01f;
  runFrame();
  EXPECT_EQ(test->cubeColor.y, 1.0f) << "the move was not seen";
  lines += compare({"detected, wall off", true, true});
  runFrame(false, true);
  lines += compare({"detected, wall on", true, true});

  EXPECT_TRUE(runUntilCube({0.1f, 0.1f, 0.1f}));
  lines += compare({"complete, wall on", true, true});
  // 15 cm from the wall's first cell and 10 cm above it: the cells right
  // behind the cube's indices fill many pixels.
  placeEyes({{0, 0, 0, 1}, {-0.032f, 0.1f, -1.85f}}, {{0, 0, 0, 1}, {0.032f, 0.1f, -1.85f}});
  runFrame();
  lines += compare({"complete, wall on, close to it", true, false});
  placeEyes(kLeftEyePose, kRightEyePose);
  runFrame(false, true);
  lines += compare({"complete, wall off", true, true});

  // Eyes 0.5 m from the far face (scene y 7.5), hands 10 cm before it and
  // 10 cm beyond it.
  placeEyes({{0, 0, 0, 1}, {-0.032f, 1.6f, -7.0f}}, {{0, 0, 0, 1}, {0.032f, 1.6f, -7.0f}});
  input.handPosition[0] = {-0.1f, 7.4f, 1.55f};
  input.handPosition[1] = {0.1f, 7.4f, 1.55f};
  runFrame();
  lines += compare({"markers before the far face", true, true});
  input.handPosition[1] = {0.1f, 7.6f, 1.55f};
  runFrame();
  lines += compare({"a marker beyond the far face", false, true});

  EXPECT_EQ(lines, "") << "on " << driver;
}

}  // namespace
