#include "pictures.h"

#include "frame_sampler.h"
#include "lag_plot.h"
#include "onset_picture.h"
#include "plot.h"
#include "trial_picture.h"
#include "video_reader.h"
#include "work_threads.h"

extern "C" {
#include <libavformat/avformat.h>
}

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <filesystem>
#include <functional>
#include <iterator>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

// The rest picture is only seen, as the ground the onset picture's
// difference is taken from: its noise falls as 1/sqrt(n), and at 32 frames
// it is a sixth of one frame's, well under what the eye sees beside a moved
// controller. The frames nearest the motion also leave the camera the least
// time to drift, and let a trial's decoding start near its onset rather
// than a second before it.
size_t restPictureFirst(const TrialResult& t) {
  const size_t rest = t.motion.restLast >= t.motion.restFirst ? t.motion.restLast + 1 - t.motion.restFirst : 0;
  return t.motion.restLast + 1 - std::min(kRestPictureFrames, rest);
}

// Where the camera shook, the region moved with the picture, as the measuring
// pass read it: the controller and the lens keep still in the pictures.
Rect pictureRegion(const Recording& r, Rect region, size_t frame) {
  return frame < r.shake.size() ? shiftedRect(region, r.shake[frame], r.width, r.height) : region;
}

int pictureReaders() { return std::clamp(usableCores() / 2, 1, 8); }

namespace {

int workersFor(int asked) { return asked > 0 ? asked : pictureReaders(); }

// The decoder threads of each of `readers` decoders reading at once: the
// threads asked for (or the machine's) shared out; one reader keeps the
// library's choice.
int decoderThreadsFor(int threads, size_t readers) {
  if (readers <= 1) return threads;
  const int total = threads > 0 ? threads : usableCores();
  return std::max(1, total / static_cast<int>(readers));
}

// The frames one reader decodes for the pictures of some trials.
struct Stretch {
  std::vector<size_t> trials;  // indexes into Analysis::trials
  std::set<size_t> lens, controller;
  std::map<size_t, int> restOf;  // frame -> the trial whose rest picture it is part of
  std::set<size_t> needed;
};

Stretch stretchOf(const Analysis& a, size_t trial) {
  Stretch s;
  s.trials.push_back(trial);
  const TrialResult& t = a.trials[trial];
  const size_t frames = a.recording.frames();
  auto around = [&](std::set<size_t>& into, size_t centre) {
    for (int i = -kFramesAroundOnset; i <= kFramesAroundOnset; ++i) {
      const long long f = static_cast<long long>(centre) + i;
      if (f >= 0 && f < static_cast<long long>(frames)) into.insert(static_cast<size_t>(f));
    }
  };
  around(s.lens, t.lens.green ? t.lens.photonFrame : t.lens.redLast);
  if (t.timed) {
    around(s.controller, t.motion.frame);
    s.controller.insert({t.motion.frame, t.lens.photonFrame});
    for (size_t f = restPictureFirst(t); f <= t.motion.restLast; ++f) s.restOf[f] = t.number;
  }
  s.needed.insert(s.lens.begin(), s.lens.end());
  s.needed.insert(s.controller.begin(), s.controller.end());
  for (const auto& [f, number] : s.restOf) s.needed.insert(f);
  while (!s.needed.empty() && *s.needed.rbegin() >= frames) s.needed.erase(std::prev(s.needed.end()));
  return s;
}

void merge(Stretch* into, const Stretch& s) {
  into->trials.insert(into->trials.end(), s.trials.begin(), s.trials.end());
  into->lens.insert(s.lens.begin(), s.lens.end());
  into->controller.insert(s.controller.begin(), s.controller.end());
  into->restOf.insert(s.restOf.begin(), s.restOf.end());
  into->needed.insert(s.needed.begin(), s.needed.end());
}

// One stretch a trial, trials whose frames overlap in one; all in one where
// the reader may not jump (it would decode each from the start). A trial
// with no frame to show keeps a stretch of its own, for its pictures.
std::vector<Stretch> stretchesOf(const Analysis& a, bool apart) {
  std::vector<Stretch> out;
  for (size_t i = 0; i < a.trials.size(); ++i) {
    Stretch s = stretchOf(a, i);
    const bool overlaps = !s.needed.empty() && !out.empty() && !out.back().needed.empty() &&
                          *s.needed.begin() <= *out.back().needed.rbegin();
    if (!out.empty() && (!apart || overlaps))
      merge(&out.back(), s);
    else
      out.push_back(std::move(s));
  }
  return out;
}

// Whether a reader can jump to each stretch by the file's index. Without one
// (MPEG-TS, a raw stream) every stretch would be decoded from the start, so
// one reader reads them all, once. Matroska reads its index at the first seek.
bool jumpsByIndex(const std::string& path) {
  VideoReader reader;
  std::string error;
  if (!reader.open(path, 1, &error)) return true;  // the stretch's own reader says why
  const AVFormatContext* f = reader.demuxer();
  if (std::strncmp(f->iformat->name, "matroska", 8) == 0) return true;
  for (unsigned i = 0; i < f->nb_streams; ++i)
    if (f->streams[i]->codecpar->codec_type == AVMEDIA_TYPE_VIDEO && avformat_index_get_entries_count(f->streams[i]) >= 2)
      return true;
  return false;
}

// Every frame is checked to be the one the measuring pass numbered, by its
// time (within half a frame interval where the measuring pass put coarse
// stamps back on a steady rate).
// started: a reader already on its way to the stretch's first frame (null: one is opened).
bool readStretch(const Analysis& a, const Stretch& s, int threads, bool mayJump, PictureCrops* crops,
                 std::string* error, std::unique_ptr<VideoReader> started = nullptr) {
  *crops = PictureCrops{};
  crops->shown = s.needed.size();
  if (s.needed.empty()) return true;
  std::map<int, size_t> restCount;
  std::vector<uint8_t> restCrop;
  std::unique_ptr<VideoReader> opened = std::move(started);
  if (!opened) {
    opened = std::make_unique<VideoReader>();
    if (!opened->open(a.recording.path, threads, error)) return false;
  }
  VideoReader& reader = *opened;
  const double tolerance = a.timing.steady ? a.timing.interval / 2.0 : 0.0;
  FrameSampler sampler;
  VideoFrame frame;
  for (const size_t i : s.needed) {
    const double time = a.recording.time[i];
    if (!reader.skipTo(static_cast<int64_t>(i), time, tolerance, mayJump) || !reader.next(&frame)) {
      *error = reader.error();
      return false;
    }
    if (frame.index != static_cast<int64_t>(i) || std::fabs(frame.time - time) > tolerance) {
      *error = a.recording.path + ": frame " + std::to_string(i + 1) + " did not come again as it was measured";
      return false;
    }
    const Rect lens = pictureRegion(a.recording, a.recording.lens, i);
    const Rect controller = pictureRegion(a.recording, a.recording.controller, i);
    if (s.lens.count(i)) sampler.crop(frame.frame, lens, PixelKind::Rgb, &crops->frames[i].lens);
    if (s.controller.count(i)) sampler.crop(frame.frame, controller, PixelKind::Rgb, &crops->frames[i].controller);
    const auto rest = s.restOf.find(i);
    if (rest != s.restOf.end() && sampler.crop(frame.frame, controller, PixelKind::Rgb, &restCrop)) {
      RestPicture& sum = crops->rests[rest->second];
      sum.resize(restCrop.size(), 0.0f);
      for (size_t k = 0; k < restCrop.size() && k < sum.size(); ++k) sum[k] += restCrop[k];
      ++restCount[rest->second];
    }
  }
  for (auto& [trial, sum] : crops->rests)
    for (float& v : sum) v /= static_cast<float>(restCount[trial]);
  crops->decoded = reader.decodedFrames();
  crops->jumps = reader.jumps();
  crops->seekMissed = reader.seekMissed();
  return true;
}

// Tasks run by a few threads, a task free to add more; with one worker, on
// the calling thread in the order they were added.
class TaskQueue {
 public:
  void add(std::function<void()> task) {
    {
      const std::lock_guard<std::mutex> lock(mutex_);
      tasks_.push_back(std::move(task));
    }
    wake_.notify_one();
  }

  void run(int workers) {
    std::vector<std::thread> threads;
    for (int w = 1; w < workers; ++w) threads.emplace_back([this] { work(); });
    work();
    for (std::thread& t : threads) t.join();
  }

 private:
  void work() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
      wake_.wait(lock, [this] { return !tasks_.empty() || running_ == 0; });
      if (tasks_.empty()) return;
      std::function<void()> task = std::move(tasks_.front());
      tasks_.pop_front();
      ++running_;
      lock.unlock();
      task();
      lock.lock();
      --running_;
      if (running_ == 0 && tasks_.empty()) wake_.notify_all();
    }
  }

  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> tasks_;
  int running_ = 0;
};

// The reader started early for the stretch's first trial, if it stands at
// or before the stretch's first frame.
std::unique_ptr<VideoReader> startedReader(PictureHeadStart* headStart, const Analysis& a, const Stretch& s) {
  if (headStart == nullptr || s.needed.empty() || s.trials.empty()) return nullptr;
  return headStart->take(a.trials[s.trials.front()].number, *s.needed.begin());
}

void addUp(PictureCrops* into, PictureCrops&& part) {
  into->frames.merge(part.frames);
  into->rests.merge(part.rests);
  into->shown += part.shown;
  into->decoded += part.decoded;
  into->jumps += part.jumps;
  into->startedEarly += part.startedEarly;
  into->seekMissed = into->seekMissed || part.seekMissed;
}

}  // namespace

PictureHeadStart::~PictureHeadStart() {
  for (const std::unique_ptr<Start>& s : starts_)
    if (s->thread.joinable()) s->thread.join();
}

void PictureHeadStart::restFound(const Analysis& partial, const TrialResult& trial, int threads) {
  // Where the measuring pass skipped frames, the pictures read from the start.
  const Recording& r = partial.recording;
  if (r.skippedFrames != 0) return;
  const std::lock_guard<std::mutex> lock(mutex_);
  // Where the file has no index, one reader reads every stretch from the
  // start: only the first trial's sets off.
  if (!indexChecked_) {
    indexed_ = jumpsByIndex(r.path);
    indexChecked_ = true;
  }
  // The readers the pictures would run at once: one a trial, up to the pool.
  // The trials are measured in no set order: the readers go to the first
  // trials, the stretches the pictures read first, whichever trial's rest
  // is known first (without an index the one reader starts at the first).
  const size_t readers = indexed_ ? std::min(partial.lens.trials.size(), static_cast<size_t>(workersFor(0))) : 1;
  if (static_cast<size_t>(trial.number) > readers || starts_.size() >= readers) return;
  auto start = std::make_unique<Start>();
  start->number = trial.number;
  start->frame = restPictureFirst(trial);
  if (start->frame >= r.frames()) return;
  start->reader = std::make_unique<VideoReader>();
  Start* s = start.get();
  s->thread = std::thread([s, path = r.path, time = r.time[s->frame],
                           tolerance = partial.timing.steady ? partial.timing.interval / 2.0 : 0.0,
                           decoderThreads = decoderThreadsFor(threads, readers), mayJump = indexed_] {
    std::string error;
    s->ok = s->reader->open(path, decoderThreads, &error) &&
            s->reader->skipTo(static_cast<int64_t>(s->frame), time, tolerance, mayJump);
  });
  starts_.push_back(std::move(start));
}

std::unique_ptr<VideoReader> PictureHeadStart::take(int number, size_t first) {
  Start* s = nullptr;
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    for (const std::unique_ptr<Start>& start : starts_)
      if (start->number == number) s = start.get();
  }
  if (s == nullptr || !s->thread.joinable()) return nullptr;
  s->thread.join();
  if (!s->ok || s->frame > first) return nullptr;
  return std::move(s->reader);
}

bool readPictureFrames(const Analysis& a, int threads, bool mayJump, PictureCrops* crops, std::string* error,
                       PictureHeadStart* headStart) {
  const std::vector<Stretch> stretches = stretchesOf(a, mayJump && jumpsByIndex(a.recording.path));
  const int workers = std::min(workersFor(0), static_cast<int>(std::max<size_t>(1, stretches.size())));
  const int decoderThreads = decoderThreadsFor(threads, static_cast<size_t>(workers));
  std::vector<PictureCrops> parts(stretches.size());
  std::vector<std::string> errors(stretches.size());
  std::vector<char> read(stretches.size(), 0);
  TaskQueue queue;
  for (size_t i = 0; i < stretches.size(); ++i)
    queue.add([&, i] {
      std::unique_ptr<VideoReader> started = startedReader(headStart, a, stretches[i]);
      const bool wasStarted = started != nullptr;
      read[i] = readStretch(a, stretches[i], decoderThreads, mayJump, &parts[i], &errors[i], std::move(started));
      if (read[i] && wasStarted) parts[i].startedEarly = 1;
      if (!read[i] && wasStarted)
        read[i] = readStretch(a, stretches[i], decoderThreads, mayJump, &parts[i], &errors[i]);
    });
  queue.run(workers);
  *crops = PictureCrops{};
  for (size_t i = 0; i < stretches.size(); ++i) {
    if (!read[i]) {
      *error = errors[i];
      return false;
    }
    addUp(crops, std::move(parts[i]));
  }
  return true;
}

bool writePictures(const Analysis& a, const std::string& folder, int threads, double pxPerMm, std::string* error,
                   int workers, PictureHeadStart* headStart) {
  const std::filesystem::path dir(folder);
  // Jumps only where the measuring pass skipped no frame whose timestamp did
  // not rise (there a time does not name one frame alone); should a stretch
  // not find its frames as measured, one pass from the start reads it.
  const bool mayJump = a.recording.skippedFrames == 0;
  const std::vector<Stretch> stretches = stretchesOf(a, mayJump && jumpsByIndex(a.recording.path));
  const int pool = std::min(workersFor(workers), static_cast<int>(stretches.size() + 2));
  const int decoderThreads = decoderThreadsFor(threads, std::min(stretches.size(), static_cast<size_t>(pool)));

  // Each file's failure in its own slot, reported in the order a run one
  // after another would meet them: plot.png, lag.png, then trial by trial.
  std::vector<PictureCrops> crops(stretches.size());
  std::vector<std::string> failed(2 + stretches.size() + 3 * a.trials.size());
  TaskQueue queue;
  queue.add([&] {
    if (a.recording.frames() >= 2 && !writeOverviewPlot(a, (dir / "plot.png").string())) failed[0] = "plot.png";
  });
  queue.add([&] {
    if (!writeLagOverview(a, (dir / "lag.png").string())) failed[1] = "lag.png";
  });
  // The onset pictures' charts are worked out while the frames are read,
  // or by the picture itself if it comes first.
  std::vector<OnsetTrack> tracks(a.trials.size());
  std::vector<std::once_flag> tracked(a.trials.size());
  auto trackOf = [&](size_t i) -> const OnsetTrack& {
    std::call_once(tracked[i], [&] { tracks[i] = trackForOnsetPicture(a, a.trials[i]); });
    return tracks[i];
  };
  for (size_t i = 0; i < a.trials.size(); ++i) queue.add([&, i] { trackOf(i); });
  for (size_t s = 0; s < stretches.size(); ++s)
    queue.add([&, s] {
      std::string e;
      std::unique_ptr<VideoReader> started = startedReader(headStart, a, stretches[s]);
      const bool wasStarted = started != nullptr;
      // A reader started early that does not find its frames is tried again
      // as one opened now, and then as one that does not jump.
      if (!readStretch(a, stretches[s], decoderThreads, mayJump, &crops[s], &e, std::move(started)) &&
          (!wasStarted || !readStretch(a, stretches[s], decoderThreads, mayJump, &crops[s], &e)) &&
          (!mayJump || !readStretch(a, stretches[s], decoderThreads, false, &crops[s], &e))) {
        failed[2 + s] = e.empty() ? "the frames" : e;
        return;
      }
      // Each trial's pictures drawn while other stretches are still read.
      for (const size_t i : stretches[s].trials) {
        const TrialResult& t = a.trials[i];
        const std::string n = std::to_string(t.number);
        const size_t slot = 2 + stretches.size() + 3 * i;
        queue.add([&, s, i, slot, n] {
          const std::string name = "trial" + n + ".png";
          if (!writeTrialPicture(a, a.trials[i], crops[s].frames, (dir / name).string())) failed[slot] = name;
        });
        queue.add([&, s, i, slot, n, pxPerMm] {
          const TrialResult& trial = a.trials[i];
          const auto rest = crops[s].rests.find(trial.number);
          const std::string name = "onset" + n + ".png";
          if (!writeOnsetPicture(a, trial, trackOf(i), crops[s].frames,
                                 rest == crops[s].rests.end() ? RestPicture{} : rest->second, pxPerMm,
                                 (dir / name).string()))
            failed[slot + 1] = name;
        });
        queue.add([&, i, slot, n, pxPerMm] {
          const std::string name = "lag" + n + ".png";
          if (!writeLagPlot(a.trials[i], pxPerMm, (dir / name).string())) failed[slot + 2] = name;
        });
      }
    });
  queue.run(pool);

  std::vector<std::string> order = {failed[0], failed[1]};
  for (size_t s = 0; s < stretches.size(); ++s) {
    order.push_back(failed[2 + s]);
    for (const size_t i : stretches[s].trials)
      for (int k = 0; k < 3; ++k) order.push_back(failed[2 + stretches.size() + 3 * i + static_cast<size_t>(k)]);
  }
  for (const std::string& f : order)
    if (!f.empty()) {
      *error = f;
      return false;
    }
  return true;
}
