#include "frame_stages.h"

#include "frame_sampler.h"
#include "sound_track.h"
#include "stage_wakeup.h"
#include "video_reader.h"
#include "yuv_planes.h"

#include <atomic>
#include <deque>
#include <thread>

extern "C" {
#include <libavutil/frame.h>
}

namespace {

constexpr int kWorkers = 3;
// Frames in flight between the decoder and the last worker.
constexpr size_t kSlots = 24;
// A stage wakes the next one once this many frames wait for it (or before
// it waits itself), so that a sleeping thread is woken for a few frames at once.
constexpr size_t kBatch = 4;

// A frame on its way: filled by the decoding thread, its shake by the
// tracker, read by one worker, then free for the frame kSlots later.
struct Slot {
  AVFrame* frame = nullptr;  // a reference of its own while in flight
  FrameShake* shake = nullptr;
  void* storage = nullptr;
  std::atomic<size_t> freeFor{0};  // the frame number that may be put here next
};

// The stages share a ring of slots and counters of frames that passed each
// stage; each frame n lives in slot n % kSlots.
struct Ring {
  Slot slots[kSlots];
  std::atomic<size_t> decoded{0};  // frames put in their slots
  std::atomic<bool> decodingDone{false};
  std::atomic<size_t> tracked{0};  // frames whose shake is known
  std::atomic<bool> trackingDone{false};
  std::atomic<size_t> claimed{0};  // frames taken by a worker
  StageWakeup toTracker, toWorkers, toDecoder;

  Ring() {
    for (size_t i = 0; i < kSlots; ++i) slots[i].freeFor = i;
  }
  ~Ring() {
    for (Slot& s : slots) av_frame_free(&s.frame);
  }
  Slot& of(size_t n) { return slots[n % kSlots]; }

  // A worker's next frame, false once the tracker is done and every frame taken.
  bool claim(size_t* n) {
    for (;;) {
      size_t c = claimed.load();
      bool done = false;
      toWorkers.wait([&] {
        c = claimed.load();
        done = trackingDone.load();
        return c < tracked.load() || done;
      });
      // Done is read before tracked: a frame tracked before the end shows here.
      if (c >= tracked.load()) {
        if (done) return false;
        continue;
      }
      if (claimed.compare_exchange_weak(c, c + 1)) {
        *n = c;
        return true;
      }
    }
  }
};

}  // namespace

bool decodeInStages(VideoReader* reader, const std::string& path, const FrameStages& stages, Recording* out,
                    std::string* error) {
  Ring ring;
  for (Slot& s : ring.slots) {
    s.frame = av_frame_alloc();
    if (s.frame == nullptr) {
      *error = path + ": out of memory for its frames";
      return false;
    }
  }
  std::atomic<bool> failed{false};
  std::atomic<size_t> patches{0};
  std::thread tracking([&] {
    // The shake in decoding order, each frame's luma as it is (a frame that
    // is not planar YUV converted to gray).
    ShakeTracker tracker;
    FrameSampler sampler;
    std::vector<uint8_t> gray;
    bool started = false;
    for (size_t n = 0;; ++n) {
      if (n == ring.decoded.load()) {
        // Nothing to follow yet: what waits for the workers goes to them first.
        ring.toWorkers.notify();
        ring.toTracker.wait([&] { return n < ring.decoded.load() || ring.decodingDone.load(); });
        if (n == ring.decoded.load()) break;  // decodingDone was set after the last frame
      }
      Slot& slot = ring.of(n);
      YuvPlanes planes;
      GrayView view;
      const float* toLinear = lumaToLinear(true);
      const AVFrame* f = slot.frame;
      if (yuvPlanesOf(f, &planes)) {
        view = {planes.y, planes.yStride, planes.width, planes.height};
        toLinear = lumaToLinear(planes.fullRange);
      } else if (!failed && sampler.crop(f, {0, 0, f->width, f->height}, PixelKind::Gray, &gray)) {
        view = {gray.data(), f->width, f->width, f->height};
      } else {
        failed = true;
      }
      if (!failed) {
        if (!started) {
          tracker.start(view, stages.avoid, toLinear);
          patches = tracker.patchCount();
          started = true;
        }
        *slot.shake = tracker.next(view);
      }
      ring.tracked.store(n + 1);
      if (n + 1 - ring.claimed.load() >= kBatch) ring.toWorkers.notify();
    }
    ring.trackingDone = true;
    ring.toWorkers.notify(true);
  });
  std::vector<std::thread> workers;
  for (int w = 0; w < kWorkers; ++w)
    workers.emplace_back([&] {
      size_t n = 0;
      while (ring.claim(&n)) {
        Slot& slot = ring.of(n);
        if (!failed && !stages.read(slot.frame, *slot.shake, slot.storage)) failed = true;
        av_frame_unref(slot.frame);
        slot.freeFor.store(n + kSlots);
        ring.toDecoder.notify();
      }
    });
  SoundReader sound;
  sound.listen(reader);
  std::deque<FrameShake> shakes;
  VideoFrame frame;
  int64_t index = 0;
  for (size_t n = 0; !failed && reader->next(&frame); ++n) {
    Slot& slot = ring.of(n);
    if (slot.freeFor.load() != n) {
      // The ring is full: the tracker has its frames, the workers theirs.
      ring.toTracker.notify();
      ring.toDecoder.wait([&] { return slot.freeFor.load() == n; });
    }
    if (av_frame_ref(slot.frame, frame.frame) < 0) {
      failed = true;
      break;
    }
    slot.shake = &shakes.emplace_back();
    slot.storage = stages.prepare(out->time.size());
    out->time.push_back(frame.time);
    index = frame.index;
    ring.decoded.store(n + 1);
    if (n + 1 - ring.tracked.load() >= kBatch) ring.toTracker.notify();
  }
  ring.decodingDone = true;
  ring.toTracker.notify(true);
  tracking.join();
  for (std::thread& w : workers) w.join();
  out->shake.assign(shakes.begin(), shakes.end());
  out->shakePatches = patches;
  if (failed) {
    *error = path + ": cannot convert the pixels of a frame up to frame " + std::to_string(index + 1) +
             " (its size changed, or its pixel format is not supported)";
    return false;
  }
  if (!reader->error().empty()) {
    *error = reader->error();
    return false;
  }
  out->skippedFrames = reader->skippedFrames();
  out->start = reader->firstStampSeconds();
  if (!sound.finish(out->start, &out->sound, &out->soundError) && out->soundError.empty())
    out->soundError = "it cannot be decoded";
  return true;
}
