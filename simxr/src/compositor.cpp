// The compositor: checks submitted layers, reads the projection layer's
// sub-images back through its own Vulkan commands on the app's queue, and
// writes the per-frame trace and requested PNG images.
#include "internal.h"
#include "png_writer.h"
#include "sensor_wav.h"
#include "pose_math.h"
#include "util.h"
#include "vk_util.h"

#include <cmath>
#include <cstdlib>
#include <set>
#include <sstream>

namespace simxr {

namespace {

// Validates the layers of a submitted frame, then samples the centre pixel of each eye and logs it
// with the scenario's input state as one CSV row. checkLayers has to succeed on an XrFrameEndInfo
// before composeFrame gets it, because composeFrame indexes the views and reads the last released
// image without checking again. Both pixel samples and full PNG images go through regionOf, which
// picks the image area, and readRegions, which copies it to host memory. openTrace sets the
// session's trace file; while that is null, composeFrame still reads pixels and feeds the sensor
// recording but writes no row.
constexpr const char* kTraceVariable = "SIMXR_TRACE";
constexpr const char* kPngFramesVariable = "SIMXR_PNG_FRAMES";
constexpr const char* kPngDirVariable = "SIMXR_PNG_DIR";
// checkLayers insists on this view count, so composeFrame can size its arrays with it and index
// views 0 (left) and 1 (right).
constexpr uint32_t kStereoViews = 2;
constexpr XrTime kNanosecondsPerMicrosecond = 1000;
constexpr XrCompositionLayerFlags kKnownLayerFlags = XR_COMPOSITION_LAYER_CORRECT_CHROMATIC_ABERRATION_BIT |
                                                     XR_COMPOSITION_LAYER_BLEND_TEXTURE_SOURCE_ALPHA_BIT |
                                                     XR_COMPOSITION_LAYER_UNPREMULTIPLIED_ALPHA_BIT;
// The column order must match the order in which composeFrame builds a row. left_b is the B
// button, which is why blue is called left_b_ch.
constexpr const char* kTraceHeader =
    "frame,display_time_ns,should_render,layer_count,right_grip_x,right_grip_y,right_grip_z,right_grip_located,"
    "left_a,left_b,right_a,right_b,left_r,left_g,left_b_ch,left_alpha,right_r,right_g,right_b_ch,right_alpha,"
    "app_us\n";

// An area of one array layer of one swapchain image, in pixels. The swapchain pointer is borrowed,
// so a Region must not outlive the swapchain.
struct Region {
  const Swapchain* swapchain;
  uint32_t image;
  uint32_t layer;
  VkOffset2D offset;
  VkExtent2D extent;
};

// Parses a comma-separated list: "3,,7" gives {3, 7}. An item that is not a number or is too large
// makes stoull throw, and is reported and skipped without losing the rest.
std::set<uint64_t> pngFrames() {
  std::set<uint64_t> out;
  const char* v = std::getenv(kPngFramesVariable);
  if (!v) return out;
  std::stringstream list(v);
  for (std::string item; std::getline(list, item, ',');) {
    try {
      if (!item.empty()) out.insert(std::stoull(item));
    } catch (const std::exception&) {
      std::fprintf(stderr, "simxr: ignoring '%s' in %s\n", item.c_str(), kPngFramesVariable);
    }
  }
  return out;
}

XrResult checkSubImage(const Session& s, const XrSwapchainSubImage& sub) {
  const Swapchain* sc = find<Swapchain>(idOf(sub.swapchain));
  SIMXR_REQUIRE(sc != nullptr, XR_ERROR_HANDLE_INVALID);
  SIMXR_REQUIRE(sc->session == s.handle, XR_ERROR_VALIDATION_FAILURE);
  // Until the app has released an image there is nothing to show, and regionOf dereferences
  // lastReleased on the strength of this check.
  SIMXR_REQUIRE(sc->lastReleased.has_value(), XR_ERROR_LAYER_INVALID);
  SIMXR_REQUIRE(sub.imageArrayIndex < sc->info.arraySize, XR_ERROR_VALIDATION_FAILURE);
  const XrRect2Di& r = sub.imageRect;
  // The sums are made in 64 bits because an offset near the int32 maximum plus the extent would
  // overflow. In a swapchain 1024 wide, offset 512 with width 512 passes, and width 513 fails.
  const bool inside = r.offset.x >= 0 && r.offset.y >= 0 && r.extent.width > 0 && r.extent.height > 0 &&
                      static_cast<int64_t>(r.offset.x) + r.extent.width <= sc->info.width &&
                      static_cast<int64_t>(r.offset.y) + r.extent.height <= sc->info.height;
  SIMXR_REQUIRE(inside, XR_ERROR_SWAPCHAIN_RECT_INVALID);
  return XR_SUCCESS;
}

// Tells an unknown handle from a live space that belongs to another session, which gets a
// different error.
XrResult checkSpace(const Session& s, XrSpace handle) {
  const Space* sp = find<Space>(idOf(handle));
  SIMXR_REQUIRE(sp != nullptr, XR_ERROR_HANDLE_INVALID);
  SIMXR_REQUIRE(sp->session == s.handle, XR_ERROR_VALIDATION_FAILURE);
  return XR_SUCCESS;
}

// Copies each region (mip 0 of one array layer) of the released images into host memory.
bool readRegions(Session& s, const std::vector<Region>& regions, std::vector<std::vector<uint8_t>>& out) {
  const VkDevice device = s.binding.device;
  VkDeviceSize total = 0;
  std::vector<VkDeviceSize> offsets;
  // Regions are packed back to back at four bytes per pixel: two 1x1 regions get offsets 0 and 4,
  // for a total of 8. Formats accepted by regionOf must therefore have that pixel size.
  for (const Region& r : regions) {
    offsets.push_back(total);
    total += static_cast<VkDeviceSize>(r.extent.width) * r.extent.height * 4;
  }
  VkBufferCreateInfo bufferInfo{};
  bufferInfo.sType = VK_STRUCTURE_TYPE_BUFFER_CREATE_INFO;
  // Vulkan forbids a buffer of size zero, so callers must pass at least one region.
  bufferInfo.size = total;
  bufferInfo.usage = VK_BUFFER_USAGE_TRANSFER_DST_BIT;
  bufferInfo.sharingMode = VK_SHARING_MODE_EXCLUSIVE;
  VkBuffer buffer = VK_NULL_HANDLE;
  VkDeviceMemory memory = VK_NULL_HANDLE;
  if (vkCreateBuffer(device, &bufferInfo, nullptr, &buffer) != VK_SUCCESS) return false;
  VkMemoryRequirements req;
  vkGetBufferMemoryRequirements(device, buffer, &req);
  // Coherent memory lets the host read the result without invalidating the mapped range first.
  const std::optional<uint32_t> type =
      findMemoryType(s.binding.physicalDevice, req.memoryTypeBits,
                     VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT);
  VkMemoryAllocateInfo alloc{};
  alloc.sType = VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO;
  alloc.allocationSize = req.size;
  // The 0 is only a filler: without a suitable type, the test of type below stops before the
  // allocation.
  alloc.memoryTypeIndex = type.value_or(0);
  // From here each step runs only if the ones before it succeeded, and failures fall through to
  // the shared cleanup at the end.
  bool ok = type && vkAllocateMemory(device, &alloc, nullptr, &memory) == VK_SUCCESS &&
            vkBindBufferMemory(device, buffer, memory, 0) == VK_SUCCESS;
  ok = ok && submitAndWait(s, [&](VkCommandBuffer cmd) {
         // Each pass returns its image to the colour attachment layout before the next begins.
         // Both eyes may lie side by side in the same image and layer, and the second barrier then
         // finds the old layout it names.
         for (std::size_t i = 0; i < regions.size(); ++i) {
           const Region& r = regions[i];
           VkImageMemoryBarrier toSource{};
           toSource.sType = VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER;
           // Whatever the app's work wrote before release must be visible to the copy.
           toSource.srcAccessMask = VK_ACCESS_MEMORY_WRITE_BIT;
           toSource.dstAccessMask = VK_ACCESS_TRANSFER_READ_BIT;
           // Naming the real layout keeps the pixels; VK_IMAGE_LAYOUT_UNDEFINED would allow the
           // driver to discard them.
           toSource.oldLayout = VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL;
           toSource.newLayout = VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL;
           toSource.srcQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
           toSource.dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
           toSource.image = r.swapchain->images[r.image].image;
           toSource.subresourceRange = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, r.layer, 1};
           vkCmdPipelineBarrier(cmd, VK_PIPELINE_STAGE_ALL_COMMANDS_BIT, VK_PIPELINE_STAGE_TRANSFER_BIT, 0, 0,
                                nullptr, 0, nullptr, 1, &toSource);
           VkBufferImageCopy copy{};
           // bufferRowLength and bufferImageHeight stay zero, which means tightly packed rows, as
           // the offsets assume.
           copy.bufferOffset = offsets[i];
           copy.imageSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, r.layer, 1};
           copy.imageOffset = {r.offset.x, r.offset.y, 0};
           copy.imageExtent = {r.extent.width, r.extent.height, 1};
           vkCmdCopyImageToBuffer(cmd, toSource.image, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, buffer, 1, &copy);
           // Hand the image back in the layout OpenXR promises for released images.
           VkImageMemoryBarrier back = toSource;
           // The copy only read the image, so there are no writes to make available.
           back.srcAccessMask = 0;
           back.dstAccessMask = VK_ACCESS_COLOR_ATTACHMENT_READ_BIT | VK_ACCESS_COLOR_ATTACHMENT_WRITE_BIT;
           back.oldLayout = VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL;
           back.newLayout = VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL;
           vkCmdPipelineBarrier(cmd, VK_PIPELINE_STAGE_TRANSFER_BIT, VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT, 0,
                                0, nullptr, 0, nullptr, 1, &back);
         }
         // One barrier after all the copies makes their writes visible to the host reads below.
         VkBufferMemoryBarrier toHost{};
         toHost.sType = VK_STRUCTURE_TYPE_BUFFER_MEMORY_BARRIER;
         toHost.srcAccessMask = VK_ACCESS_TRANSFER_WRITE_BIT;
         toHost.dstAccessMask = VK_ACCESS_HOST_READ_BIT;
         toHost.srcQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
         toHost.dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
         toHost.buffer = buffer;
         toHost.size = VK_WHOLE_SIZE;
         vkCmdPipelineBarrier(cmd, VK_PIPELINE_STAGE_TRANSFER_BIT, VK_PIPELINE_STAGE_HOST_BIT, 0, 0, nullptr, 1,
                              &toHost, 0, nullptr);
       });
  void* mapped = nullptr;
  ok = ok && vkMapMemory(device, memory, 0, VK_WHOLE_SIZE, 0, &mapped) == VK_SUCCESS;
  if (ok) {
    // out is replaced only on success, and out[i] then belongs to regions[i].
    out.clear();
    for (std::size_t i = 0; i < regions.size(); ++i) {
      const uint8_t* begin = static_cast<const uint8_t*>(mapped) + offsets[i];
      out.emplace_back(begin, begin + static_cast<std::size_t>(regions[i].extent.width) * regions[i].extent.height * 4);
      // For formats flagged by readableColourFormat, bytes 0 and 2 of each pixel change places, so
      // (10, 20, 30, 255) becomes (30, 20, 10, 255) and callers get one channel order.
      bool swap = false;
      readableColourFormat(regions[i].swapchain->format, swap);
      if (swap)
        for (std::size_t p = 0; p + 3 < out.back().size(); p += 4) std::swap(out.back()[p], out.back()[p + 2]);
    }
    vkUnmapMemory(device, memory);
  }
  vkDestroyBuffer(device, buffer, nullptr);
  if (memory != VK_NULL_HANDLE) vkFreeMemory(device, memory, nullptr);
  return ok;
}

// Gives no region for images that cannot be read back: depth, unsupported formats, and
// multisampled ones, which Vulkan cannot copy to a buffer. The sub-image must have passed
// checkSubImage.
std::optional<Region> regionOf(const XrSwapchainSubImage& sub, bool centreOnly) {
  const Swapchain* sc = find<Swapchain>(idOf(sub.swapchain));
  bool swap = false;
  if (!sc || sc->depth || sc->info.sampleCount != 1 || !readableColourFormat(sc->format, swap)) return std::nullopt;
  Region r{sc, *sc->lastReleased, sub.imageArrayIndex, {sub.imageRect.offset.x, sub.imageRect.offset.y},
           {static_cast<uint32_t>(sub.imageRect.extent.width), static_cast<uint32_t>(sub.imageRect.extent.height)}};
  if (centreOnly) {
    // An offset of 100 with width 640 samples x = 420. A width of 1 adds 0, so the pixel stays
    // inside the rectangle.
    r.offset.x += static_cast<int32_t>(r.extent.width / 2);
    r.offset.y += static_cast<int32_t>(r.extent.height / 2);
    r.extent = {1, 1};
  }
  return r;
}

// Fills four cells without a trailing comma; three bare commas are four empty cells. The int casts
// matter because a stream prints uint8_t as a character.
std::string colourCells(const std::vector<uint8_t>* pixel) {
  if (!pixel) return ",,,";
  std::ostringstream out;
  out << int((*pixel)[0]) << ',' << int((*pixel)[1]) << ',' << int((*pixel)[2]) << ',' << int((*pixel)[3]);
  return out.str();
}

}  // namespace

// The header is flushed at once, so the file is readable even if the app dies before its first
// frame.
void openTrace(Session& s) {
  const char* path = std::getenv(kTraceVariable);
  if (!path || !*path) return;
  s.trace = std::fopen(path, "w");
  if (!s.trace) {
    std::fprintf(stderr, "simxr: cannot write trace file %s\n", path);
    return;
  }
  std::fputs(kTraceHeader, s.trace);
  std::fflush(s.trace);
}

// Stops at the first failure, so the order of the checks decides which error the app sees. A frame
// with no layers is valid, even with a null array.
XrResult checkLayers(Session& s, const XrFrameEndInfo& info) {
  SIMXR_REQUIRE(info.layerCount <= kMaxLayerCount, XR_ERROR_LAYER_LIMIT_EXCEEDED);
  SIMXR_REQUIRE(info.layerCount == 0 || info.layers, XR_ERROR_VALIDATION_FAILURE);
  for (uint32_t i = 0; i < info.layerCount; ++i) {
    const XrCompositionLayerBaseHeader* layer = info.layers[i];
    SIMXR_REQUIRE(layer != nullptr, XR_ERROR_LAYER_INVALID);
    SIMXR_REQUIRE((layer->layerFlags & ~kKnownLayerFlags) == 0, XR_ERROR_VALIDATION_FAILURE);
    if (layer->type == XR_TYPE_COMPOSITION_LAYER_PROJECTION) {
      const auto* p = reinterpret_cast<const XrCompositionLayerProjection*>(layer);
      SIMXR_TRY(checkSpace(s, p->space));
      SIMXR_REQUIRE(p->viewCount == kStereoViews && p->views, XR_ERROR_VALIDATION_FAILURE);
      for (uint32_t v = 0; v < p->viewCount; ++v) {
        const XrCompositionLayerProjectionView& view = p->views[v];
        SIMXR_REQUIRE(view.type == XR_TYPE_COMPOSITION_LAYER_PROJECTION_VIEW, XR_ERROR_VALIDATION_FAILURE);
        SIMXR_REQUIRE(poseIsValid(view.pose), XR_ERROR_POSE_INVALID);
        SIMXR_TRY(checkSubImage(s, view.subImage));
      }
    } else if (layer->type == XR_TYPE_COMPOSITION_LAYER_QUAD) {
      const auto* q = reinterpret_cast<const XrCompositionLayerQuad*>(layer);
      SIMXR_TRY(checkSpace(s, q->space));
      SIMXR_REQUIRE(q->eyeVisibility >= XR_EYE_VISIBILITY_BOTH && q->eyeVisibility <= XR_EYE_VISIBILITY_RIGHT,
                    XR_ERROR_VALIDATION_FAILURE);
      SIMXR_REQUIRE(poseIsValid(q->pose), XR_ERROR_POSE_INVALID);
      SIMXR_TRY(checkSubImage(s, q->subImage));
    } else {
      return XR_ERROR_LAYER_INVALID;
    }
  }
  return XR_SUCCESS;
}

// Only the first projection layer is read back; other layers show up just in the layer_count
// column.
void composeFrame(Session& s, const FrameRecord& frame, const XrFrameEndInfo& info, XrTime endCalled) {
  const XrTime appNanoseconds = endCalled - frame.waitReturned;
  const XrCompositionLayerProjection* projection = nullptr;
  for (uint32_t i = 0; i < info.layerCount && !projection; ++i)
    if (info.layers[i]->type == XR_TYPE_COMPOSITION_LAYER_PROJECTION)
      projection = reinterpret_cast<const XrCompositionLayerProjection*>(info.layers[i]);

  std::vector<uint8_t> centres[kStereoViews];
  bool haveCentre[kStereoViews] = {false, false};
  if (projection) {
    std::vector<Region> regions;
    // Maps a position in regions to its eye, since unreadable eyes are skipped. If only the right
    // eye is readable, eyes is {1} and pixels[0] goes to centres[1].
    std::vector<uint32_t> eyes;
    for (uint32_t eye = 0; eye < kStereoViews; ++eye) {
      if (std::optional<Region> r = regionOf(projection->views[eye].subImage, true)) {
        regions.push_back(*r);
        eyes.push_back(eye);
      }
    }
    std::vector<std::vector<uint8_t>> pixels;
    // A compositor is done with an image only after the app's work on it;
    // images it cannot read back still wait for that work, as the others
    // do through their copy, before the app can have them again.
    if (regions.empty()) submitAndWait(s, [](VkCommandBuffer) {});
    if (!regions.empty() && readRegions(s, regions, pixels)) {
      for (std::size_t i = 0; i < eyes.size(); ++i) {
        centres[eyes[i]] = pixels[i];
        haveCentre[eyes[i]] = true;
      }
    }
    // The variable is parsed once per process, at the first frame with a projection layer.
    static const std::set<uint64_t> wanted = pngFrames();
    if (wanted.count(frame.number)) {
      const char* dir = std::getenv(kPngDirVariable);
      const std::string base = std::string(dir && *dir ? dir : ".") + "/frame" + std::to_string(frame.number);
      for (uint32_t eye = 0; eye < kStereoViews; ++eye) {
        const std::optional<Region> r = regionOf(projection->views[eye].subImage, false);
        std::vector<std::vector<uint8_t>> image;
        // The order matters: r is tested before it is dereferenced, and image[0] exists only after
        // readRegions succeeds. A failure is logged and the frame goes on.
        if (!r || !readRegions(s, {*r}, image) ||
            !writePng(base + (eye == 0 ? "_left.png" : "_right.png"), r->extent.width, r->extent.height, image[0]))
          std::fprintf(stderr, "simxr: could not write the image of frame %llu\n",
                       static_cast<unsigned long long>(frame.number));
      }
    }
  }

  // Comes before the trace check, so it runs without a trace file too. Null means the left eye
  // gave no pixel.
  recordSensorFrame(s, frame, haveCentre[0] ? centres[0].data() : nullptr);
  if (!s.trace) return;
  const Instance* inst = instanceOf(s);
  if (!inst) return;
  const Scenario& sc = inst->scenario;
  std::ostringstream row;
  row << frame.number << ',' << frame.displayTime << ',' << (frame.shouldRender ? 1 : 0) << ',' << info.layerCount
      << ',';
  if (trackingAt(sc, Hand::Right, frame.number) == Tracking::Ok) {
    // The pose is taken from earlier in the scenario: with a lag of 2, frame 10 reports the grip
    // of frame 8.
    const XrPosef grip = gripPoseAt(sc, Hand::Right, static_cast<double>(frame.number) - trackingLagFrames(sc));
    // Nine significant digits read back as the very float the app was given,
    // so a checker can redo the app's float arithmetic on them.
    char cells[96];
    std::snprintf(cells, sizeof(cells), "%.9g,%.9g,%.9g,", static_cast<double>(grip.position.x),
                  static_cast<double>(grip.position.y), static_cast<double>(grip.position.z));
    row << cells;
  } else {
    // Three empty cells including the separator to the next column, unlike the same string in
    // colourCells.
    row << ",,,";
  }
  row << (frame.rightGripLocated ? 1 : 0) << ',';
  // The nesting gives left A, left B, right A, right B, as in the header.
  for (Hand hand : {Hand::Left, Hand::Right})
    for (Button button : {Button::A, Button::B}) row << (buttonDown(sc, hand, button, frame.number) ? 1 : 0) << ',';
  // Integer division drops the remainder: 11234567 ns is written as 11234.
  row << colourCells(haveCentre[0] ? &centres[0] : nullptr) << ',' << colourCells(haveCentre[1] ? &centres[1] : nullptr)
      << ',' << appNanoseconds / kNanosecondsPerMicrosecond << '\n';
  std::fputs(row.str().c_str(), s.trace);
  std::fflush(s.trace);
}

}  // namespace simxr
