#include "pictures.h"

#include "frame_sampler.h"
#include "plot.h"
#include "trial_picture.h"
#include "video_reader.h"

#include <filesystem>
#include <set>

namespace {

// One more pass over the video for the pixels of the frames the trial pictures show.
bool collectCrops(const Analysis& a, int threads, std::map<size_t, FrameCrops>* out, std::string* error) {
  std::set<size_t> lensFrames, controllerFrames;
  auto around = [&](std::set<size_t>& into, size_t centre) {
    for (int i = -kFramesAroundOnset; i <= kFramesAroundOnset; ++i) {
      const long long f = static_cast<long long>(centre) + i;
      if (f >= 0 && f < static_cast<long long>(a.recording.frames())) into.insert(static_cast<size_t>(f));
    }
  };
  for (const TrialResult& t : a.trials) {
    around(lensFrames, t.lens.green ? t.lens.photonFrame : t.lens.redLast);
    if (t.measured) around(controllerFrames, t.motion.frame);
  }
  if (lensFrames.empty() && controllerFrames.empty()) return true;
  const size_t last = std::max(lensFrames.empty() ? 0 : *lensFrames.rbegin(),
                               controllerFrames.empty() ? 0 : *controllerFrames.rbegin());
  VideoReader reader;
  if (!reader.open(a.recording.path, threads, error)) return false;
  FrameSampler sampler;
  VideoFrame frame;
  while (reader.next(&frame)) {
    const size_t i = static_cast<size_t>(frame.index);
    if (lensFrames.count(i)) sampler.crop(frame.frame, a.recording.lens, PixelKind::Rgb, &(*out)[i].lens);
    if (controllerFrames.count(i))
      sampler.crop(frame.frame, a.recording.controller, PixelKind::Rgb, &(*out)[i].controller);
    if (i >= last) break;
  }
  return true;
}

}  // namespace

bool writePictures(const Analysis& a, const std::string& folder, int threads, std::string* error) {
  const std::filesystem::path dir(folder);
  if (a.recording.frames() >= 2 && !writeOverviewPlot(a, (dir / "plot.png").string())) {
    *error = "plot.png";
    return false;
  }
  std::map<size_t, FrameCrops> crops;
  if (!collectCrops(a, threads, &crops, error)) return false;
  for (const TrialResult& t : a.trials) {
    const std::string name = "trial" + std::to_string(t.number) + ".png";
    if (!writeTrialPicture(a, t, crops, (dir / name).string())) {
      *error = name;
      return false;
    }
  }
  return true;
}
