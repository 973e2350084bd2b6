// The XR path's layout and pipelines: both eyes in one pass (multiview),
// no culling because the cube batch mixes winding orders.
#include "core/memory_arena.h"
#include "render/pipelines.h"
#include "render/push_constant_layout.h"
#include "render/renderer.h"
#include "render/shader_stage.h"
#include "resources/resource_ids.h"
#include "xr/xr_context.h"

namespace {

constexpr uint32_t kXrVertexPushBytes = XR_VERTEX_PUSH_BYTES;

}  // namespace

void XrContext::createXrPipelineLayout() {
  if (gMemoryArena.renderer->r_device == VK_NULL_HANDLE) return;
  loadShaderStage(RESOURCE_SHADER_XR_PLAIN_VERTEX, VK_SHADER_STAGE_VERTEX_BIT, m_shaderStages[0]);
  loadShaderStage(RESOURCE_SHADER_XR_PLAIN_FRAGMENT, VK_SHADER_STAGE_FRAGMENT_BIT, m_shaderStages[1]);
  loadShaderStage(RESOURCE_SHADER_XR_TEXT_VERTEX, VK_SHADER_STAGE_VERTEX_BIT, m_shaderStages[2]);
  loadShaderStage(RESOURCE_SHADER_XR_TEXT_FRAGMENT, VK_SHADER_STAGE_FRAGMENT_BIT, m_shaderStages[3]);
  // The vertex range alone: the XR fragment modules declare no push block.
  m_pipelineLayout = createLayoutWithPushRanges(kXrVertexPushBytes, 0);
}

void XrContext::createXrPipelines() {
  if (gMemoryArena.renderer->r_device == VK_NULL_HANDLE) return;
  const PipelineSettings settings = {m_pipelineLayout,
                                     {m_eyeExtent.width, m_eyeExtent.height},
                                     VK_CULL_MODE_NONE,
                                     static_cast<VkSampleCountFlagBits>(m_sampleCount),
                                     false,
                                     kBothEyesViewMask,
                                     static_cast<VkFormat>(m_colorFormat),
                                     static_cast<VkFormat>(m_depthFormat)};
  createPipelinePair(settings, m_shaderStages, m_pipelines);
}
