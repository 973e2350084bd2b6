/*
 * Creates, destroys and rebuilds the window's swapchain with its image views and multisampled
 * targets, all kept in the shared Renderer. createDesktopSurface makes the surface and goes on to
 * createSwapchain, which reads the surface's capabilities, settles format and extent, makes the
 * swapchain and then the targets in the same size. A size change goes through rebuildSwapchain,
 * which keeps the surface and runs destroySwapchain and createSwapchain again. Failures show a
 * box, and the destroy calls accept the null handles they leave.
 */
#include "render/desktop_swapchain.h"

#include "core/arena_array.h"
#include "core/memory_arena.h"
#include "render/desktop_surface.h"
#include "render/fatal_box.h"
#include "render/image_targets.h"
#include "render/renderer.h"
#include "render/swapchain_rules.h"
#include "render/vulkan_check.h"

namespace {

constexpr uint32_t kExpectedImageCount = 2;
constexpr VkFormat kDesktopColorFormat = VK_FORMAT_B8G8R8A8_SRGB;
constexpr VkFormat kDesktopDepthFormat = VK_FORMAT_D16_UNORM;
constexpr VkSampleCountFlagBits kDesktopSamples = VK_SAMPLE_COUNT_4_BIT;

// Box texts of one target: imageFailure also serves for an undefined format, viewFailure for the
// view alone.
struct TargetTexts {
  const char* imageFailure;
  const char* viewFailure;
};

// Vulkan's two-call enumeration: the count, then that many records into a
// zero-filled array of the short arena (its size is what the second call
// returned); each failed call shows its box. The caller releases the array.
template <typename T, typename Query>
ArenaArray<T> enumerateOrBox(Query query, const char* countFailure, const char* listFailure) {
  uint32_t count = 0;
  succeededOrBox(query(&count, nullptr), countFailure);
  ArenaArray<T> list = ArenaArray<T>::create(count);
  // Entries that a failed second call leaves unwritten then read as zero; for images that is
  // VK_NULL_HANDLE, which retrieveSwapchainImages skips.
  list.clear();
  succeededOrBox(query(&count, list.data()), listFailure);
  list.count = count;
  return list;
}

// Looks for the one accepted pair of format and colour space. Without it r_colorFormat keeps its
// earlier value, and createMultisampledTarget turns away VK_FORMAT_UNDEFINED.
void pickColorFormat(Renderer& r) {
  ArenaArray<VkSurfaceFormatKHR> formats = enumerateOrBox<VkSurfaceFormatKHR>(
      [&](uint32_t* count, VkSurfaceFormatKHR* list) {
        return vkGetPhysicalDeviceSurfaceFormatsKHR(r.r_physicalDevice, r.r_surface, count, list);
      },
      "Cannot get surface formats.", "Cannot get surface formats.");
  for (uint32_t i = 0; i < formats.size(); ++i) {
    const VkSurfaceFormatKHR& format = *formats.at(i);
    if (format.format == kDesktopColorFormat && format.colorSpace == VK_COLOR_SPACE_SRGB_NONLINEAR_KHR) {
      r.r_colorFormat = kDesktopColorFormat;
    }
  }
  formats.release();
}

// Read for completeness; the present mode is always FIFO relaxed.
void readPresentModes(Renderer& r) {
  ArenaArray<VkPresentModeKHR> modes = enumerateOrBox<VkPresentModeKHR>(
      [&](uint32_t* count, VkPresentModeKHR* list) {
        return vkGetPhysicalDeviceSurfacePresentModesKHR(r.r_physicalDevice, r.r_surface, count, list);
      },
      "Cannot get presentation mode count.", "Cannot get presentation modes.");
  modes.release();
}

void retrieveSwapchainImages(Renderer& r) {
  ArenaArray<VkImage> images = enumerateOrBox<VkImage>(
      [&](uint32_t* count, VkImage* list) { return vkGetSwapchainImagesKHR(r.r_device, r.r_swapchain, count, list); },
      "Cannot retrieve swapchain image count", "Cannot retrieve swapchain image count");
  // Another count shows the box but goes on: of 3 images the first two are stored, and with 1 the
  // second record is left as it was.
  if (images.size() != kExpectedImageCount) fatalBox("swapchainImageCount is not 2");
  for (uint32_t i = 0; i < kExpectedImageCount && i < images.size(); ++i) r.r_swapchainImages[i].image = *images.at(i);
  images.release();

  const char* viewFailures[kExpectedImageCount] = {"Cannot create imageview 1", "Cannot create imageview 2"};
  for (uint32_t i = 0; i < kExpectedImageCount; ++i) {
    if (r.r_swapchainImages[i].image == VK_NULL_HANDLE) continue;
    succeededOrBox(createTargetView(r.r_swapchainImages[i].image, r.r_colorFormat, VK_IMAGE_ASPECT_COLOR_BIT, 1,
                                    &r.r_swapchainImages[i].view),
                   viewFailures[i]);
  }
}

void createMultisampledTarget(Renderer& r, ImageTarget& target, VkFormat format, VkImageUsageFlags usage,
                              VkImageAspectFlags aspect, const TargetTexts& texts) {
  // An undefined format cannot make an image.
  if (format == VK_FORMAT_UNDEFINED) {
    fatalBox(texts.imageFailure);
    return;
  }
  // Transient usage may be combined only with attachment usages, so this target cannot be sampled
  // or copied.
  const ImageShape shape = {format, r.r_swapchainExtent, 1, static_cast<VkSampleCountFlagBits>(r.r_sampleCount),
                            usage | VK_IMAGE_USAGE_TRANSIENT_ATTACHMENT_BIT};
  // A view needs an image with bound memory, so none is made after a failure.
  if (!createImageTarget(target, shape, texts.imageFailure)) return;
  succeededOrBox(createTargetView(target.image, format, aspect, 1, &target.view), texts.viewFailure);
}

}  // namespace

void createDesktopSurface() {
  Renderer& r = *gMemoryArena.renderer;
  if (!createdOrBox(createWindowSurface(r.r_instance, *gMemoryArena.window, &r.r_surface), r.r_surface,
                    "Cannot create surface.")) {
    return;
  }
  // Starts as false, so a failed query ends in the box as well. The box does not stop
  // createSwapchain from running.
  VkBool32 supported = VK_FALSE;
  vkGetPhysicalDeviceSurfaceSupportKHR(r.r_physicalDevice, r.r_queueFamily, r.r_surface, &supported);
  if (supported != VK_TRUE) fatalBox("Surface not supported.");
  createSwapchain();
}

void createSwapchain() {
  Renderer& r = *gMemoryArena.renderer;
  r.r_depthFormat = kDesktopDepthFormat;
  r.r_sampleCount = kDesktopSamples;

  VkSurfaceCapabilitiesKHR capabilities{};
  // Nothing below can be chosen without the capabilities.
  if (!succeededOrBox(vkGetPhysicalDeviceSurfaceCapabilitiesKHR(r.r_physicalDevice, r.r_surface, &capabilities),
                      "Cannot get surface capabilities.")) {
    return;
  }
  pickColorFormat(r);
  r.r_swapchainExtent = chooseSwapchainExtent(capabilities);
  readPresentModes(r);

  // oldSwapchain stays null from the zero initialisation, so an earlier swapchain of this surface
  // must be destroyed first, as rebuildSwapchain does.
  VkSwapchainCreateInfoKHR info{};
  info.sType = VK_STRUCTURE_TYPE_SWAPCHAIN_CREATE_INFO_KHR;
  info.surface = r.r_surface;
  // The surface's minimum is requested; the driver may make more, and retrieveSwapchainImages
  // checks for exactly two.
  info.minImageCount = capabilities.minImageCount;
  info.imageFormat = r.r_colorFormat;
  info.imageColorSpace = VK_COLOR_SPACE_SRGB_NONLINEAR_KHR;
  info.imageExtent = r.r_swapchainExtent;
  info.imageArrayLayers = 1;
  info.imageUsage = chooseSwapchainUsage(capabilities);
  info.imageSharingMode = VK_SHARING_MODE_EXCLUSIVE;
  info.preTransform = choosePreTransform(capabilities);
  info.compositeAlpha = chooseCompositeAlpha(capabilities);
  // FIFO relaxed waits for the vertical blank but shows a late image at once, which can tear.
  info.presentMode = VK_PRESENT_MODE_FIFO_RELAXED_KHR;
  info.clipped = VK_TRUE;
  if (createdOrBox(vkCreateSwapchainKHR(r.r_device, &info, nullptr, &r.r_swapchain), r.r_swapchain,
                   "Cannot create swapchain")) {
    retrieveSwapchainImages(r);
  }

  // The targets need only the device, format and extent, so they are made even when the swapchain
  // failed.
  createMultisampledTarget(r, r.r_colorBufferMS, r.r_colorFormat, VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT,
                           VK_IMAGE_ASPECT_COLOR_BIT, {"vkCreateImage r_colorBufferMS", "vkCreateImageView r_colorBufferMS"});
  createMultisampledTarget(r, r.r_depthBufferMS, r.r_depthFormat, VK_IMAGE_USAGE_DEPTH_STENCIL_ATTACHMENT_BIT,
                           VK_IMAGE_ASPECT_DEPTH_BIT, {"vkCreateImage r_depthBufferMS", "vkCreateImageView r_depthBufferMS"});
}

void destroySwapchain() {
  Renderer& r = *gMemoryArena.renderer;
  destroyImageTarget(r.r_device, r.r_depthBufferMS);
  destroyImageTarget(r.r_device, r.r_colorBufferMS);
  // The images themselves belong to the swapchain and go with it; only the views are destroyed
  // singly, before it.
  for (SwapchainImage& image : r.r_swapchainImages) {
    vkDestroyImageView(r.r_device, image.view, nullptr);
    image = {};
  }
  vkDestroySwapchainKHR(r.r_device, r.r_swapchain, nullptr);
  r.r_swapchain = VK_NULL_HANDLE;
}

void rebuildSwapchain() {
  const Renderer& r = *gMemoryArena.renderer;
  if (r.r_device == VK_NULL_HANDLE || r.r_surface == VK_NULL_HANDLE) return;
  // Work still in flight may use the old views and targets, which must not be destroyed before the
  // GPU has finished.
  vkDeviceWaitIdle(r.r_device);
  destroySwapchain();
  createSwapchain();
}
