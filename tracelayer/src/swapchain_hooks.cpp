// Swapchains: their format and images, and which image the app released
// last, so that xrEndFrame can read the image the app submitted.
#include "hooks.h"
#include "layer_state.h"

namespace {

// The readable colour formats: 8 bits per channel, RGBA or BGRA order.
bool readableFormat(int64_t format, bool& swapRedBlue) {
  // The copy takes raw bytes, so the SRGB formats give their encoded values, not linear ones. For
  // any other format swapRedBlue is left untouched.
  switch (format) {
    case VK_FORMAT_R8G8B8A8_UNORM:
    case VK_FORMAT_R8G8B8A8_SRGB:
      swapRedBlue = false;
      return true;
    case VK_FORMAT_B8G8R8A8_UNORM:
    case VK_FORMAT_B8G8R8A8_SRGB:
      swapRedBlue = true;
      return true;
    default:
      return false;
  }
}

}  // namespace

// Vulkan cannot copy a multisampled image to a buffer, hence the single sample. swapRedBlue is
// meaningful only when this returns true.
bool swapchainReadable(const SwapchainRecord& swapchain, bool& swapRedBlue) {
  return swapchain.copyable && swapchain.sampleCount == 1 && readableFormat(swapchain.format, swapRedBlue);
}

// May call the next layer twice. An app asking only for colour use is first tried with
// transfer-source added; if that fails, its own request decides the result. An app that already
// asked for both gets a single, unchanged call.
XrResult XRAPI_CALL traceCreateSwapchain(XrSession session, const XrSwapchainCreateInfo* info, XrSwapchain* swapchain) {
  const NextFunctions next = nextFunctions();
  if (!next.createSwapchain) return XR_ERROR_HANDLE_INVALID;
  const bool colour = info && (info->usageFlags & XR_SWAPCHAIN_USAGE_COLOR_ATTACHMENT_BIT) != 0;
  XrResult result = XR_ERROR_VALIDATION_FAILURE;
  // True only if the images were made with the usage flag the layer added.
  bool asked = false;
  if (colour && (info->usageFlags & XR_SWAPCHAIN_USAGE_TRANSFER_SRC_BIT) == 0) {
    // The layer's copy needs transfer-source use of the image; a runtime
    // that refuses it gets the app's own request unchanged.
    XrSwapchainCreateInfo withCopy = *info;
    // The flag goes into a copy, so the app's const struct stays as it was and can serve for the
    // second attempt.
    withCopy.usageFlags |= XR_SWAPCHAIN_USAGE_TRANSFER_SRC_BIT;
    result = next.createSwapchain(session, &withCopy, swapchain);
    asked = XR_SUCCEEDED(result);
  }
  if (!asked) result = next.createSwapchain(session, info, swapchain);
  if (XR_FAILED(result)) return result;
  LayerState& state = layerState();
  // Taken only after the next layer has answered, so the layer's lock is not held during that
  // call.
  std::lock_guard<std::mutex> hold(state.lock);
  SwapchainRecord record{};
  record.session = session;
  record.format = info->format;
  record.width = info->width;
  record.height = info->height;
  record.arraySize = info->arraySize;
  record.sampleCount = info->sampleCount;
  // Either the layer's added flag was accepted or the app had set it itself. After a fallback both
  // are false and the swapchain is recorded as not copyable.
  record.copyable = colour && (asked || (info->usageFlags & XR_SWAPCHAIN_USAGE_TRANSFER_SRC_BIT) != 0);
  bool swap = false;
  if (colour && !record.copyable)
    noteOnce("the runtime refused transfer-source use of a colour swapchain: its eye colours stay empty");
  else if (colour && !swapchainReadable(record, swap))
    noteOnce("swapchain format " + std::to_string(info->format) + " with " + std::to_string(info->sampleCount) +
             " samples is not read (only 8-bit RGBA or BGRA with one sample): its eye colours stay empty");
  // Assignment replaces any record left under the same handle value.
  state.swapchains[*swapchain] = record;
  return result;
}

// The lock is taken twice and released in between, so the next layer's destroy runs without it.
XrResult XRAPI_CALL traceDestroySwapchain(XrSwapchain swapchain) {
  const NextFunctions next = nextFunctions();
  if (!next.destroySwapchain) return XR_ERROR_HANDLE_INVALID;
  {
    // A copy still reading one of its images finishes first.
    LayerState& state = layerState();
    std::lock_guard<std::mutex> hold(state.lock);
    const auto found = state.swapchains.find(swapchain);
    if (found != state.swapchains.end())
      if (SessionRecord* session = sessionRecord(state, found->second.session)) flushTraceRows(*session, true);
  }
  const XrResult result = next.destroySwapchain(swapchain);
  // After a failed destroy the swapchain still exists, so its record is kept.
  if (XR_SUCCEEDED(result)) {
    LayerState& state = layerState();
    std::lock_guard<std::mutex> hold(state.lock);
    state.swapchains.erase(swapchain);
  }
  return result;
}

XrResult XRAPI_CALL traceEnumerateSwapchainImages(XrSwapchain swapchain, uint32_t capacity, uint32_t* count,
                                                  XrSwapchainImageBaseHeader* images) {
  const NextFunctions next = nextFunctions();
  if (!next.enumerateSwapchainImages) return XR_ERROR_HANDLE_INVALID;
  const XrResult result = next.enumerateSwapchainImages(swapchain, capacity, count, images);
  // With capacity 0 the app only asks for the count and no image is written. The first element's
  // type speaks for the whole array, which holds one kind of structure.
  if (XR_FAILED(result) || capacity == 0 || !images || !count || images->type != XR_TYPE_SWAPCHAIN_IMAGE_VULKAN_KHR)
    return result;
  LayerState& state = layerState();
  std::lock_guard<std::mutex> hold(state.lock);
  const auto found = state.swapchains.find(swapchain);
  if (found == state.swapchains.end()) return result;
  // The elements are larger than the base header, so the pointer must be cast before it is
  // indexed.
  const auto* vulkan = reinterpret_cast<const XrSwapchainImageVulkanKHR*>(images);
  // Apps may enumerate more than once; without the clear, three images would become six and the
  // list would no longer mirror the app's.
  found->second.images.clear();
  // Kept in the runtime's order, so an index from xrAcquireSwapchainImage finds its image here.
  for (uint32_t i = 0; i < *count && i < capacity; ++i) found->second.images.push_back(vulkan[i].image);
  return result;
}

XrResult XRAPI_CALL traceAcquireSwapchainImage(XrSwapchain swapchain, const XrSwapchainImageAcquireInfo* info,
                                               uint32_t* index) {
  const NextFunctions next = nextFunctions();
  if (!next.acquireSwapchainImage) return XR_ERROR_HANDLE_INVALID;
  const XrResult result = next.acquireSwapchainImage(swapchain, info, index);
  if (XR_FAILED(result) || !index) return result;
  LayerState& state = layerState();
  std::lock_guard<std::mutex> hold(state.lock);
  const auto found = state.swapchains.find(swapchain);
  // Several images may be held at once, so the indices queue up in the order they were acquired.
  if (found != state.swapchains.end()) found->second.acquired.push_back(*index);
  return result;
}

// The call names no image: OpenXR releases the one acquired longest ago, which is the front of the
// queue. After acquiring 0 and then 1, the first release sets lastReleased to 0 and leaves 1
// waiting.
XrResult XRAPI_CALL traceReleaseSwapchainImage(XrSwapchain swapchain, const XrSwapchainImageReleaseInfo* info) {
  const NextFunctions next = nextFunctions();
  if (!next.releaseSwapchainImage) return XR_ERROR_HANDLE_INVALID;
  const XrResult result = next.releaseSwapchainImage(swapchain, info);
  if (XR_FAILED(result)) return result;
  LayerState& state = layerState();
  std::lock_guard<std::mutex> hold(state.lock);
  const auto found = state.swapchains.find(swapchain);
  if (found == state.swapchains.end() || found->second.acquired.empty()) return result;
  found->second.lastReleased = found->second.acquired.front();
  found->second.acquired.pop_front();
  return result;
}
