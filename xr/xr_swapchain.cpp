// The eye size, the colour swapchain that holds both eyes as two array
// layers, its image views, and the shared two-layer depth image.
#include "app/console_out.h"
#include "core/arena_array.h"
#include "core/memory_arena.h"
#include "render/fatal_box.h"
#include "render/image_barrier.h"
#include "render/image_targets.h"
#include "render/one_time_commands.h"
#include "render/renderer.h"
#include "render/vulkan_check.h"
#include "xr/xr_context.h"
#include "xr/xr_result_report.h"
#include "xr/xr_two_call.h"

namespace {

// Builds what both eyes are rendered into: a two-layer colour swapchain and a matching two-layer
// depth image, with views that cover both layers. Size and sample count come from the left eye's
// recommendation and feed swapchain and depth image alike, so the attachments agree. The OpenXR
// lists are fetched through enumerateTwoCall into arena arrays that are released at the end of
// createXrSwapchain. The session must exist before that method runs, and so must the renderer's
// device for the views and the depth image; with a null device only the OpenXR half is done.
constexpr VkFormat kColorFormat = VK_FORMAT_R8G8B8A8_SRGB;
constexpr VkFormat kDepthFormat = VK_FORMAT_D32_SFLOAT;

// Never fewer records than the two eyes read, so a runtime that reports
// fewer views leaves zero-filled ones instead of memory past the array.
ArenaArray<XrViewConfigurationView> enumerateViews(XrInstance instance, XrSystemId system) {
  // OpenXR wants the type field of each record set before the call that fills it; the helper does
  // that from the type passed here.
  return enumerateTwoCall<XrViewConfigurationView>(
             [&](uint32_t capacity, uint32_t* count, XrViewConfigurationView* records) {
               return xrEnumerateViewConfigurationViews(instance, system, kXrViewConfiguration, capacity, count,
                                                        records);
             },
             {"\nFailed to get OXR view configuration views count. ", "\nFailed to get OXR view configuration views. "},
             XR_TYPE_VIEW_CONFIGURATION_VIEW, kEyeCount)
      .records;
}

void reportViews(ArenaArray<XrViewConfigurationView>& views) {
  for (uint32_t j = 0; j < views.size(); ++j) {
    const XrViewConfigurationView& view = *views.at(j);
    ConsoleOut out;
    out.open();
    out.writeText("\nConfig Views ")
        .writeNumber(static_cast<double>(j))
        .writeText("\nResolution,   rec/max: ")
        .writeNumber(static_cast<double>(view.recommendedImageRectWidth))
        .writeText("x")
        .writeNumber(static_cast<double>(view.recommendedImageRectHeight))
        .writeText(" / ")
        .writeNumber(static_cast<double>(view.maxImageRectWidth))
        .writeText("x")
        .writeNumber(static_cast<double>(view.maxImageRectHeight))
        .writeText("\nSample Count, rec/max: ")
        .writeNumber(static_cast<double>(view.recommendedSwapchainSampleCount))
        .writeText("/")
        .writeNumber(static_cast<double>(view.maxSwapchainSampleCount));
  }
}

// The list is asked for but not consulted: the colour format is fixed.
ArenaArray<int64_t> enumerateFormats(XrSession session) {
  // Plain integers have no type member, so the helper's type loop is compiled out, and with no
  // minimum an empty list is acceptable.
  return enumerateTwoCall<int64_t>(
             [&](uint32_t capacity, uint32_t* count, int64_t* records) {
               return xrEnumerateSwapchainFormats(session, capacity, count, records);
             },
             {"\nFailed to get OXR swapchain format cap ", "\nFailed to get OXR swapchain formats "})
      .records;
}

// The depth image is cleared at the start of every frame's pass, so it is
// moved once into the layout the pass uses and stays there.
void moveDepthToAttachmentLayout(VkImage depth) {
  const VkCommandBuffer commands = beginOneTimeCommands();
  if (commands == VK_NULL_HANDLE) return;
  // Starting from UNDEFINED lets the driver drop the old contents, which is fine because nothing
  // has been drawn yet. There is no earlier work to wait for, hence no source access and the top
  // of the pipe. Depth can be tested and written in the early or the late fragment stage, so both
  // have to wait for the transition.
  const ImageTransition toAttachment = {
      VK_IMAGE_LAYOUT_UNDEFINED,
      VK_IMAGE_LAYOUT_DEPTH_STENCIL_ATTACHMENT_OPTIMAL,
      0,
      VK_ACCESS_DEPTH_STENCIL_ATTACHMENT_READ_BIT | VK_ACCESS_DEPTH_STENCIL_ATTACHMENT_WRITE_BIT,
      VK_PIPELINE_STAGE_TOP_OF_PIPE_BIT,
      VK_PIPELINE_STAGE_EARLY_FRAGMENT_TESTS_BIT | VK_PIPELINE_STAGE_LATE_FRAGMENT_TESTS_BIT};
  // The barrier spans both eyes' layers; a layer left out would still be in the undefined layout
  // when the pass uses it.
  recordImageBarrier(commands, depth, VK_IMAGE_ASPECT_DEPTH_BIT, kEyeCount, toAttachment);
  runOneTimeCommands(commands);
}

}  // namespace

void XrContext::createXrSwapchain() {
  ArenaArray<XrViewConfigurationView> views = enumerateViews(m_instance, m_systemId);
  // Both references are valid even for a short list, because enumerateViews keeps at least
  // kEyeCount records. They point into views, so they must not be used once it is released.
  const XrViewConfigurationView& left = *views.at(0);
  const XrViewConfigurationView& right = *views.at(1);
  // Layers of one swapchain share one size, so the left eye decides. If the left recommends a
  // width of 1800 and the right 1700, both layers become 1800 wide and the message below is
  // printed.
  m_eyeExtent = {left.recommendedImageRectWidth, left.recommendedImageRectHeight};
  m_sampleCount = left.recommendedSwapchainSampleCount;
  reportViews(views);

  ArenaArray<int64_t> formats = enumerateFormats(m_session);
  m_colorFormat = kColorFormat;
  m_depthFormat = kDepthFormat;

  // This only informs: the recommended count is still used for the swapchain and the depth image.
  if (left.recommendedSwapchainSampleCount != 1) consoleMessage("\nOpenXR recommended sample count is not 1");
  if (left.recommendedImageRectWidth != right.recommendedImageRectWidth) {
    consoleMessage("\nOpenXR recommends different res for eyes");
  }

  XrSwapchainCreateInfo info{};
  info.type = XR_TYPE_SWAPCHAIN_CREATE_INFO;
  info.usageFlags = XR_SWAPCHAIN_USAGE_COLOR_ATTACHMENT_BIT | XR_SWAPCHAIN_USAGE_SAMPLED_BIT;
  info.format = m_colorFormat;
  info.sampleCount = m_sampleCount;
  info.width = m_eyeExtent.width;
  info.height = m_eyeExtent.height;
  info.faceCount = 1;
  // One image holds an eye per layer, so the width and height above are those of a single eye, not
  // of two side by side.
  info.arraySize = kEyeCount;
  info.mipCount = 1;
  if (!xrSucceeded(xrCreateSwapchain(m_session, &info, &m_swapchain), "\nFailed to create OXR color swapchain ")) {
    // The output of a failed create cannot be relied on, so the null handle is what the
    // enumeration below and destroy() are given.
    m_swapchain = XR_NULL_HANDLE;
  }

  ArenaArray<XrSwapchainImageVulkanKHR> images =
      enumerateTwoCall<XrSwapchainImageVulkanKHR>(
          [&](uint32_t capacity, uint32_t* count, XrSwapchainImageVulkanKHR* records) {
            // OpenXR takes the images of every graphics API through a common base header; the type
            // set in each record tells the runtime that these are the Vulkan ones.
            return xrEnumerateSwapchainImages(m_swapchain, capacity, count,
                                              reinterpret_cast<XrSwapchainImageBaseHeader*>(records));
          },
          {"\nFailed to enum OXR color img ", "\nFailed to get OXR swapchain color img "},
          XR_TYPE_SWAPCHAIN_IMAGE_VULKAN_KHR)
          .records;
  m_swapchainImageCount = images.size();
  // Every image needs a slot of its own; a swapchain the slots cannot hold
  // is left unused, and the frames end without a layer.
  if (m_swapchainImageCount > kXrImageSlots) {
    ConsoleOut out;
    out.open();
    out.writeText("\nOpenXR swapchain has ")
        .writeNumber(static_cast<double>(m_swapchainImageCount))
        .writeText(" images, more than the ")
        .writeNumber(static_cast<double>(kXrImageSlots))
        .writeText(" this program can use; not rendering");
    // A zero count makes both loops over the images run no times, so no slot is written and no
    // colour view is made.
    m_swapchainImageCount = 0;
  }
  // Only the handles are copied. The images belong to the swapchain and end with it, so they are
  // not to be destroyed separately.
  for (uint32_t i = 0; i < m_swapchainImageCount; ++i) m_swapchainImages[i].image = images.at(i)->image;

  const VkDevice device = gMemoryArena.renderer->r_device;
  if (device != VK_NULL_HANDLE) {
    // Attachments of one pass must agree in sample count and cover its area and layers, so the
    // shape repeats the swapchain's values. Transient usage says the depth is needed only within a
    // pass, which lets tile-based GPUs avoid backing it with real memory.
    const ImageShape depth = {static_cast<VkFormat>(m_depthFormat),
                              {m_eyeExtent.width, m_eyeExtent.height},
                              kEyeCount,
                              static_cast<VkSampleCountFlagBits>(m_sampleCount),
                              VK_IMAGE_USAGE_DEPTH_STENCIL_ATTACHMENT_BIT | VK_IMAGE_USAGE_TRANSIENT_ATTACHMENT_BIT};
    // An image without pixels is invalid usage, not a failure the driver
    // reports: a runtime that recommends no eye size gets the box directly.
    const bool hasPixels = m_eyeExtent.width != 0 && m_eyeExtent.height != 0;
    if (hasPixels) {
      createImageTarget(m_depth, depth, "vkCreateImage OpenXR m_depth");
    } else {
      m_depth.image = VK_NULL_HANDLE;
      fatalBox("vkCreateImage OpenXR m_depth");
    }

    for (uint32_t i = 0; i < m_swapchainImageCount; ++i) {
      // One view spans both layers of an image. A failure is printed with the image's index and
      // the loop goes on to the rest.
      if (createTargetView(m_swapchainImages[i].image, static_cast<VkFormat>(m_colorFormat), VK_IMAGE_ASPECT_COLOR_BIT,
                           kEyeCount, &m_swapchainImages[i].view) != VK_SUCCESS) {
        ConsoleOut out;
        out.open();
        out.writeText("\nFailed to create color img view for ").writeNumber(static_cast<double>(i));
      }
    }
    // Bound memory is the sign that the depth image was really made; without it there is nothing
    // to view or to transition.
    if (m_depth.memory != VK_NULL_HANDLE) {
      succeededOrBox(createTargetView(m_depth.image, static_cast<VkFormat>(m_depthFormat), VK_IMAGE_ASPECT_DEPTH_BIT,
                                      kEyeCount, &m_depth.view),
                     "vkCreateImageView r_depthBufferMS");
      moveDepthToAttachmentLayout(m_depth.image);
    }
  }

  // The arrays go in the reverse of the order they were created. The image handles already sit in
  // m_swapchainImages by now.
  images.release();
  formats.release();
  views.release();
}
