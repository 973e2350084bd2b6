#include "pictures.h"

#include "frame_sampler.h"
#include "lag_plot.h"
#include "onset_picture.h"
#include "plot.h"
#include "trial_picture.h"
#include "video_reader.h"

#include <cmath>
#include <filesystem>
#include <iterator>
#include <set>

// Every frame is checked to be the one the measuring pass numbered, by its
// time (within half a frame interval where the measuring pass put coarse
// stamps back on a steady rate).
bool readPictureFrames(const Analysis& a, int threads, bool mayJump, PictureCrops* crops, std::string* error) {
  *crops = PictureCrops{};
  std::map<size_t, FrameCrops>* out = &crops->frames;
  std::map<int, RestPicture>* rests = &crops->rests;
  std::set<size_t> lensFrames, controllerFrames;
  const size_t frames = a.recording.frames();
  auto around = [&](std::set<size_t>& into, size_t centre) {
    for (int i = -kFramesAroundOnset; i <= kFramesAroundOnset; ++i) {
      const long long f = static_cast<long long>(centre) + i;
      if (f >= 0 && f < static_cast<long long>(frames)) into.insert(static_cast<size_t>(f));
    }
  };
  for (const TrialResult& t : a.trials) {
    around(lensFrames, t.lens.green ? t.lens.photonFrame : t.lens.redLast);
    if (t.timed) around(controllerFrames, t.motion.frame);
    if (t.timed) controllerFrames.insert({t.motion.frame, t.lens.photonFrame});
  }
  std::map<size_t, int> restOf;  // frame -> the trial whose rest it is
  for (const TrialResult& t : a.trials)
    if (t.timed)
      for (size_t f = t.motion.restFirst; f <= t.motion.restLast; ++f) restOf[f] = t.number;
  std::set<size_t> needed(lensFrames.begin(), lensFrames.end());
  needed.insert(controllerFrames.begin(), controllerFrames.end());
  for (const auto& [f, trial] : restOf) needed.insert(f);
  while (!needed.empty() && *needed.rbegin() >= frames) needed.erase(std::prev(needed.end()));
  crops->shown = needed.size();
  if (needed.empty()) return true;
  std::map<int, size_t> restCount;
  std::vector<uint8_t> restCrop;
  VideoReader reader;
  if (!reader.open(a.recording.path, threads, error)) return false;
  const double tolerance = a.timing.steady ? a.timing.interval / 2.0 : 0.0;
  FrameSampler sampler;
  VideoFrame frame;
  for (const size_t i : needed) {
    const double time = a.recording.time[i];
    if (!reader.skipTo(static_cast<int64_t>(i), time, tolerance, mayJump) || !reader.next(&frame)) {
      *error = reader.error();
      return false;
    }
    if (frame.index != static_cast<int64_t>(i) || std::fabs(frame.time - time) > tolerance) {
      *error = a.recording.path + ": frame " + std::to_string(i + 1) + " did not come again as it was measured";
      return false;
    }
    if (lensFrames.count(i)) sampler.crop(frame.frame, a.recording.lens, PixelKind::Rgb, &(*out)[i].lens);
    if (controllerFrames.count(i))
      sampler.crop(frame.frame, a.recording.controller, PixelKind::Rgb, &(*out)[i].controller);
    const auto rest = restOf.find(i);
    if (rest != restOf.end() && sampler.crop(frame.frame, a.recording.controller, PixelKind::Rgb, &restCrop)) {
      RestPicture& sum = (*rests)[rest->second];
      sum.resize(restCrop.size(), 0.0f);
      for (size_t k = 0; k < restCrop.size() && k < sum.size(); ++k) sum[k] += restCrop[k];
      ++restCount[rest->second];
    }
  }
  for (auto& [trial, sum] : *rests)
    for (float& v : sum) v /= static_cast<float>(restCount[trial]);
  crops->decoded = reader.decodedFrames();
  crops->jumps = reader.jumps();
  crops->seekMissed = reader.seekMissed();
  return true;
}

bool writePictures(const Analysis& a, const std::string& folder, int threads, double pxPerMm, std::string* error) {
  const std::filesystem::path dir(folder);
  if (a.recording.frames() >= 2 && !writeOverviewPlot(a, (dir / "plot.png").string())) {
    *error = "plot.png";
    return false;
  }
  if (!writeLagOverview(a, (dir / "lag.png").string())) {
    *error = "lag.png";
    return false;
  }
  // Jumps only where the measuring pass skipped no frame whose timestamp did
  // not rise (there a time does not name one frame alone); should they not
  // find the frames as measured, one pass from the start reads them.
  PictureCrops read;
  if (!readPictureFrames(a, threads, a.recording.skippedFrames == 0, &read, error) &&
      (a.recording.skippedFrames != 0 || !readPictureFrames(a, threads, false, &read, error)))
    return false;
  const std::map<size_t, FrameCrops>& crops = read.frames;
  for (const TrialResult& t : a.trials) {
    const std::string name = "trial" + std::to_string(t.number) + ".png";
    if (!writeTrialPicture(a, t, crops, (dir / name).string())) {
      *error = name;
      return false;
    }
    const std::string onset = "onset" + std::to_string(t.number) + ".png";
    if (!writeOnsetPicture(a, t, crops, read.rests[t.number], pxPerMm, (dir / onset).string())) {
      *error = onset;
      return false;
    }
    const std::string lag = "lag" + std::to_string(t.number) + ".png";
    if (!writeLagPlot(t, pxPerMm, (dir / lag).string())) {
      *error = lag;
      return false;
    }
  }
  return true;
}
