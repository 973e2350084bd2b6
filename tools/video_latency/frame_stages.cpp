#include "frame_stages.h"

#include "frame_sampler.h"
#include "video_reader.h"
#include "yuv_planes.h"

#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

extern "C" {
#include <libavutil/frame.h>
}

namespace {

struct Job {
  AVFrame* frame = nullptr;  // a reference of its own, freed by the worker
  FrameShake* shake = nullptr;
  void* storage = nullptr;
};

// Frames handed from one stage to the next, a few at a time.
class JobQueue {
 public:
  explicit JobQueue(size_t capacity) : capacity_(capacity) {}
  void push(Job job) {
    std::unique_lock<std::mutex> lock(mutex_);
    room_.wait(lock, [&] { return jobs_.size() < capacity_; });
    jobs_.push_back(job);
    ready_.notify_one();
  }
  // False once closed and empty.
  bool pop(Job* job) {
    std::unique_lock<std::mutex> lock(mutex_);
    ready_.wait(lock, [&] { return !jobs_.empty() || closed_; });
    if (jobs_.empty()) return false;
    *job = jobs_.front();
    jobs_.pop_front();
    room_.notify_one();
    return true;
  }
  void close() {
    std::lock_guard<std::mutex> lock(mutex_);
    closed_ = true;
    ready_.notify_all();
  }

 private:
  size_t capacity_;
  std::deque<Job> jobs_;
  bool closed_ = false;
  std::mutex mutex_;
  std::condition_variable ready_, room_;
};

constexpr int kWorkers = 3;
constexpr size_t kQueuedFrames = 12;

}  // namespace

bool decodeInStages(VideoReader* reader, const std::string& path, const FrameStages& stages, Recording* out,
                    std::string* error) {
  JobQueue toTracker(kQueuedFrames), toWorkers(kQueuedFrames);
  std::atomic<bool> failed{false};
  std::atomic<size_t> patches{0};
  std::thread tracking([&] {
    // The shake in decoding order, each frame's luma as it is (a frame that
    // is not planar YUV converted to gray).
    ShakeTracker tracker;
    FrameSampler sampler;
    std::vector<uint8_t> gray;
    bool started = false;
    Job job;
    while (toTracker.pop(&job)) {
      YuvPlanes planes;
      GrayView view;
      const float* toLinear = lumaToLinear(true);
      const AVFrame* f = job.frame;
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
        *job.shake = tracker.next(view);
      }
      toWorkers.push(job);
    }
    toWorkers.close();
  });
  std::vector<std::thread> workers;
  for (int w = 0; w < kWorkers; ++w)
    workers.emplace_back([&] {
      Job job;
      while (toWorkers.pop(&job)) {
        if (!failed && !stages.read(job.frame, *job.shake, job.storage)) failed = true;
        av_frame_free(&job.frame);
      }
    });
  std::deque<FrameShake> shakes;
  VideoFrame frame;
  int64_t index = 0;
  while (!failed && reader->next(&frame)) {
    AVFrame* copy = av_frame_clone(frame.frame);
    if (copy == nullptr) {
      failed = true;
      break;
    }
    shakes.emplace_back();
    void* storage = stages.prepare(out->time.size());
    toTracker.push({copy, &shakes.back(), storage});
    out->time.push_back(frame.time);
    index = frame.index;
  }
  toTracker.close();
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
  return true;
}
