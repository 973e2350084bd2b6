// Real pictures through the desktop pipelines: one pass of the batch's own
// vertex record into 4-sample colour and depth targets of the desktop
// formats, resolved and read back. Shows the depth test (reversed, equal
// passes), back-face culling with a counter-clockwise front, source-alpha
// blending, and the text pipeline's glyph opacity: the median of the
// texel's three distance channels, moved and scaled by the pushed key.
#include "core/mat4.h"
#include "core/memory_arena.h"
#include "motion/batch_vertex.h"
#include "render/gpu_memory.h"
#include "render/image_barrier.h"
#include "render/image_targets.h"
#include "render/push_constant_layout.h"
#include "render/renderer.h"
#include "render/texture_store.h"
#include "tests/render/live_renderer.h"
#include "tests/render/picture_readback.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr uint32_t kSide = 32;  // pixels per side; one NDC unit is 16 pixels
constexpr uint32_t kPlain = 0;  // r_pipelines index: vertex colour, alpha 1
constexpr uint32_t kText = 1;   // signed-distance text: alpha from the key
constexpr VkDeviceSize kGeometryBytes = 0x10000;
constexpr int kChannelTolerance = 2;  // 8-bit sRGB rounding of a blend

struct Rgb {
  float r, g, b;
};

// One indexed draw of the batch.
struct Draw {
  uint32_t pipeline;
  uint32_t firstIndex;
  uint32_t indexCount;
  std::array<float, 4> key;
};

struct Scene {
  std::vector<BatchVertex> vertices;
  std::vector<uint32_t> indices;
  std::vector<Draw> draws;

  // Corners in screen order (y grows downwards in Vulkan's NDC): 0 top
  // left, 1 top right, 2 bottom right, 3 bottom left.
  uint32_t corners(float x0, float x1, float y0, float y1, float z, Rgb c) {
    const uint32_t base = static_cast<uint32_t>(vertices.size());
    for (const auto& [x, y] : {std::array<float, 2>{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}}) {
      vertices.push_back({{x, y, z}, {c.r, c.g, c.b}});
    }
    return base;
  }
  void triangles(uint32_t pipeline, uint32_t base, std::initializer_list<uint32_t> corner,
                 std::array<float, 4> key = {0, 0, 0, 0}) {
    const uint32_t first = static_cast<uint32_t>(indices.size());
    for (uint32_t c : corner) indices.push_back(base + c);
    draws.push_back({pipeline, first, static_cast<uint32_t>(corner.size()), key});
  }
  // Both triangles counter-clockwise on screen: top left, bottom left,
  // bottom right; top left, bottom right, top right.
  void square(uint32_t pipeline, float x0, float x1, float y0, float y1, float z, Rgb c,
              std::array<float, 4> key = {0, 0, 0, 0}) {
    triangles(pipeline, corners(x0, x1, y0, y1, z, c), {0, 3, 2, 0, 2, 1}, key);
  }
};

struct Pixel {
  int b, g, r, a;  // B8G8R8A8 bytes in memory order
};

float srgbToLinear(uint8_t byte) {
  const float encoded = byte / 255.0f;
  return encoded <= 0.04045f ? encoded / 12.92f : std::pow((encoded + 0.055f) / 1.055f, 2.4f);
}

uint8_t srgbByte(float linear) {
  const float encoded =
      linear <= 0.0031308f ? 12.92f * linear : 1.055f * std::pow(linear, 1.0f / 2.4f) - 0.055f;
  return static_cast<uint8_t>(std::lround(encoded * 255.0f));
}

// What an opaque or blended linear colour reads back as from the sRGB
// target; alpha is stored linearly.
Pixel expected(Rgb c, float alpha) {
  return {srgbByte(c.b), srgbByte(c.g), srgbByte(c.r), static_cast<int>(std::lround(alpha * 255.0f))};
}

bool near(const Pixel& a, const Pixel& b) {
  return std::abs(a.b - b.b) <= kChannelTolerance && std::abs(a.g - b.g) <= kChannelTolerance &&
         std::abs(a.r - b.r) <= kChannelTolerance && std::abs(a.a - b.a) <= kChannelTolerance;
}

std::string describe(const Pixel& p) {
  return "(r " + std::to_string(p.r) + ", g " + std::to_string(p.g) + ", b " + std::to_string(p.b) + ", a " +
         std::to_string(p.a) + ")";
}

struct Picture {
  std::vector<uint8_t> bytes;
  Pixel at(uint32_t x, uint32_t y) const {
    const size_t offset = (y * kSide + x) * 4;
    return {bytes[offset], bytes[offset + 1], bytes[offset + 2], bytes[offset + 3]};
  }
};

struct PixelCase {
  const char* what;
  uint32_t x, y;
  Pixel colour;
};

void expectPixels(const Picture& picture, const std::vector<PixelCase>& cases) {
  for (const PixelCase& c : cases) {
    const Pixel got = picture.at(c.x, c.y);
    EXPECT_TRUE(near(got, c.colour)) << c.what << " at " << c.x << "," << c.y << ": got " << describe(got)
                                     << ", want " << describe(c.colour);
  }
}

ImageTarget createTarget(VkFormat format, VkSampleCountFlagBits samples, VkImageUsageFlags usage,
                         VkImageAspectFlags aspect) {
  return createSquareTarget(kSide, 1, samples, format, usage, aspect);
}

// The text pipeline samples the texture of binding 1; the uniform of
// binding 0 is declared but read by no shader. The set gets one of the
// store's textures and the first desktop buffer.
void writeDescriptorSet(VkDescriptorSet set, uint32_t textureSlot) {
  const Renderer& r = *gMemoryArena.renderer;
  const TextureSlot& texture = gMemoryArena.desktopTexture->slots[textureSlot];
  const VkDescriptorBufferInfo uniform = {r.r_buffers[0].buffer, 0, 64};
  const VkDescriptorImageInfo image = {texture.sampler, texture.view, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL};
  VkWriteDescriptorSet writes[2]{};
  for (VkWriteDescriptorSet& w : writes) {
    w.sType = VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET;
    w.dstSet = set;
    w.descriptorCount = 1;
  }
  writes[0].dstBinding = 0;
  writes[0].descriptorType = VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER;
  writes[0].pBufferInfo = &uniform;
  writes[1].dstBinding = 1;
  writes[1].descriptorType = VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER;
  writes[1].pImageInfo = &image;
  vkUpdateDescriptorSets(r.r_device, 2, writes, 0, nullptr);
}

// Records the scene with the desktop pipelines, layout and frame slot 0,
// the text pipeline sampling the store's texture in textureSlot, resolves
// the samples and reads the picture back.
Picture render(const Scene& scene, uint32_t textureSlot) {
  const Renderer& r = *gMemoryArena.renderer;
  const auto samples = static_cast<VkSampleCountFlagBits>(r.r_sampleCount);
  ImageTarget color = createTarget(r.r_colorFormat, samples, VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT,
                                   VK_IMAGE_ASPECT_COLOR_BIT);
  ImageTarget depth = createTarget(r.r_depthFormat, samples, VK_IMAGE_USAGE_DEPTH_STENCIL_ATTACHMENT_BIT,
                                   VK_IMAGE_ASPECT_DEPTH_BIT);
  ImageTarget resolved =
      createTarget(r.r_colorFormat, VK_SAMPLE_COUNT_1_BIT,
                   VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT | VK_IMAGE_USAGE_TRANSFER_SRC_BIT, VK_IMAGE_ASPECT_COLOR_BIT);
  BufferRecord geometry{};
  createHostBuffer(geometry, kGeometryBytes, VK_BUFFER_USAGE_VERTEX_BUFFER_BIT | VK_BUFFER_USAGE_INDEX_BUFFER_BIT);
  const size_t pictureBytes = kSide * kSide * 4;
  BufferRecord readback{};
  createHostBuffer(readback, pictureBytes, VK_BUFFER_USAGE_TRANSFER_DST_BIT);
  writeDescriptorSet(r.r_descriptorSets[0], textureSlot);

  const VkDeviceSize vertexOffset =
      writeGeometry(geometry.memory, kGeometryBytes, scene.indices.data(), static_cast<uint32_t>(scene.indices.size()),
                    scene.vertices.data(), static_cast<uint32_t>(scene.vertices.size()));

  VkCommandBuffer commands = r.r_commandBuffers[0];
  beginCommands(r.r_commandPools[0], commands);
  for (VkImage image : {color.image, resolved.image}) {
    recordImageBarrier(commands, image, VK_IMAGE_ASPECT_COLOR_BIT, 1, kColorToAttachment);
  }
  recordImageBarrier(commands, depth.image, VK_IMAGE_ASPECT_DEPTH_BIT, 1, kDepthToAttachment);

  beginPicturePass(commands, {color.view, resolved.view, depth.view, kSide, {{0.0f, 0.0f, 0.0f, 1.0f}}});

  const Mat4 identity = {{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}};
  static_assert(sizeof identity == DESKTOP_VERTEX_PUSH_BYTES);
  static_assert(sizeof(Draw::key) == DESKTOP_KEY_PUSH_BYTES);
  for (const Draw& draw : scene.draws) {
    vkCmdBindPipeline(commands, VK_PIPELINE_BIND_POINT_GRAPHICS, r.r_pipelines[draw.pipeline]);
    vkCmdBindDescriptorSets(commands, VK_PIPELINE_BIND_POINT_GRAPHICS, r.r_pipelineLayout, 0, 1,
                            &r.r_descriptorSets[0], 0, nullptr);
    vkCmdBindVertexBuffers(commands, 0, 1, &geometry.buffer, &vertexOffset);
    vkCmdBindIndexBuffer(commands, geometry.buffer, 0, VK_INDEX_TYPE_UINT32);
    vkCmdPushConstants(commands, r.r_pipelineLayout, VK_SHADER_STAGE_VERTEX_BIT, 0, DESKTOP_VERTEX_PUSH_BYTES,
                       identity.m);
    vkCmdPushConstants(commands, r.r_pipelineLayout, VK_SHADER_STAGE_FRAGMENT_BIT, DESKTOP_VERTEX_PUSH_BYTES,
                       DESKTOP_KEY_PUSH_BYTES, draw.key.data());
    vkCmdDrawIndexed(commands, draw.indexCount, 1, draw.firstIndex, 0, 0);
  }
  vkCmdEndRendering(commands);

  Picture picture;
  picture.bytes = finishAndReadBack(commands, resolved.image, kSide, 1, readback);

  destroyHostBuffer(r.r_device, readback);
  destroyHostBuffer(r.r_device, geometry);
  destroyImageTarget(r.r_device, resolved);
  destroyImageTarget(r.r_device, depth);
  destroyImageTarget(r.r_device, color);
  return picture;
}

constexpr Rgb kRed = {1, 0, 0};
constexpr Rgb kGreen = {0, 1, 0};
constexpr Rgb kBlue = {0, 0, 1};
constexpr Rgb kYellow = {1, 1, 0};
constexpr Rgb kCyan = {0, 1, 1};
constexpr Rgb kDimGreen = {0, 0.6f, 0};
// The text shader's colour is white when the third component is above one
// half; key (distance offset, distance scale, background alpha, foreground
// alpha) = (0, 0, 0.5, 0.5) gives opacity 0, so the background colour
// (white, alpha 0.5) whatever the texture holds.
constexpr Rgb kWhiteText = {0.5f, 0.5f, 1};
constexpr std::array<float, 4> kHalfAlphaKey = {0, 0, 0.5f, 0.5f};

}  // namespace

// The renderer started as start-up does, torn down again after the test;
// the layer's messages of the test fail it.
class DesktopPicture : public ::testing::Test {
 protected:
  void SetUp() override {
    logStart = validationLog().size();
    const RendererStartupOutput startup = startLiveRenderer();
    ASSERT_TRUE(startup.started) << "no Vulkan device; the start-up showed:\n" << startup.boxes;
    const Renderer& r = *gMemoryArena.renderer;
    ASSERT_NE(r.r_pipelines[kPlain], VK_NULL_HANDLE);
    ASSERT_NE(r.r_pipelines[kText], VK_NULL_HANDLE);
    ASSERT_NE(r.r_descriptorSets[0], VK_NULL_HANDLE);
    ASSERT_EQ(r.r_sampleCount, VK_SAMPLE_COUNT_4_BIT);
  }
  void TearDown() override {
    stopLiveRenderer();
    EXPECT_EQ(validationLogSince(logStart), "");
  }

  size_t logStart = 0;
};

TEST_F(DesktopPicture, ReversedDepthBackFaceCullingAndSourceAlphaBlending) {
  // Order matters throughout: what should lose is drawn after what wins.
  Scene scene;
  // Top left: the near square first, then the far quad over everything;
  // the far quad must fail the depth test there.
  scene.square(kPlain, -0.75f, -0.25f, -0.75f, -0.25f, 0.9f, kGreen);
  scene.square(kPlain, -1.0f, 1.0f, -1.0f, 1.0f, 0.1f, kRed);
  // Top right: yellow lies exactly on blue and wins, as equal depth passes.
  scene.square(kPlain, 0.25f, 0.75f, -0.75f, -0.25f, 0.5f, kBlue);
  scene.square(kPlain, 0.25f, 0.75f, -0.75f, -0.25f, 0.5f, kYellow);
  // Bottom left: corners 0, 1, 2 run clockwise on screen (the top-right
  // half), 0, 3, 2 counter-clockwise (the bottom-left half).
  const uint32_t split = scene.corners(-0.75f, -0.25f, 0.25f, 0.75f, 0.5f, kCyan);
  scene.triangles(kPlain, split, {0, 1, 2});
  scene.triangles(kPlain, split, {0, 3, 2});
  // Bottom right: half-transparent white text over an opaque dim green.
  scene.square(kPlain, 0.25f, 0.75f, 0.25f, 0.75f, 0.3f, kDimGreen);
  scene.square(kText, 0.25f, 0.75f, 0.25f, 0.75f, 0.6f, kWhiteText, kHalfAlphaKey);
  const Picture picture = render(scene, 0);

  // src alpha x src + (1 - src alpha) x dst, per linear channel; alpha is
  // 1 x src + 0 x dst.
  const Rgb blended = {0.5f * 1 + 0.5f * kDimGreen.r, 0.5f * 1 + 0.5f * kDimGreen.g, 0.5f * 1 + 0.5f * kDimGreen.b};
  expectPixels(picture, {
      {"far quad where nothing is nearer", 1, 1, expected(kRed, 1)},
      {"far quad, bottom edge", 16, 30, expected(kRed, 1)},
      {"near square drawn before the far quad", 8, 8, expected(kGreen, 1)},
      {"equal depth passes", 24, 8, expected(kYellow, 1)},
      {"clockwise triangle culled", 11, 21, expected(kRed, 1)},
      {"counter-clockwise triangle drawn", 5, 27, expected(kCyan, 1)},
      {"half-transparent white over dim green", 24, 24, expected(blended, 0.5f)},
  });
}

// The text fragment stage reads a glyph's signed distance as the median of
// the texel's red, green and blue, remaps it to -1..1 (0.5 is the edge),
// adds the key's distance offset and scales it by the key's distance scale:
// that, clamped, is the opacity between the background alpha and the
// foreground alpha. The glyph texture, uploaded through the store, is two
// runs of four equal texels; across each quad the texture coordinate runs
// from the first to the last texel centre of one run, so the filter only
// ever blends equal texels. (It must change across the quad: with no
// change at all the anisotropic filter has no direction, and lavapipe then
// samples nothing useful.) The glyph is white (third colour component above
// one half) over black, so the picture shows the alpha the stage wrote.
TEST_F(DesktopPicture, TextOpacityIsTheMedianDistanceMovedAndScaledByTheKey) {
  // Channels apart enough that the median, the mean, the largest and the
  // smallest give different opacities.
  const uint8_t texels[2][4] = {{255, 190, 237, 255}, {124, 242, 205, 255}};
  TextureStore& store = *gMemoryArena.desktopTexture;
  ASSERT_LT(store.textureCount, kTextureSlots);
  constexpr uint32_t kRun = 4;
  uint32_t pixels[2 * kRun];  // one row of 32 bytes, as the staging copy reads it
  for (uint32_t i = 0; i < 2 * kRun; ++i) std::memcpy(&pixels[i], texels[i / kRun], 4);
  const ImageRecord glyphs = {2 * kRun, 1, pixels};
  const uint32_t slot = store.textureCount++;
  store.uploadTexture(slot, glyphs);
  ASSERT_NE(store.slots[slot].view, VK_NULL_HANDLE);

  struct Glyph {
    const char* what;
    uint32_t texel;
    std::array<float, 4> key;  // distance offset, distance scale, background alpha, foreground alpha
  };
  const Glyph glyph[4] = {
      {"the median's opacity", 0, {0, 1, 0, 1}},
      {"moved by the distance offset", 0, {-0.25f, 1, 0, 1}},
      {"scaled by the distance scale", 1, {0, 2.5f, 0, 1}},
      {"below the edge, the background alpha", 1, {-0.5f, 1, 0.25f, 1}},
  };
  const float corner[4][2] = {{-1, -1}, {0, -1}, {-1, 0}, {0, 0}};  // top left of each quarter
  Scene scene;
  for (uint32_t g = 0; g < 4; ++g) {
    const float middle = (static_cast<float>(glyph[g].texel) + 0.5f) / 2.0f;  // of the texel's run
    const float half = (kRun - 1) / 2.0f / (2 * kRun);  // from the middle to the run's outer texel centres
    const size_t first = scene.vertices.size();
    scene.square(kText, corner[g][0], corner[g][0] + 1, corner[g][1], corner[g][1] + 1, 0.5f, {middle, 0.5f, 1},
                 glyph[g].key);
    // Corners 0 and 3 are on the left, 1 and 2 on the right.
    scene.vertices[first].color.x = scene.vertices[first + 3].color.x = middle - half;
    scene.vertices[first + 1].color.x = scene.vertices[first + 2].color.x = middle + half;
  }
  const Picture picture = render(scene, slot);

  std::vector<PixelCase> cases;
  for (uint32_t g = 0; g < 4; ++g) {
    const uint8_t* t = texels[glyph[g].texel];
    const float r = srgbToLinear(t[0]), gr = srgbToLinear(t[1]), b = srgbToLinear(t[2]);
    const float median = std::max(std::min(r, gr), std::min(std::max(r, gr), b));
    const std::array<float, 4>& key = glyph[g].key;
    const float opacity = std::clamp(((median - 0.5f) * 2.0f + key[0]) * key[1], 0.0f, 1.0f);
    const float alpha = key[2] + (key[3] - key[2]) * opacity;
    // White at that alpha over opaque black.
    const uint32_t x = static_cast<uint32_t>((corner[g][0] + 1) * kSide / 2) + kSide / 4;
    const uint32_t y = static_cast<uint32_t>((corner[g][1] + 1) * kSide / 2) + kSide / 4;
    cases.push_back({glyph[g].what, x, y, expected({alpha, alpha, alpha}, alpha)});
  }
  expectPixels(picture, cases);
}
