// What the compositor needs of a projection layer beyond the call's own
// rules: each view shows the eye it is for, from where that eye was at the
// frame's display time, and the views' rectangles show every pixel of the
// image layers they use. OpenXR lets an app submit other poses (a
// compositor would reproject them), so a mismatch does not fail the call;
// it is reported on stderr for the tests to fail on.
#include "internal.h"

#include <cmath>
#include <cstdio>
#include <map>
#include <utility>
#include <vector>

namespace simxr {

namespace {

// The app hands back the floats it was given; only a copy is accepted.
constexpr float kPoseTolerance = 1e-5f;
constexpr float kAngleTolerance = 1e-6f;

bool near(float a, float b, float tolerance) { return std::fabs(a - b) <= tolerance; }

bool samePose(const XrPosef& a, const XrPosef& b) {
  const XrQuaternionf& p = a.orientation;
  const XrQuaternionf& q = b.orientation;
  // q and -q are the same rotation.
  const float sign = p.x * q.x + p.y * q.y + p.z * q.z + p.w * q.w < 0.0f ? -1.0f : 1.0f;
  return near(p.x, sign * q.x, kPoseTolerance) && near(p.y, sign * q.y, kPoseTolerance) &&
         near(p.z, sign * q.z, kPoseTolerance) && near(p.w, sign * q.w, kPoseTolerance) &&
         near(a.position.x, b.position.x, kPoseTolerance) && near(a.position.y, b.position.y, kPoseTolerance) &&
         near(a.position.z, b.position.z, kPoseTolerance);
}

bool sameFov(const XrFovf& a, const XrFovf& b) {
  return near(a.angleLeft, b.angleLeft, kAngleTolerance) && near(a.angleRight, b.angleRight, kAngleTolerance) &&
         near(a.angleUp, b.angleUp, kAngleTolerance) && near(a.angleDown, b.angleDown, kAngleTolerance);
}

void report(const FrameRecord& frame, uint32_t view, const char* what) {
  std::fprintf(stderr, "simxr: frame %llu: projection view %u: %s\n", static_cast<unsigned long long>(frame.number),
               view, what);
}

bool overlap(const XrRect2Di& a, const XrRect2Di& b) {
  return a.offset.x < b.offset.x + b.extent.width && b.offset.x < a.offset.x + a.extent.width &&
         a.offset.y < b.offset.y + b.extent.height && b.offset.y < a.offset.y + a.extent.height;
}

}  // namespace

void checkProjectionViews(const Session& s, const FrameRecord& frame, const XrFrameEndInfo& info) {
  for (uint32_t i = 0; i < info.layerCount; ++i) {
    if (info.layers[i]->type != XR_TYPE_COMPOSITION_LAYER_PROJECTION) continue;
    const auto* layer = reinterpret_cast<const XrCompositionLayerProjection*>(info.layers[i]);
    const Space* space = find<Space>(idOf(layer->space));
    const std::optional<std::array<XrView, 2>> located =
        space ? locatedViews(s, *space, frame.displayTime) : std::nullopt;
    // Views by the image layer they show: (swapchain, array index).
    std::map<std::pair<uint64_t, uint32_t>, std::vector<uint32_t>> users;
    for (uint32_t v = 0; v < layer->viewCount; ++v) {
      const XrCompositionLayerProjectionView& view = layer->views[v];
      if (!located) {
        report(frame, v, "the layer's space is not located at the frame's display time");
      } else {
        if (!samePose(view.pose, (*located)[v].pose))
          report(frame, v, "the pose is not the one located for this view at the frame's display time");
        if (!sameFov(view.fov, (*located)[v].fov))
          report(frame, v, "the field of view is not the one located for this view");
      }
      users[{idOf(view.subImage.swapchain), view.subImage.imageArrayIndex}].push_back(v);
    }
    for (const auto& [image, views] : users) {
      const Swapchain* swapchain = find<Swapchain>(image.first);
      if (!swapchain) continue;
      int64_t area = 0;
      bool overlapping = false;
      for (std::size_t a = 0; a < views.size(); ++a) {
        const XrRect2Di& r = layer->views[views[a]].subImage.imageRect;
        area += int64_t{r.extent.width} * r.extent.height;
        for (std::size_t b = a + 1; b < views.size(); ++b)
          overlapping = overlapping || overlap(r, layer->views[views[b]].subImage.imageRect);
      }
      // The rectangles lie inside the image (checked with the call), so
      // without overlaps their areas add up to the image's exactly when
      // together they cover it.
      if (overlapping) report(frame, views.front(), "its sub-image overlaps another view's");
      else if (area != int64_t{swapchain->info.width} * swapchain->info.height)
        report(frame, views.front(), "the sub-images do not cover the image layer they show");
    }
  }
}

}  // namespace simxr
