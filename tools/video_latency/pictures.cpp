#include "pictures.h"

#include "frame_sampler.h"
#include "lag_plot.h"
#include "onset_picture.h"
#include "plot.h"
#include "trial_picture.h"
#include "video_reader.h"

#include <filesystem>
#include <set>

namespace {

// One more pass over the video for the pixels of the frames the trial
// pictures show, and each timed trial's controller region at rest (its mean).
bool collectCrops(const Analysis& a, int threads, std::map<size_t, FrameCrops>* out,
                  std::map<int, RestPicture>* rests, std::string* error) {
  std::set<size_t> lensFrames, controllerFrames;
  auto around = [&](std::set<size_t>& into, size_t centre) {
    for (int i = -kFramesAroundOnset; i <= kFramesAroundOnset; ++i) {
      const long long f = static_cast<long long>(centre) + i;
      if (f >= 0 && f < static_cast<long long>(a.recording.frames())) into.insert(static_cast<size_t>(f));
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
  if (lensFrames.empty() && controllerFrames.empty()) return true;
  const size_t last = std::max(lensFrames.empty() ? 0 : *lensFrames.rbegin(),
                               controllerFrames.empty() ? 0 : *controllerFrames.rbegin());
  std::map<int, size_t> restCount;
  std::vector<uint8_t> restCrop;
  VideoReader reader;
  if (!reader.open(a.recording.path, threads, error)) return false;
  FrameSampler sampler;
  VideoFrame frame;
  while (reader.next(&frame)) {
    const size_t i = static_cast<size_t>(frame.index);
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
    if (i >= last) break;
  }
  for (auto& [trial, sum] : *rests)
    for (float& v : sum) v /= static_cast<float>(restCount[trial]);
  return true;
}

}  // namespace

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
  std::map<size_t, FrameCrops> crops;
  std::map<int, RestPicture> rests;
  if (!collectCrops(a, threads, &crops, &rests, error)) return false;
  for (const TrialResult& t : a.trials) {
    const std::string name = "trial" + std::to_string(t.number) + ".png";
    if (!writeTrialPicture(a, t, crops, (dir / name).string())) {
      *error = name;
      return false;
    }
    const std::string onset = "onset" + std::to_string(t.number) + ".png";
    if (!writeOnsetPicture(a, t, crops, rests[t.number], pxPerMm, (dir / onset).string())) {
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
