#include "xr/eye_pass.h"

#include "core/memory_arena.h"
#include "core/trig.h"
#include "render/image_barrier.h"
#include "render/push_constant_layout.h"
#include "render/renderer.h"
#include "render/vulkan_check.h"

namespace {

constexpr VkClearColorValue kClearColor = {{0.1f, 0.1f, 0.1f, 1.0f}};
constexpr float kClearDepth = 0.0f;  // reversed depth: nearer is larger

// The previous frame's pass may still be writing the shared depth image;
// this frame's clear waits for it.
void orderDepthAfterLastFrame(VkCommandBuffer commands, VkImage depth) {
  constexpr VkPipelineStageFlags kDepthStages =
      VK_PIPELINE_STAGE_EARLY_FRAGMENT_TESTS_BIT | VK_PIPELINE_STAGE_LATE_FRAGMENT_TESTS_BIT;
  constexpr ImageTransition kAfterLastFrame = {
      VK_IMAGE_LAYOUT_DEPTH_STENCIL_ATTACHMENT_OPTIMAL,
      VK_IMAGE_LAYOUT_DEPTH_STENCIL_ATTACHMENT_OPTIMAL,
      VK_ACCESS_DEPTH_STENCIL_ATTACHMENT_WRITE_BIT,
      VK_ACCESS_DEPTH_STENCIL_ATTACHMENT_READ_BIT | VK_ACCESS_DEPTH_STENCIL_ATTACHMENT_WRITE_BIT,
      kDepthStages,
      kDepthStages};
  recordImageBarrier(commands, depth, VK_IMAGE_ASPECT_DEPTH_BIT, kEyeCount, kAfterLastFrame);
}

// How far the near plane can cut into the view: the farthest point of the
// frustum at the near distance; the whole cube for a half-angle of 80
// degrees or more.
float nearPlaneReach(const XrFovf& fov) {
  constexpr float kSteepest = 1.39f;
  const float angles[4] = {fov.angleLeft, fov.angleRight, fov.angleUp, fov.angleDown};
  float tangents[4];
  for (uint32_t i = 0; i < 4; ++i) {
    if (absF(angles[i]) >= kSteepest) return kEnclosingEdge;
    tangents[i] = absF(static_cast<float>(tanApprox(angles[i])));
  }
  const float across = tangents[0] > tangents[1] ? tangents[0] : tangents[1];
  const float upDown = tangents[2] > tangents[3] ? tangents[2] : tangents[3];
  return kNearDistance * (1.0f + across + upDown);
}

}  // namespace

Mat4 eyeMatrix(const XrView& view) {
  const XrFovf& fov = view.fov;
  const XrQuaternionf& q = view.pose.orientation;
  const XrVector3f& p = view.pose.position;
  return mat4Mul(mat4Mul(projectionFromFov(fov.angleLeft, fov.angleRight, fov.angleUp, fov.angleDown),
                         viewFromPose({q.x, q.y, q.z, q.w}, {p.x, p.y, p.z})),
                 sceneToXr());
}

// The enclosing cube covers every pixel of an eye inside it, behind all else
// the frame draws (markers and grid lie inside it), in one flat colour: a
// clear to that colour gives the same picture at the cost of a clear, where
// drawing it is nearly all of a CPU driver's rasterising. Only while each
// eye is inside the cube by more than the near plane can cut away, and
// each marker inside it (one beyond it would be hidden by it).
EyePassDraw eyePassDraw(const MotionTest& test, uint32_t indexCount, const XrView* views, const FrameHands& hands) {
  EyePassDraw draw = {kClearColor, indexCount, indexCount, 0, 0};
  const uint32_t cubeEnd = test.cubeFirstIndex + test.cubeIndexCount;
  if (test.cubeIndexCount == 0 || cubeEnd > indexCount) return draw;
  constexpr float kMarkerRoom = kEnclosingEdge / 2 - kMarkerRadius;
  for (uint32_t hand = 0; hand < kHandCount; ++hand) {
    const Vec3& p = hands.position[hand];
    if (hands.located[hand] && !(absF(p.x) < kMarkerRoom && absF(p.y) < kMarkerRoom && absF(p.z) < kMarkerRoom))
      return draw;
  }
  for (uint32_t i = 0; i < kEyeCount; ++i) {
    const XrView& view = views[i];
    const float room = kEnclosingEdge / 2 - nearPlaneReach(view.fov);
    const XrVector3f& p = view.pose.position;
    if (!(absF(p.x) < room && absF(p.y) < room && absF(p.z) < room)) return draw;
  }
  const Vec3& c = test.cubeColor;
  draw.clear = {{c.x, c.y, c.z, 1.0f}};
  draw.firstCount = test.cubeFirstIndex;
  draw.secondFirst = cubeEnd;
  draw.secondCount = indexCount - cubeEnd;
  return draw;
}

// Both eyes in one multiview pass.
void recordEyePass(const XrContext& xr, uint32_t slot, const EyePassDraw& draw, const Mat4 (&eyes)[kEyeCount]) {
  const VkDevice device = gMemoryArena.renderer->r_device;
  const VkCommandBuffer commands = xr.m_commandBuffers[slot];
  if (commands == VK_NULL_HANDLE) return;
  vkResetCommandPool(device, xr.m_commandPools[slot], 0);
  VkCommandBufferBeginInfo begin{};
  begin.sType = VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO;
  begin.flags = VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT;
  succeededOrBox(vkBeginCommandBuffer(commands, &begin), "vkBeginCommandBuffer");

  orderDepthAfterLastFrame(commands, xr.m_depth.image);

  VkRenderingAttachmentInfo color{};
  color.sType = VK_STRUCTURE_TYPE_RENDERING_ATTACHMENT_INFO;
  color.imageView = xr.m_swapchainImages[slot].view;
  color.imageLayout = VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL;
  color.loadOp = VK_ATTACHMENT_LOAD_OP_CLEAR;
  color.storeOp = VK_ATTACHMENT_STORE_OP_STORE;
  color.clearValue.color = draw.clear;
  VkRenderingAttachmentInfo depth{};
  depth.sType = VK_STRUCTURE_TYPE_RENDERING_ATTACHMENT_INFO;
  depth.imageView = xr.m_depth.view;
  depth.imageLayout = VK_IMAGE_LAYOUT_DEPTH_STENCIL_ATTACHMENT_OPTIMAL;
  depth.loadOp = VK_ATTACHMENT_LOAD_OP_CLEAR;
  depth.storeOp = VK_ATTACHMENT_STORE_OP_DONT_CARE;
  depth.clearValue.depthStencil = {kClearDepth, 0};
  const VkExtent2D extent = {xr.m_eyeExtent.width, xr.m_eyeExtent.height};
  VkRenderingInfo rendering{};
  rendering.sType = VK_STRUCTURE_TYPE_RENDERING_INFO;
  rendering.renderArea = {{0, 0}, extent};
  rendering.layerCount = kEyeCount;
  rendering.viewMask = kBothEyesViewMask;
  rendering.colorAttachmentCount = 1;
  rendering.pColorAttachments = &color;
  rendering.pDepthAttachment = &depth;
  vkCmdBeginRendering(commands, &rendering);

  // Without the pipeline or the buffer the pass still clears both eyes.
  const VkBuffer buffer = xr.m_geometryBuffers[slot].buffer;
  if (xr.m_pipelines[0] != VK_NULL_HANDLE && buffer != VK_NULL_HANDLE) {
    vkCmdBindPipeline(commands, VK_PIPELINE_BIND_POINT_GRAPHICS, xr.m_pipelines[0]);
    const VkViewport viewport = {0.0f, 0.0f, static_cast<float>(extent.width), static_cast<float>(extent.height),
                                 0.0f, 1.0f};
    vkCmdSetViewport(commands, 0, 1, &viewport);
    const VkRect2D scissor = {{0, 0}, extent};
    vkCmdSetScissor(commands, 0, 1, &scissor);
    const VkDeviceSize vertexOffset = VkDeviceSize{draw.uploadedIndices} * sizeof(uint32_t);
    vkCmdBindVertexBuffers(commands, 0, 1, &buffer, &vertexOffset);
    vkCmdBindIndexBuffer(commands, buffer, 0, VK_INDEX_TYPE_UINT32);
    // The vertex shader picks eye i's matrix by view index.
    static_assert(sizeof(eyes) == XR_VERTEX_PUSH_BYTES);
    vkCmdPushConstants(commands, xr.m_pipelineLayout, VK_SHADER_STAGE_VERTEX_BIT, 0, XR_VERTEX_PUSH_BYTES, eyes);
    if (draw.firstCount > 0 || draw.secondCount == 0) vkCmdDrawIndexed(commands, draw.firstCount, 1, 0, 0, 0);
    if (draw.secondCount > 0) vkCmdDrawIndexed(commands, draw.secondCount, 1, draw.secondFirst, 0, 0);
  }

  vkCmdEndRendering(commands);
  succeededOrBox(vkEndCommandBuffer(commands), "vkEndCommandBuffer");
}
