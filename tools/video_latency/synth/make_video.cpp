/*
 * Works out the camera's frame times, then renders and encodes frame by frame through one reused
 * buffer, stopping at the first failed write.
 */
#include "make_video.h"

#include "render.h"

bool makeVideo(const std::string& path, const SynthScene& scene, const Headset& headset,
               const std::vector<SynthTruth>& truth, WriterSettings settings, std::string* error) {
  settings.fps = scene.fps;
  settings.exactTimes = settings.exactTimes || scene.variableRate;
  const std::vector<double> times = cameraTimes(scene, headset, truth);
  // The sound's length includes the last frame's own 1 / fps; the empty test guards times.back().
  if (scene.cueSound && !times.empty())
    settings.audio = soundTrack(scene, headset, times.back() + 1.0 / scene.fps, settings.audioRate);
  VideoWriter writer;
  if (!writer.open(path, scene.width, scene.height, settings, error)) return false;
  SceneRenderer renderer(scene, headset, truth);
  std::vector<uint8_t> rgb;
  for (double t : times) {
    renderer.frame(t, &rgb);
    if (!writer.write(rgb, t, error)) return false;
  }
  return writer.finish(error);
}
