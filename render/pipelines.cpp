/*
 * Turns shader modules, vertex format and render-target formats into the pipeline layouts and
 * pipelines that draws bind. Results pass through the Renderer in the memory arena:
 * createDesktopLayouts fills in stages, vertex input, set layout and pipeline layout, and
 * createDesktopPipelines reads them, so it must run second. createPipelinePair and
 * createLayoutWithPushRanges take their differences as arguments and serve both paths. Failures
 * travel as null handles: a failed set layout gives a null pipeline layout, which in turn makes
 * createPipelinePair skip both pipelines.
 */
#include "render/pipelines.h"

#include "app/console_out.h"
#include "core/memory_arena.h"
#include "motion/batch_vertex.h"
#include "render/push_constant_layout.h"
#include "render/renderer.h"
#include "render/shader_stage.h"
#include "render/vulkan_check.h"
#include "resources/resource_ids.h"

#include <cstddef>

namespace {

// Both paths draw the batch's own vertex record.
constexpr uint32_t kVertexStride = sizeof(BatchVertex);
// Taken with offsetof, so the attribute offsets follow BatchVertex when its fields move; the
// attribute formats below do not and must be kept in step by hand.
constexpr uint32_t kPositionOffset = offsetof(BatchVertex, position);
constexpr uint32_t kColorOffset = offsetof(BatchVertex, color);
// The macros are shared with GLSL; changing a size here alone would move the C++ ranges away from
// the offsets the shaders read.
constexpr uint32_t kDesktopVertexPushBytes = DESKTOP_VERTEX_PUSH_BYTES;
constexpr uint32_t kDesktopKeyPushBytes = DESKTOP_KEY_PUSH_BYTES;

}  // namespace

// Reads r_descriptorSetLayout from the renderer, so createDesktopLayouts must have made the set
// layout first. The caller owns the returned layout; null means failure, already reported on the
// console.
VkPipelineLayout createLayoutWithPushRanges(uint32_t vertexBytes, uint32_t fragmentBytes) {
  const Renderer& r = *gMemoryArena.renderer;
  // A layout cannot name a set layout that was never made.
  if (r.r_descriptorSetLayout == VK_NULL_HANDLE) {
    consoleMessage("\nFailed to create pipeline layout");
    return VK_NULL_HANDLE;
  }
  // The fragment range starts where the vertex range ends. The desktop sizes 64 and 16 give bytes
  // 0 to 63 for the vertex stage and 64 to 79 for the fragment stage.
  const VkPushConstantRange ranges[2] = {{VK_SHADER_STAGE_VERTEX_BIT, 0, vertexBytes},
                                         {VK_SHADER_STAGE_FRAGMENT_BIT, vertexBytes, fragmentBytes}};
  VkPipelineLayoutCreateInfo info{};
  info.sType = VK_STRUCTURE_TYPE_PIPELINE_LAYOUT_CREATE_INFO;
  info.setLayoutCount = 1;
  info.pSetLayouts = &r.r_descriptorSetLayout;
  // Vulkan forbids a push range of size 0, so the second entry is left out of the count rather
  // than passed empty. XR sizes of 128 and 0 give one range.
  info.pushConstantRangeCount = fragmentBytes == 0 ? 1 : 2;
  info.pPushConstantRanges = ranges;
  VkPipelineLayout layout = VK_NULL_HANDLE;
  createdOrMessage(vkCreatePipelineLayout(r.r_device, &info, nullptr, &layout), layout,
                   "\nFailed to create pipeline layout");
  return layout;
}

void createDesktopLayouts() {
  Renderer& r = *gMemoryArena.renderer;
  // The order is fixed by createPipelinePair: vertex before fragment, plain pair before text pair.
  // A load that finds no module leaves its entry untouched, so the null test there relies on the
  // array having started zeroed.
  loadShaderStage(RESOURCE_SHADER_DESKTOP_PLAIN_VERTEX, VK_SHADER_STAGE_VERTEX_BIT, r.r_shaderStages[0]);
  loadShaderStage(RESOURCE_SHADER_DESKTOP_PLAIN_FRAGMENT, VK_SHADER_STAGE_FRAGMENT_BIT, r.r_shaderStages[1]);
  loadShaderStage(RESOURCE_SHADER_DESKTOP_TEXT_VERTEX, VK_SHADER_STAGE_VERTEX_BIT, r.r_shaderStages[2]);
  loadShaderStage(RESOURCE_SHADER_DESKTOP_TEXT_FRAGMENT, VK_SHADER_STAGE_FRAGMENT_BIT, r.r_shaderStages[3]);

  // These structures live in the renderer, not on the stack, because r_vertexInput keeps pointers
  // to its neighbours and is read again whenever a pipeline is made. The Renderer must therefore
  // not be moved or copied to another address in between.
  r.r_vertexBinding = {0, kVertexStride, VK_VERTEX_INPUT_RATE_VERTEX};
  // Location 0 is the position and location 1 the colour, three floats each: 12 + 12 bytes make up
  // the 24-byte vertex. The shader inputs must use the same locations.
  r.r_vertexAttributes[0] = {0, 0, VK_FORMAT_R32G32B32_SFLOAT, kPositionOffset};
  r.r_vertexAttributes[1] = {1, 0, VK_FORMAT_R32G32B32_SFLOAT, kColorOffset};
  r.r_vertexInput = {};
  r.r_vertexInput.sType = VK_STRUCTURE_TYPE_PIPELINE_VERTEX_INPUT_STATE_CREATE_INFO;
  r.r_vertexInput.vertexBindingDescriptionCount = 1;
  r.r_vertexInput.pVertexBindingDescriptions = &r.r_vertexBinding;
  r.r_vertexInput.vertexAttributeDescriptionCount = 2;
  r.r_vertexInput.pVertexAttributeDescriptions = r.r_vertexAttributes;

  // Binding 0 is visible to the vertex stage only and binding 1 to the fragment stage only; using
  // either from the other stage needs its flag added here.
  const VkDescriptorSetLayoutBinding bindings[2] = {
      {0, VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER, 1, VK_SHADER_STAGE_VERTEX_BIT, nullptr},
      {1, VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER, 1, VK_SHADER_STAGE_FRAGMENT_BIT, nullptr}};
  VkDescriptorSetLayoutCreateInfo setLayout{};
  setLayout.sType = VK_STRUCTURE_TYPE_DESCRIPTOR_SET_LAYOUT_CREATE_INFO;
  setLayout.bindingCount = 2;
  setLayout.pBindings = bindings;
  createdOrMessage(vkCreateDescriptorSetLayout(r.r_device, &setLayout, nullptr, &r.r_descriptorSetLayout),
                   r.r_descriptorSetLayout, "\nFailed to vkCreateDescriptorSetLayout");
  // Has to come after the set layout, which the call reads back from the renderer. If that failed,
  // a second message follows and r_pipelineLayout is null.
  r.r_pipelineLayout = createLayoutWithPushRanges(kDesktopVertexPushBytes, kDesktopKeyPushBytes);
}

void createDesktopPipelines() {
  const Renderer& r = *gMemoryArena.renderer;
  // The values are in the field order of PipelineSettings, so reordering that struct changes their
  // meaning here. Extent, sample count and formats must already be in the renderer. A view mask of
  // 0 means no multiview.
  const PipelineSettings settings = {r.r_pipelineLayout,
                                     r.r_swapchainExtent,
                                     VK_CULL_MODE_BACK_BIT,
                                     static_cast<VkSampleCountFlagBits>(r.r_sampleCount),
                                     true,
                                     0,
                                     r.r_colorFormat,
                                     r.r_depthFormat};
  // The output array is reached through the arena pointer because r is a const reference.
  createPipelinePair(settings, r.r_shaderStages, gMemoryArena.renderer->r_pipelines);
}

// Fills in one create-info from settings and reuses it for both pipelines, changing only the
// stages. The stages array needs four entries and the pipelines array two.
void createPipelinePair(const PipelineSettings& settings, const VkPipelineShaderStageCreateInfo* stages,
                        VkPipeline* pipelines) {
  const Renderer& r = *gMemoryArena.renderer;

  VkPipelineInputAssemblyStateCreateInfo assembly{};
  assembly.sType = VK_STRUCTURE_TYPE_PIPELINE_INPUT_ASSEMBLY_STATE_CREATE_INFO;
  assembly.topology = VK_PRIMITIVE_TOPOLOGY_TRIANGLE_LIST;

  // Only the counts matter to drawing: viewport and scissor are dynamic states below, so these
  // values are ignored and the command buffer must set both before it draws.
  const VkViewport viewport = {0.0f, 0.0f, static_cast<float>(settings.extent.width),
                               static_cast<float>(settings.extent.height), 0.0f, 1.0f};
  const VkRect2D scissor = {{0, 0}, settings.extent};
  VkPipelineViewportStateCreateInfo viewportState{};
  viewportState.sType = VK_STRUCTURE_TYPE_PIPELINE_VIEWPORT_STATE_CREATE_INFO;
  viewportState.viewportCount = 1;
  viewportState.pViewports = &viewport;
  viewportState.scissorCount = 1;
  viewportState.pScissors = &scissor;

  VkPipelineRasterizationStateCreateInfo raster{};
  raster.sType = VK_STRUCTURE_TYPE_PIPELINE_RASTERIZATION_STATE_CREATE_INFO;
  raster.polygonMode = VK_POLYGON_MODE_FILL;
  raster.cullMode = settings.cullMode;
  // Counter-clockwise triangles are front faces, so with back-face culling a mesh wound the other
  // way disappears.
  raster.frontFace = VK_FRONT_FACE_COUNTER_CLOCKWISE;
  raster.lineWidth = 1.0f;

  VkPipelineMultisampleStateCreateInfo multisample{};
  multisample.sType = VK_STRUCTURE_TYPE_PIPELINE_MULTISAMPLE_STATE_CREATE_INFO;
  multisample.rasterizationSamples = settings.samples;
  multisample.sampleShadingEnable = settings.sampleShading ? VK_TRUE : VK_FALSE;
  multisample.minSampleShading = 0.0f;

  // Reversed depth: nearer is larger.
  VkPipelineDepthStencilStateCreateInfo depth{};
  depth.sType = VK_STRUCTURE_TYPE_PIPELINE_DEPTH_STENCIL_STATE_CREATE_INFO;
  depth.depthTestEnable = VK_TRUE;
  depth.depthWriteEnable = VK_TRUE;
  // Equal depth passes, so a later draw at the same depth still lands on top. The depth buffer has
  // to be cleared to the far value 0; after a clear to 1 almost nothing would pass.
  depth.depthCompareOp = VK_COMPARE_OP_GREATER_OR_EQUAL;
  // The stencil test stays disabled by the zero initialisation, so these operations change
  // nothing.
  depth.front = {VK_STENCIL_OP_KEEP, VK_STENCIL_OP_KEEP, VK_STENCIL_OP_KEEP, VK_COMPARE_OP_ALWAYS, 0, 0, 0};
  depth.back = depth.front;

  VkPipelineColorBlendAttachmentState blendAttachment{};
  blendAttachment.blendEnable = VK_TRUE;
  // Colour is mixed by source alpha: at 0.25 the result is 0.25 of the source plus 0.75 of what
  // was there. Alpha is not mixed; the source's value replaces the stored one. Farther surfaces
  // must be drawn first, since blended pixels write depth too.
  blendAttachment.srcColorBlendFactor = VK_BLEND_FACTOR_SRC_ALPHA;
  blendAttachment.dstColorBlendFactor = VK_BLEND_FACTOR_ONE_MINUS_SRC_ALPHA;
  blendAttachment.colorBlendOp = VK_BLEND_OP_ADD;
  blendAttachment.srcAlphaBlendFactor = VK_BLEND_FACTOR_ONE;
  blendAttachment.dstAlphaBlendFactor = VK_BLEND_FACTOR_ZERO;
  blendAttachment.alphaBlendOp = VK_BLEND_OP_ADD;
  blendAttachment.colorWriteMask =
      VK_COLOR_COMPONENT_R_BIT | VK_COLOR_COMPONENT_G_BIT | VK_COLOR_COMPONENT_B_BIT | VK_COLOR_COMPONENT_A_BIT;
  VkPipelineColorBlendStateCreateInfo blend{};
  blend.sType = VK_STRUCTURE_TYPE_PIPELINE_COLOR_BLEND_STATE_CREATE_INFO;
  blend.attachmentCount = 1;
  blend.pAttachments = &blendAttachment;
  blend.blendConstants[0] = blend.blendConstants[1] = blend.blendConstants[2] = blend.blendConstants[3] = 1.0f;

  const VkDynamicState dynamicStates[2] = {VK_DYNAMIC_STATE_VIEWPORT, VK_DYNAMIC_STATE_SCISSOR};
  VkPipelineDynamicStateCreateInfo dynamic{};
  dynamic.sType = VK_STRUCTURE_TYPE_PIPELINE_DYNAMIC_STATE_CREATE_INFO;
  dynamic.dynamicStateCount = 2;
  dynamic.pDynamicStates = dynamicStates;

  // Stands in for a render pass, which stays null in the create-info. The view mask and formats
  // must match those given when rendering begins, and the samples those of the attachments.
  VkPipelineRenderingCreateInfo rendering{};
  rendering.sType = VK_STRUCTURE_TYPE_PIPELINE_RENDERING_CREATE_INFO;
  rendering.viewMask = settings.viewMask;
  rendering.colorAttachmentCount = 1;
  rendering.pColorAttachmentFormats = &settings.colorFormat;
  rendering.depthAttachmentFormat = settings.depthFormat;
  rendering.stencilAttachmentFormat = VK_FORMAT_UNDEFINED;

  VkGraphicsPipelineCreateInfo info{};
  info.sType = VK_STRUCTURE_TYPE_GRAPHICS_PIPELINE_CREATE_INFO;
  info.pNext = &rendering;
  info.stageCount = kStagesPerPipeline;
  info.pVertexInputState = &r.r_vertexInput;
  info.pInputAssemblyState = &assembly;
  info.pViewportState = &viewportState;
  info.pRasterizationState = &raster;
  info.pMultisampleState = &multisample;
  info.pDepthStencilState = &depth;
  info.pColorBlendState = &blend;
  info.pDynamicState = &dynamic;
  info.layout = settings.layout;

  for (uint32_t p = 0; p < kPipelinesPerPath; ++p) {
    // Pair 0 starts at stages[0] and pair 1 at stages[2].
    const VkPipelineShaderStageCreateInfo* pair = stages + kStagesPerPipeline * p;
    // A stage without its module, or no layout, cannot make a pipeline; the
    // missing piece has been reported where it failed.
    if (pair[0].module == VK_NULL_HANDLE || pair[1].module == VK_NULL_HANDLE || settings.layout == VK_NULL_HANDLE) {
      // Skipping leaves pipelines[p] unwritten, so it is null only if it was null before the call.
      // The other pair is still tried.
      continue;
    }
    info.pStages = pair;
    createdOrMessage(vkCreateGraphicsPipelines(r.r_device, VK_NULL_HANDLE, 1, &info, nullptr, pipelines + p),
                     pipelines[p], "\nError during creation of graphics pipeline.");
  }
}
