// Frames: the display time each wait handed out, the views located for it,
// and at xrEndFrame the row of the frame with the copy of its eye pixels.
#include "hooks.h"
#include "layer_state.h"

#include <cstring>

namespace {

// A 17th wait drops the oldest frame; waitedFrame then returns null for its number.
constexpr std::size_t kFrameHistory = 16;
// A fifth located set drops the oldest one. A frame whose time and space are in no kept set gets 0
// from viewsMatch.
constexpr std::size_t kViewHistory = 4;

// Takes the first projection layer in submission order and skips null entries; later projection
// layers play no part in the row. Null leads to -1 from viewsMatch and to no pixel copy.
const XrCompositionLayerProjection* firstProjection(const XrFrameEndInfo& info) {
  if (!info.layers) return nullptr;
  for (uint32_t i = 0; i < info.layerCount; ++i)
    if (info.layers[i] && info.layers[i]->type == XR_TYPE_COMPOSITION_LAYER_PROJECTION)
      return reinterpret_cast<const XrCompositionLayerProjection*>(info.layers[i]);
  return nullptr;
}

// Stricter than comparing floats: 0.0f and -0.0f differ, and a NaN equals a NaN of the same bits.
// XrPosef and XrFovf hold only floats, so no padding bytes enter the comparison.
bool sameBits(const void* a, const void* b, std::size_t size) { return std::memcmp(a, b, size) == 0; }

// 1: every submitted view has the pose and field of view xrLocateViews
// returned for this display time in the layer's space; 0: not; -1: no
// projection layer.
int viewsMatch(const SessionRecord& session, const XrCompositionLayerProjection* projection, XrTime displayTime) {
  if (!projection) return -1;
  for (const LocatedViews& located : session.views) {
    // Poses can be compared only within one space, so a set located in another space is passed
    // over even when its numbers are equal.
    if (located.displayTime != displayTime || located.space != projection->space) continue;
    // Equal counts also keep the index into located.views within range in the loop below.
    if (!projection->views || projection->viewCount != located.views.size()) return 0;
    for (uint32_t v = 0; v < projection->viewCount; ++v) {
      const XrCompositionLayerProjectionView& view = projection->views[v];
      if (!sameBits(&view.pose, &located.views[v].pose, sizeof(XrPosef)) ||
          !sameBits(&view.fov, &located.views[v].fov, sizeof(XrFovf)))
        return 0;
    }
    return 1;
  }
  // No kept set has this time and space, for example because the app located its views for another
  // display time.
  return 0;
}

// The centre pixel of a submitted view, when the layer can read its image.
bool pixelSource(const LayerState& state, const XrCompositionLayerProjectionView& view, PixelSource& source) {
  const auto found = state.swapchains.find(view.subImage.swapchain);
  if (found == state.swapchains.end()) return false;
  const SwapchainRecord& sc = found->second;
  bool swap = false;
  // xrEndFrame shows the most recently released image of a swapchain, so that is the one to read.
  // Before the first release, or with an index beyond the known images, there is nothing to copy.
  if (!swapchainReadable(sc, swap) || !sc.lastReleased || *sc.lastReleased >= sc.images.size()) return false;
  const XrRect2Di& r = view.subImage.imageRect;
  // The sums are made in 64 bits because offset plus extent, both int32_t, could overflow:
  // 2000000000 + 2000000000 does not fit in 32 bits.
  const bool inside = r.offset.x >= 0 && r.offset.y >= 0 && r.extent.width > 0 && r.extent.height > 0 &&
                      static_cast<int64_t>(r.offset.x) + r.extent.width <= sc.width &&
                      static_cast<int64_t>(r.offset.y) + r.extent.height <= sc.height &&
                      view.subImage.imageArrayIndex < sc.arraySize;
  if (!inside) return false;
  // Integer halves keep the point inside the rectangle: offset 100 with width 1001 gives 600, and
  // width 1 gives the offset itself.
  source = {sc.images[*sc.lastReleased], view.subImage.imageArrayIndex, r.offset.x + r.extent.width / 2,
            r.offset.y + r.extent.height / 2, swap};
  return true;
}

// Submits the copy of the frame's eye pixels; the slot, or -1.
int copyEyePixels(LayerState& state, SessionRecord& session, const XrCompositionLayerProjection* projection) {
  if (!projection || !projection->views || !pixelReaderReady(session.reader)) return -1;
  PixelSource sources[kPixelViews] = {};
  bool wanted[kPixelViews] = {false, false};
  bool any = false;
  // Each view stands alone: one that cannot be read keeps its wanted flag false while the other is
  // still copied. Views from kPixelViews on are ignored.
  for (uint32_t v = 0; v < kPixelViews && v < projection->viewCount; ++v) {
    wanted[v] = pixelSource(state, projection->views[v], sources[v]);
    any = any || wanted[v];
  }
  if (!any) return -1;
  int slot = freePixelSlot(session.reader);
  if (slot < 0) {
    // Every slot still copies: the oldest rows wait for theirs.
    flushTraceRows(session, true);
    // The flush waited for the pending copies, so a slot may be free now. If not, -1 lets
    // flushTraceRows write the row without collecting pixels.
    slot = freePixelSlot(session.reader);
  }
  if (slot < 0 || !submitPixelCopies(session.reader, slot, sources, wanted)) return -1;
  return slot;
}

}  // namespace

// The next layer is called without the lock because xrWaitFrame blocks until the runtime wants a
// new frame; holding it would stall the hooks on other threads, such as traceEndFrame.
XrResult XRAPI_CALL traceWaitFrame(XrSession session, const XrFrameWaitInfo* info, XrFrameState* frameState) {
  const NextFunctions next = nextFunctions();
  if (!next.waitFrame) return XR_ERROR_HANDLE_INVALID;
  const XrResult result = next.waitFrame(session, info, frameState);
  // Taken before the lock, so that time spent waiting for it still counts in appMicroseconds.
  const LayerClock::time_point returned = LayerClock::now();
  LayerState& state = layerState();
  std::lock_guard<std::mutex> hold(state.lock);
  SessionRecord* record = sessionRecord(state, session);
  if (!record) return result;
  flushTraceRows(*record, false);
  if (XR_FAILED(result) || !frameState) return result;
  // Numbering starts at 1, which leaves 0 free to mean that no frame is begun.
  record->framesWaited += 1;
  record->waited.push_back(
      {record->framesWaited, frameState->predictedDisplayTime, frameState->shouldRender == XR_TRUE, returned});
  if (record->waited.size() > kFrameHistory) record->waited.pop_front();
  // Button reads made from here on are gathered until traceEndFrame copies them into its row.
  record->reads = {};
  return result;
}

XrResult XRAPI_CALL traceBeginFrame(XrSession session, const XrFrameBeginInfo* info) {
  const NextFunctions next = nextFunctions();
  if (!next.beginFrame) return XR_ERROR_HANDLE_INVALID;
  const XrResult result = next.beginFrame(session, info);
  if (XR_FAILED(result)) return result;
  LayerState& state = layerState();
  std::lock_guard<std::mutex> hold(state.lock);
  // After a third successful wait, framesWaited is 3 and this makes frame 3 the one traceEndFrame
  // looks up. XR_FRAME_DISCARDED gets here too, since XR_FAILED is true only for negative codes.
  if (SessionRecord* record = sessionRecord(state, session)) record->begunFrame = record->framesWaited;
  return result;
}

XrResult XRAPI_CALL traceLocateViews(XrSession session, const XrViewLocateInfo* info, XrViewState* viewState,
                                     uint32_t capacity, uint32_t* count, XrView* views) {
  const NextFunctions next = nextFunctions();
  if (!next.locateViews) return XR_ERROR_HANDLE_INVALID;
  const XrResult result = next.locateViews(session, info, viewState, capacity, count, views);
  // A call with capacity 0 only asks for the number of views and fills none in.
  if (XR_FAILED(result) || !info || !count || !views || capacity == 0) return result;
  LayerState& state = layerState();
  std::lock_guard<std::mutex> hold(state.lock);
  SessionRecord* record = sessionRecord(state, session);
  if (!record) return result;
  LocatedViews located{info->displayTime, info->space, {}};
  for (uint32_t v = 0; v < *count && v < capacity; ++v) located.views.push_back(views[v]);
  record->views.push_back(std::move(located));
  if (record->views.size() > kViewHistory) record->views.pop_front();
  return result;
}

// The row is built under the lock, the lock is released for the call down the chain, and it is
// taken again to add the result and queue the row.
XrResult XRAPI_CALL traceEndFrame(XrSession session, const XrFrameEndInfo* info) {
  const NextFunctions next = nextFunctions();
  if (!next.endFrame) return XR_ERROR_HANDLE_INVALID;
  // Taken first, so that the layer's own work and its wait for the lock do not count as time of
  // the app.
  const LayerClock::time_point called = LayerClock::now();
  TraceRow row{};
  bool traced = false;
  {
    LayerState& state = layerState();
    std::lock_guard<std::mutex> hold(state.lock);
    if (SessionRecord* record = sessionRecord(state, session); record && info) {
      traced = true;
      // Null when no frame is begun, as no waited frame has number 0, or when the frame has left
      // the history. The row then uses the app's display time, shouldRender false and 0
      // microseconds.
      const WaitedFrame* frame = waitedFrame(*record, record->begunFrame);
      row.frame = record->begunFrame;
      row.displayTime = frame ? frame->displayTime : info->displayTime;
      row.shouldRender = frame && frame->shouldRender;
      row.layerCount = info->layerCount;
      for (const GripLocation& g : record->rightGrip)
        if (g.time == row.displayTime) row.rightGrip = g.position;
      row.buttons = record->reads;
      row.appMicroseconds =
          frame ? std::chrono::duration_cast<std::chrono::microseconds>(called - frame->waitReturned).count() : 0;
      const XrCompositionLayerProjection* projection = firstProjection(*info);
      row.viewsMatch = viewsMatch(*record, projection, row.displayTime);
      // Submitted behind the app's own work on the same queue, before the
      // runtime gets the frame.
      row.pixelSlot = copyEyePixels(state, *record, projection);
    }
  }
  const XrResult result = next.endFrame(session, info);
  if (!traced) return result;
  LayerState& state = layerState();
  std::lock_guard<std::mutex> hold(state.lock);
  // Looked up anew, because the session may have been forgotten on another thread while the lock
  // was free; the earlier pointer would then dangle.
  SessionRecord* record = sessionRecord(state, session);
  if (!record) return result;
  row.endResult = result;
  // A failed end leaves the frame begun; after a successful one no frame is.
  if (XR_SUCCEEDED(result)) record->begunFrame = 0;
  // Rows join at the back and are written from the front, so this one also waits for older rows
  // whose copies are still running.
  record->trace.pending.push_back(row);
  flushTraceRows(*record, false);
  return result;
}
