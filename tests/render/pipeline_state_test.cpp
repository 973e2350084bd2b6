// The state both pipeline columns are made from, as vkCreateGraphicsPipelines
// receives it. The call log answers the pipeline calls itself, so the
// records hold made-up handles and no driver is involved.
#include "core/memory_arena.h"
#include "render/pipelines.h"
#include "render/renderer.h"
#include "tests/render/vulkan_call_log.h"
#include "tests/support/memory_arena_once.h"
#include "xr/xr_context.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

// Casts a plain integer to a Vulkan handle type. The result refers to no object, so it may be
// stored and compared but must not reach a real driver call.
template <typename Handle>
Handle madeUp(uint64_t value) {
  return reinterpret_cast<Handle>(value);
}

// Fills four entries, so the array must hold at least four. Stages alternate vertex, fragment, and
// module handles count up from firstModule: 0x5100 gives 0x5100 to 0x5103. As each handle differs,
// a pipeline built from the wrong pair shows up when the modules are compared.
void fillStages(VkPipelineShaderStageCreateInfo* stages, uint64_t firstModule) {
  for (uint32_t i = 0; i < 4; ++i) {
    stages[i] = {};
    stages[i].sType = VK_STRUCTURE_TYPE_PIPELINE_SHADER_STAGE_CREATE_INFO;
    stages[i].stage = i % 2 == 0 ? VK_SHADER_STAGE_VERTEX_BIT : VK_SHADER_STAGE_FRAGMENT_BIT;
    stages[i].module = madeUp<VkShaderModule>(firstModule + i);
    stages[i].pName = "main";
  }
}

// One pipeline maker with the settings its requests must carry. The pointers lead into the arena's
// records, so made shows the new handles once make has run, and a Column must not be used after
// the records are cleared.
struct Column {
  std::string name;
  std::function<void()> make;
  const VkPipeline* made;  // where the column keeps its two pipelines
  const VkPipelineShaderStageCreateInfo* stages;
  VkPipelineLayout layout;
  VkExtent2D extent;
  VkSampleCountFlagBits samples;
  VkCullModeFlags cullMode;
  bool sampleShading;
  // One bit per view: 0 means no multiview, 0b11 means views 0 and 1.
  uint32_t viewMask;
  VkFormat colorFormat;
  VkFormat depthFormat;
};

// Gives the two records different layouts, modules, extents, sample counts and formats, so a
// column that reads the other's record fails the comparison.
class PipelineState : public ::testing::Test {
 protected:
  void SetUp() override {
    // Has to come first, since the lines below write through the arena's record pointers.
    ensureMemoryArena();
    *gMemoryArena.renderer = {};
    *gMemoryArena.xr = {};
    Renderer& r = *gMemoryArena.renderer;
    r.r_device = madeUp<VkDevice>(0xDE71CE);
    r.r_pipelineLayout = madeUp<VkPipelineLayout>(0x1A70);
    fillStages(r.r_shaderStages, 0x5100);
    r.r_swapchainExtent = {800, 600};
    r.r_sampleCount = VK_SAMPLE_COUNT_4_BIT;
    r.r_colorFormat = VK_FORMAT_B8G8R8A8_SRGB;
    r.r_depthFormat = VK_FORMAT_D32_SFLOAT;

    XrContext& xr = *gMemoryArena.xr;
    xr.m_pipelineLayout = madeUp<VkPipelineLayout>(0x1A71);
    fillStages(xr.m_shaderStages, 0x5200);
    xr.m_eyeExtent = {1440, 1584};
    xr.m_sampleCount = VK_SAMPLE_COUNT_2_BIT;
    xr.m_colorFormat = VK_FORMAT_R8G8B8A8_SRGB;
    xr.m_depthFormat = VK_FORMAT_D24_UNORM_S8_UINT;
    // Must be on before a test makes pipelines, because the device handle above is not a real one.
    answerPipelinesWithoutDriver(true);
  }

  void TearDown() override {
    // The switch outlives the fixture, so it is turned back here, and the records are zeroed so
    // that no later test in the process finds the made-up handles.
    answerPipelinesWithoutDriver(false);
    *gMemoryArena.renderer = {};
    *gMemoryArena.xr = {};
  }

  // Call only after SetUp has filled the records: handles and several settings are copied from
  // them at this moment. Cull mode, sample shading and view mask are written out here because they
  // are the makers' own choices, not record fields.
  static std::vector<Column> columns() {
    const Renderer& r = *gMemoryArena.renderer;
    XrContext& xr = *gMemoryArena.xr;
    return {
        {"desktop", [] { createDesktopPipelines(); }, r.r_pipelines, r.r_shaderStages, r.r_pipelineLayout,
         r.r_swapchainExtent, VK_SAMPLE_COUNT_4_BIT, VK_CULL_MODE_BACK_BIT, true, 0, r.r_colorFormat,
         r.r_depthFormat},
        {"xr", [&xr] { xr.createXrPipelines(); }, xr.m_pipelines, xr.m_shaderStages, xr.m_pipelineLayout,
         {1440, 1584}, VK_SAMPLE_COUNT_2_BIT, VK_CULL_MODE_NONE, false, 0b11, VK_FORMAT_R8G8B8A8_SRGB,
         VK_FORMAT_D24_UNORM_S8_UINT},
    };
  }
};

// What the two columns share, whatever the column.
void expectSharedState(const PipelineRequest& p, const std::string& what) {
  EXPECT_EQ(p.cache, VK_NULL_HANDLE) << what;
  // Compares addresses, not contents: both columns must point at the renderer's one vertex input
  // state.
  EXPECT_EQ(p.vertexInput, &gMemoryArena.renderer->r_vertexInput) << what;
  EXPECT_EQ(p.topology, VK_PRIMITIVE_TOPOLOGY_TRIANGLE_LIST) << what;
  EXPECT_FALSE(p.primitiveRestart) << what;
  EXPECT_EQ(p.polygonMode, VK_POLYGON_MODE_FILL) << what;
  EXPECT_EQ(p.frontFace, VK_FRONT_FACE_COUNTER_CLOCKWISE) << what;
  EXPECT_FALSE(p.depthBias) << what;
  EXPECT_FALSE(p.depthClamp) << what;
  EXPECT_FALSE(p.rasterizerDiscard) << what;
  EXPECT_EQ(p.lineWidth, 1.0f) << what;
  EXPECT_FALSE(p.alphaToCoverage) << what;
  EXPECT_FALSE(p.alphaToOne) << what;
  EXPECT_TRUE(p.depthTest) << what;
  EXPECT_TRUE(p.depthWrite) << what;
  // Reversed depth: the larger value is nearer. Over a stored 0.5, a fragment at 0.9 or at exactly
  // 0.5 passes and one at 0.1 fails.
  EXPECT_EQ(p.depthCompare, VK_COMPARE_OP_GREATER_OR_EQUAL) << what;
  EXPECT_FALSE(p.depthBounds) << what;
  EXPECT_FALSE(p.stencilTest) << what;
  for (const VkStencilOpState& s : {p.stencilFront, p.stencilBack}) {
    EXPECT_EQ(s.failOp, VK_STENCIL_OP_KEEP) << what;
    EXPECT_EQ(s.passOp, VK_STENCIL_OP_KEEP) << what;
    EXPECT_EQ(s.depthFailOp, VK_STENCIL_OP_KEEP) << what;
    EXPECT_EQ(s.compareOp, VK_COMPARE_OP_ALWAYS) << what;
    EXPECT_EQ(s.compareMask, 0u) << what;
    EXPECT_EQ(s.writeMask, 0u) << what;
  }
  EXPECT_FALSE(p.logicOp) << what;
  // Guards the index below. In this helper a failed ASSERT returns only from the helper, so the
  // calling test goes on with its own checks.
  ASSERT_EQ(p.blendAttachments.size(), 1u) << what;
  const VkPipelineColorBlendAttachmentState& b = p.blendAttachments[0];
  EXPECT_TRUE(b.blendEnable) << what;
  // Colour is mixed by source alpha, while alpha itself is replaced. At source alpha 0.25 the
  // colour becomes 0.25 of the source plus 0.75 of what was there, and the stored alpha is 0.25.
  EXPECT_EQ(b.srcColorBlendFactor, VK_BLEND_FACTOR_SRC_ALPHA) << what;
  EXPECT_EQ(b.dstColorBlendFactor, VK_BLEND_FACTOR_ONE_MINUS_SRC_ALPHA) << what;
  EXPECT_EQ(b.colorBlendOp, VK_BLEND_OP_ADD) << what;
  EXPECT_EQ(b.srcAlphaBlendFactor, VK_BLEND_FACTOR_ONE) << what;
  EXPECT_EQ(b.dstAlphaBlendFactor, VK_BLEND_FACTOR_ZERO) << what;
  EXPECT_EQ(b.alphaBlendOp, VK_BLEND_OP_ADD) << what;
  EXPECT_EQ(b.colorWriteMask, VK_COLOR_COMPONENT_R_BIT | VK_COLOR_COMPONENT_G_BIT | VK_COLOR_COMPONENT_B_BIT |
                                  VK_COLOR_COMPONENT_A_BIT)
      << what;
  for (float c : p.blendConstants) EXPECT_EQ(c, 1.0f) << what;
  // Both being dynamic, the recorded commands must set them before a draw. The comparison also
  // fixes their order.
  EXPECT_EQ(p.dynamicStates, (std::vector<VkDynamicState>{VK_DYNAMIC_STATE_VIEWPORT, VK_DYNAMIC_STATE_SCISSOR}))
      << what;
  EXPECT_TRUE(p.dynamicRendering) << what;
  // Holds for the XR column too, although its depth format has stencil bits.
  EXPECT_EQ(p.stencilFormat, VK_FORMAT_UNDEFINED) << what;
  EXPECT_EQ(p.renderPass, VK_NULL_HANDLE) << what;
  EXPECT_EQ(p.subpass, 0u) << what;
  EXPECT_EQ(p.basePipeline, VK_NULL_HANDLE) << what;
  EXPECT_EQ(p.basePipelineIndex, 0) << what;
}

TEST_F(PipelineState, EachColumnMakesItsTwoPipelinesFromItsOwnSettings) {
  for (const Column& c : columns()) {
    // Taken before make, so requests logged earlier are skipped: if it is 4, this column's
    // pipelines are entries 4 and 5.
    const size_t first = pipelineRequests().size();
    c.make();
    // Stops the whole test on a wrong count, since the loop below would index past the log's end.
    ASSERT_EQ(pipelineRequests().size(), first + 2) << c.name;
    for (uint32_t k = 0; k < 2; ++k) {
      const PipelineRequest& p = pipelineRequests()[first + k];
      const std::string what = c.name + " pipeline " + std::to_string(k);
      expectSharedState(p, what);
      // Pipeline 0 from stages 0/1 (plain), pipeline 1 from stages 2/3 (text).
      const std::vector<VkShaderStageFlagBits> pair = {VK_SHADER_STAGE_VERTEX_BIT, VK_SHADER_STAGE_FRAGMENT_BIT};
      EXPECT_EQ(p.stages, pair) << what;
      // For k = 1 these are stages 2 and 3, so the desktop column expects modules 0x5102 and
      // 0x5103.
      EXPECT_EQ(p.modules, (std::vector<VkShaderModule>{c.stages[2 * k].module, c.stages[2 * k + 1].module})) << what;
      EXPECT_EQ(p.layout, c.layout) << what;
      EXPECT_EQ(p.cullMode, c.cullMode) << what;
      EXPECT_EQ(p.samples, c.samples) << what;
      EXPECT_EQ(p.sampleShading, c.sampleShading) << what;
      // Zero even where sample shading is on, which asks for no more than one shader run per
      // pixel.
      EXPECT_EQ(p.minSampleShading, 0.0f) << what;
      EXPECT_EQ(p.viewMask, c.viewMask) << what;
      EXPECT_EQ(p.colorFormats, std::vector<VkFormat>{c.colorFormat}) << what;
      EXPECT_EQ(p.depthFormat, c.depthFormat) << what;
      // One viewport and scissor over the whole target.
      EXPECT_EQ(p.viewportCount, 1u) << what;
      EXPECT_EQ(p.scissorCount, 1u) << what;
      EXPECT_EQ(p.viewport.x, 0.0f) << what;
      EXPECT_EQ(p.viewport.y, 0.0f) << what;
      EXPECT_EQ(p.viewport.width, static_cast<float>(c.extent.width)) << what;
      EXPECT_EQ(p.viewport.height, static_cast<float>(c.extent.height)) << what;
      EXPECT_EQ(p.viewport.minDepth, 0.0f) << what;
      EXPECT_EQ(p.viewport.maxDepth, 1.0f) << what;
      EXPECT_EQ(p.scissor.offset.x, 0) << what;
      EXPECT_EQ(p.scissor.offset.y, 0) << what;
      EXPECT_EQ(p.scissor.extent.width, c.extent.width) << what;
      EXPECT_EQ(p.scissor.extent.height, c.extent.height) << what;
    }
    // The handles must also have been stored in the column's own record, each in its own slot.
    EXPECT_NE(c.made[0], VK_NULL_HANDLE) << c.name;
    EXPECT_NE(c.made[1], VK_NULL_HANDLE) << c.name;
    EXPECT_NE(c.made[0], c.made[1]) << c.name;
  }
}

}  // namespace
