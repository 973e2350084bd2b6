// Swapchains: VkImages made on the app's device, and the acquire, wait,
// release order of their images.
#include "api.h"
#include "internal.h"
#include "util.h"
#include "vk_util.h"

#include <algorithm>

namespace simxr {

namespace {

// Checked in xrCreateSwapchain before the device is asked, so 65 layers fail validation even where
// the device could hold them.
constexpr uint32_t kMaxArraySize = 64;
// A create flag outside this set fails validation. Being listed does not mean being supported:
// xrCreateSwapchain refuses protected content in a separate check with
// XR_ERROR_FEATURE_UNSUPPORTED.
constexpr XrSwapchainCreateFlags kKnownCreateFlags =
    XR_SWAPCHAIN_CREATE_PROTECTED_CONTENT_BIT | XR_SWAPCHAIN_CREATE_STATIC_IMAGE_BIT;

// Resolves the handle and then its owning session, and refuses once loss of that session is
// pending. The acquire, wait and release calls start here; destroying a swapchain and listing its
// images do not, so those two still work while loss is pending. Use sc and s only after success,
// since a failure can leave either one null.
XrResult lookupSwapchain(XrSwapchain handle, Swapchain*& sc, Session*& s) {
  sc = find<Swapchain>(idOf(handle));
  SIMXR_REQUIRE(sc != nullptr, XR_ERROR_HANDLE_INVALID);
  s = sessionOf(sc->session);
  SIMXR_REQUIRE(s != nullptr, XR_ERROR_HANDLE_INVALID);
  SIMXR_REQUIRE(!s->lossPending, XR_ERROR_SESSION_LOST);
  return XR_SUCCESS;
}

// Translates the app's usage bits and adds two it may not have asked for: transfer source, so an
// image can be copied from, and the attachment usage that matches the format. A colour swapchain
// asking only for SAMPLED gets TRANSFER_SRC, COLOR_ATTACHMENT and SAMPLED. The mutable-format bit
// is no Vulkan usage; createImage turns it into a create flag.
VkImageUsageFlags vulkanUsage(XrSwapchainUsageFlags usage, bool depth) {
  VkImageUsageFlags out = VK_IMAGE_USAGE_TRANSFER_SRC_BIT;
  // The layout promised on acquire needs the attachment usage.
  out |= depth ? VK_IMAGE_USAGE_DEPTH_STENCIL_ATTACHMENT_BIT : VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT;
  if (usage & XR_SWAPCHAIN_USAGE_UNORDERED_ACCESS_BIT) out |= VK_IMAGE_USAGE_STORAGE_BIT;
  if (usage & XR_SWAPCHAIN_USAGE_TRANSFER_DST_BIT) out |= VK_IMAGE_USAGE_TRANSFER_DST_BIT;
  if (usage & XR_SWAPCHAIN_USAGE_SAMPLED_BIT) out |= VK_IMAGE_USAGE_SAMPLED_BIT;
  if (usage & XR_SWAPCHAIN_USAGE_INPUT_ATTACHMENT_BIT_KHR) out |= VK_IMAGE_USAGE_INPUT_ATTACHMENT_BIT;
  return out;
}

// Creates one image, then allocates and binds its memory, writing each handle into out as soon as
// it exists. A failure part way leaves the earlier handles in out, so the caller has to dispose of
// the record that owns them.
VkResult createImage(const Session& s, const Swapchain& sc, VkImageUsageFlags usage, SwapchainImage& out) {
  const VkDevice device = s.binding.device;
  VkImageCreateInfo info{};
  info.sType = VK_STRUCTURE_TYPE_IMAGE_CREATE_INFO;
  if (sc.info.usageFlags & XR_SWAPCHAIN_USAGE_MUTABLE_FORMAT_BIT) info.flags |= VK_IMAGE_CREATE_MUTABLE_FORMAT_BIT;
  info.imageType = VK_IMAGE_TYPE_2D;
  info.format = sc.format;
  info.extent = {sc.info.width, sc.info.height, 1};
  info.mipLevels = sc.info.mipCount;
  info.arrayLayers = sc.info.arraySize;
  // The cast holds because each Vulkan sample-count bit equals its count, and xrCreateSwapchain
  // has let only powers of two through.
  info.samples = static_cast<VkSampleCountFlagBits>(sc.info.sampleCount);
  info.tiling = VK_IMAGE_TILING_OPTIMAL;
  info.usage = usage;
  info.sharingMode = VK_SHARING_MODE_EXCLUSIVE;
  // The image has no usable layout yet; ensureLaidOut moves it to its attachment layout when it is
  // first acquired.
  info.initialLayout = VK_IMAGE_LAYOUT_UNDEFINED;
  if (const VkResult r = vkCreateImage(device, &info, nullptr, &out.image); r != VK_SUCCESS) return r;
  VkMemoryRequirements req;
  vkGetImageMemoryRequirements(device, out.image, &req);
  const std::optional<uint32_t> type =
      findMemoryType(s.binding.physicalDevice, req.memoryTypeBits, VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT);
  VkMemoryAllocateInfo alloc{};
  alloc.sType = VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO;
  alloc.allocationSize = req.size;
  alloc.memoryTypeIndex = type.value_or(0);
  // Returning here keeps the fallback index 0 from reaching vkAllocateMemory. imageFailure reports
  // this code to the app as XR_ERROR_RUNTIME_FAILURE.
  if (!type) return VK_ERROR_FEATURE_NOT_PRESENT;
  if (const VkResult r = vkAllocateMemory(device, &alloc, nullptr, &out.memory); r != VK_SUCCESS) return r;
  return vkBindImageMemory(device, out.image, out.memory, 0);
}

XrResult imageFailure(VkResult r) {
  return r == VK_ERROR_OUT_OF_HOST_MEMORY || r == VK_ERROR_OUT_OF_DEVICE_MEMORY ? XR_ERROR_OUT_OF_MEMORY
                                                                                : XR_ERROR_RUNTIME_FAILURE;
}

// Deliberate misbehaviour from the scenario: the index one past the last
// image. The image really taken is the chosen one; it is released as usual.
uint32_t reportedIndex(Session& s, const Swapchain& sc, uint32_t chosen) {
  Instance* inst = instanceOf(s);
  if (!inst) return chosen;
  for (ImageIndexFault& f : inst->scenario.imageIndexFaults) {
    // A fault set for frame 5 is passed over while framesWaited is below 5 and fires at the first
    // acquire after that. Marking it spent limits it to one acquire, and returning at once means
    // that two due faults take two acquires.
    if (f.spent || s.framesWaited < f.frame) continue;
    f.spent = true;
    return static_cast<uint32_t>(sc.images.size());
  }
  return chosen;
}

}  // namespace

// Moves an image out of the undefined layout the first time it is needed and remembers that in
// laidOut. The transition discards the contents, so repeating it would wipe what the app has
// drawn. The index must lie within sc.images. The call blocks until the queue has done the work.
bool ensureLaidOut(Session& s, Swapchain& sc, uint32_t index) {
  SwapchainImage& img = sc.images[index];
  if (img.laidOut) return true;
  VkImageMemoryBarrier barrier{};
  barrier.sType = VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER;
  barrier.srcAccessMask = 0;
  barrier.oldLayout = VK_IMAGE_LAYOUT_UNDEFINED;
  barrier.srcQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
  barrier.dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
  barrier.image = img.image;
  VkPipelineStageFlags dstStage;
  if (sc.depth) {
    barrier.dstAccessMask = VK_ACCESS_DEPTH_STENCIL_ATTACHMENT_READ_BIT | VK_ACCESS_DEPTH_STENCIL_ATTACHMENT_WRITE_BIT;
    barrier.newLayout = VK_IMAGE_LAYOUT_DEPTH_STENCIL_ATTACHMENT_OPTIMAL;
    barrier.subresourceRange.aspectMask = VK_IMAGE_ASPECT_DEPTH_BIT;
    // Without the separate depth/stencil layouts feature, Vulkan wants a barrier on a combined
    // format to name both aspects.
    if (hasStencil(sc.format)) barrier.subresourceRange.aspectMask |= VK_IMAGE_ASPECT_STENCIL_BIT;
    // Depth and stencil are accessed in both the early and the late fragment tests, so the barrier
    // has to come before both.
    dstStage = VK_PIPELINE_STAGE_EARLY_FRAGMENT_TESTS_BIT | VK_PIPELINE_STAGE_LATE_FRAGMENT_TESTS_BIT;
  } else {
    barrier.dstAccessMask = VK_ACCESS_COLOR_ATTACHMENT_READ_BIT | VK_ACCESS_COLOR_ATTACHMENT_WRITE_BIT;
    barrier.newLayout = VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL;
    barrier.subresourceRange.aspectMask = VK_IMAGE_ASPECT_COLOR_BIT;
    dstStage = VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT;
  }
  // The base level and base layer stay zero from the initialiser, so the range covers the whole
  // image, both eyes' layers included.
  barrier.subresourceRange.levelCount = VK_REMAINING_MIP_LEVELS;
  barrier.subresourceRange.layerCount = VK_REMAINING_ARRAY_LAYERS;
  // The lambda runs before submitAndWait returns, so it can capture the local barrier and stage by
  // reference.
  const bool ok = submitAndWait(s, [&](VkCommandBuffer cmd) {
    vkCmdPipelineBarrier(cmd, VK_PIPELINE_STAGE_TOP_OF_PIPE_BIT, dstStage, 0, 0, nullptr, 0, nullptr, 1, &barrier);
  });
  // After a failure the flag stays false, and the next acquire of this image tries the transition
  // again.
  img.laidOut = ok;
  return ok;
}

namespace api {

// Hands out the scenario's formats in their listed order; xrCreateSwapchain accepts a format only
// from this same list.
XrResult xrEnumerateSwapchainFormats(XrSession session, uint32_t capacity, uint32_t* countOutput, int64_t* formats) {
  Session* s;
  SIMXR_TRY(lookupSession(session, s));
  const Instance* inst = instanceOf(*s);
  SIMXR_REQUIRE(inst != nullptr, XR_ERROR_HANDLE_INVALID);
  return fillArray(capacity, countOutput, formats, inst->scenario.headset.formats);
}

// Checks the request against the scenario's headset first and the real device second, then
// registers the record and creates its images. The caller's handle is written only after every
// image exists, so a failed call leaves it untouched.
XrResult xrCreateSwapchain(XrSession session, const XrSwapchainCreateInfo* info, XrSwapchain* swapchain) {
  Session* s;
  SIMXR_TRY(lookupSession(session, s));
  SIMXR_REQUIRE(typed(info, XR_TYPE_SWAPCHAIN_CREATE_INFO) && swapchain, XR_ERROR_VALIDATION_FAILURE);
  SIMXR_REQUIRE(!s->lossPending, XR_ERROR_SESSION_LOST);
  const Instance* inst = instanceOf(*s);
  SIMXR_REQUIRE(inst != nullptr, XR_ERROR_HANDLE_INVALID);
  const HeadsetShape& h = inst->scenario.headset;
  SIMXR_REQUIRE((info->createFlags & ~kKnownCreateFlags) == 0, XR_ERROR_VALIDATION_FAILURE);
  SIMXR_REQUIRE(!(info->createFlags & XR_SWAPCHAIN_CREATE_PROTECTED_CONTENT_BIT), XR_ERROR_FEATURE_UNSUPPORTED);
  SIMXR_REQUIRE(std::find(h.formats.begin(), h.formats.end(), info->format) != h.formats.end(),
                XR_ERROR_SWAPCHAIN_FORMAT_UNSUPPORTED);
  SIMXR_REQUIRE(info->width > 0 && info->height > 0 && info->width <= h.maxWidth && info->height <= h.maxHeight,
                XR_ERROR_VALIDATION_FAILURE);
  // Clearing the lowest set bit leaves zero only for a power of two: 4 & 3 is 0 and passes, 6 & 5
  // is 4 and fails.
  SIMXR_REQUIRE(info->sampleCount > 0 && (info->sampleCount & (info->sampleCount - 1)) == 0,
                XR_ERROR_VALIDATION_FAILURE);
  SIMXR_REQUIRE(info->sampleCount <= h.maxSamples, XR_ERROR_FEATURE_UNSUPPORTED);
  // Six faces, a cube map, is a valid request that this runtime does not support, so it gets a
  // different error from a count such as 2.
  SIMXR_REQUIRE(info->faceCount == 1 || info->faceCount == 6, XR_ERROR_VALIDATION_FAILURE);
  SIMXR_REQUIRE(info->faceCount == 1, XR_ERROR_FEATURE_UNSUPPORTED);
  SIMXR_REQUIRE(info->arraySize > 0 && info->arraySize <= kMaxArraySize && info->mipCount > 0,
                XR_ERROR_VALIDATION_FAILURE);
  auto made = std::make_shared<Swapchain>();
  made->session = s->handle;
  made->info = *info;
  // The app's extension chain need not outlive this call, so the stored copy must not keep a
  // pointer to it.
  made->info.next = nullptr;
  made->format = static_cast<VkFormat>(info->format);
  made->depth = isDepthFormat(made->format);
  // A format is either depth or colour, and asking for the other kind's attachment usage is
  // refused, because vulkanUsage picks the attachment bit from the format alone.
  SIMXR_REQUIRE(!(made->depth && (info->usageFlags & XR_SWAPCHAIN_USAGE_COLOR_ATTACHMENT_BIT)),
                XR_ERROR_FEATURE_UNSUPPORTED);
  SIMXR_REQUIRE(made->depth || !(info->usageFlags & XR_SWAPCHAIN_USAGE_DEPTH_STENCIL_ATTACHMENT_BIT),
                XR_ERROR_FEATURE_UNSUPPORTED);
  const VkImageUsageFlags usage = vulkanUsage(info->usageFlags, made->depth);
  VkImageFormatProperties formatProps;
  SIMXR_REQUIRE(vkGetPhysicalDeviceImageFormatProperties(s->binding.physicalDevice, made->format, VK_IMAGE_TYPE_2D,
                                                         VK_IMAGE_TILING_OPTIMAL, usage, 0, &formatProps) == VK_SUCCESS,
                XR_ERROR_FEATURE_UNSUPPORTED);
  // sampleCounts is a bit mask, so a count of 4 can be tested against it directly.
  SIMXR_REQUIRE(formatProps.maxArrayLayers >= info->arraySize && (formatProps.sampleCounts & info->sampleCount) &&
                    formatProps.maxExtent.width >= info->width && formatProps.maxExtent.height >= info->height,
                XR_ERROR_FEATURE_UNSUPPORTED);
  // A static swapchain has a single image, whatever count the scenario sets.
  const uint32_t count = (info->createFlags & XR_SWAPCHAIN_CREATE_STATIC_IMAGE_BIT) ? 1 : h.imageCount;
  made->images.resize(count);
  // Registering before the images exist lets a failure on any of them drop the whole record
  // through destroyObject, the way xrDestroySwapchain does.
  const uint64_t id = registerObject(made, s->handle);
  for (SwapchainImage& img : made->images) {
    if (const VkResult r = createImage(*s, *made, usage, img); r != VK_SUCCESS) {
      destroyObject(id);
      return imageFailure(r);
    }
  }
  *swapchain = handleOf<XrSwapchain>(id);
  return XR_SUCCESS;
}

XrResult xrDestroySwapchain(XrSwapchain swapchain) {
  Swapchain* sc = find<Swapchain>(idOf(swapchain));
  SIMXR_REQUIRE(sc != nullptr, XR_ERROR_HANDLE_INVALID);
  destroyObject(sc->handle);
  return XR_SUCCESS;
}

XrResult xrEnumerateSwapchainImages(XrSwapchain swapchain, uint32_t capacity, uint32_t* countOutput,
                                    XrSwapchainImageBaseHeader* images) {
  Swapchain* sc = find<Swapchain>(idOf(swapchain));
  SIMXR_REQUIRE(sc != nullptr, XR_ERROR_HANDLE_INVALID);
  // The array really holds the larger Vulkan structures, so the cast is needed to step through it
  // correctly. fillStructs checks the type of each element before writing to any.
  auto* vulkanImages = reinterpret_cast<XrSwapchainImageVulkanKHR*>(images);
  return fillStructs(capacity, countOutput, vulkanImages, static_cast<uint32_t>(sc->images.size()),
                     XR_TYPE_SWAPCHAIN_IMAGE_VULKAN_KHR,
                     [&](XrSwapchainImageVulkanKHR& out, uint32_t i) { out.image = sc->images[i].image; });
}

// Hands out images in rotation and queues them in acquired, oldest first. All checks, and the
// layout change, come before the first change to that bookkeeping, so a refused acquire does not
// advance the rotation.
XrResult xrAcquireSwapchainImage(XrSwapchain swapchain, const XrSwapchainImageAcquireInfo* acquireInfo,
                                 uint32_t* index) {
  Swapchain* sc;
  Session* s;
  SIMXR_TRY(lookupSwapchain(swapchain, sc, s));
  SIMXR_REQUIRE(acquireInfo == nullptr || typed(acquireInfo, XR_TYPE_SWAPCHAIN_IMAGE_ACQUIRE_INFO),
                XR_ERROR_VALIDATION_FAILURE);
  SIMXR_REQUIRE(index != nullptr, XR_ERROR_VALIDATION_FAILURE);
  // With three images the app may hold three at once; a fourth acquire is refused until one is
  // released.
  SIMXR_REQUIRE(sc->acquired.size() < sc->images.size(), XR_ERROR_CALL_ORDER_INVALID);
  const bool isStatic = (sc->info.createFlags & XR_SWAPCHAIN_CREATE_STATIC_IMAGE_BIT) != 0;
  // everAcquired is not reset on release, so a static image can be acquired once in the
  // swapchain's life.
  SIMXR_REQUIRE(!(isStatic && sc->everAcquired), XR_ERROR_CALL_ORDER_INVALID);
  const uint32_t chosen = sc->nextAcquire;
  SIMXR_REQUIRE(ensureLaidOut(*s, *sc, chosen), XR_ERROR_RUNTIME_FAILURE);
  // With three images, index 2 is followed by (2 + 1) % 3 = 0.
  sc->nextAcquire = (chosen + 1) % static_cast<uint32_t>(sc->images.size());
  // The queue keeps the real index even when reportedIndex gives the app another, so release still
  // works on the image taken.
  sc->acquired.push_back(chosen);
  sc->everAcquired = true;
  *index = reportedIndex(*s, *sc, chosen);
  return XR_SUCCESS;
}

// Marks the oldest acquired image as waited for and returns at once, without using the timeout. A
// second wait is refused until that image is released.
XrResult xrWaitSwapchainImage(XrSwapchain swapchain, const XrSwapchainImageWaitInfo* waitInfo) {
  Swapchain* sc;
  Session* s;
  SIMXR_TRY(lookupSwapchain(swapchain, sc, s));
  SIMXR_REQUIRE(typed(waitInfo, XR_TYPE_SWAPCHAIN_IMAGE_WAIT_INFO), XR_ERROR_VALIDATION_FAILURE);
  SIMXR_REQUIRE(!sc->acquired.empty() && !sc->oldestWaited, XR_ERROR_CALL_ORDER_INVALID);
  sc->oldestWaited = true;
  return XR_SUCCESS;
}

// Releases the oldest acquired image, which must have been waited for first. After acquiring 0 and
// 1, the app waits and releases 0, then has to wait again before it can release 1.
XrResult xrReleaseSwapchainImage(XrSwapchain swapchain, const XrSwapchainImageReleaseInfo* releaseInfo) {
  Swapchain* sc;
  Session* s;
  SIMXR_TRY(lookupSwapchain(swapchain, sc, s));
  SIMXR_REQUIRE(releaseInfo == nullptr || typed(releaseInfo, XR_TYPE_SWAPCHAIN_IMAGE_RELEASE_INFO),
                XR_ERROR_VALIDATION_FAILURE);
  SIMXR_REQUIRE(sc->oldestWaited, XR_ERROR_CALL_ORDER_INVALID);
  sc->lastReleased = sc->acquired.front();
  sc->acquired.pop_front();
  sc->oldestWaited = false;
  return XR_SUCCESS;
}

}  // namespace api

}  // namespace simxr
