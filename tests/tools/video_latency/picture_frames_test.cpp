// The trial pictures decode only the frames they show, seeking by the
// file's index: every frame they show (and every rest frame they average)
// must be the frame the measuring pass numbered, pixel for pixel the frame
// a plain pass from the start decodes, whatever the container, the codec's
// frame reordering, a variable rate or coarse stamps.
#include "analysis.h"
#include "frame_sampler.h"
#include "pictures.h"
#include "tool_run.h"
#include "video_reader.h"

#include <cairo.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

namespace {

struct ContainerCase {
  const char* name;
  const char* extension;
  const char* codec;
  bool variableRate;
  bool seeks;  // the container has an index to seek by
};

void PrintTo(const ContainerCase& c, std::ostream* os) { *os << c.name; }

// Two trials far enough apart that a keyframe lies between them (the writer
// puts one every 250 frames).
MadeVideo makeClip(const std::string& dir, const ContainerCase& c) {
  SynthScene scene;
  scene.fps = 120.0;
  scene.variableRate = c.variableRate;
  std::vector<SynthTrial> trials(2);
  trials[0].idleFrames = trials[1].idleFrames = 200;
  trials[1].latency = 0.045;
  WriterSettings settings;
  settings.codec = c.codec;
  settings.fps = scene.fps;
  settings.threads = 2;
  return makeTrialsVideo(dir + "/clip." + c.extension, scene, trials, kShortPhases, settings);
}

// The crops of the same frames, and the rests' means, from one plain pass
// that numbers every frame from the start; where the camera shook, moved
// with it, or (moved false) where the regions lie in the first frame.
PictureCrops forwardCrops(const Analysis& a, const PictureCrops& shown, bool moved = true) {
  PictureCrops out;
  VideoReader reader;
  std::string error;
  if (!reader.open(a.recording.path, 2, &error)) return out;
  FrameSampler sampler;
  std::map<int, size_t> restCount;
  std::vector<uint8_t> crop;
  VideoFrame f;
  while (reader.next(&f)) {
    const size_t i = static_cast<size_t>(f.index);
    const auto it = shown.frames.find(i);
    const Rect controller = moved ? pictureRegion(a.recording, a.recording.controller, i) : a.recording.controller;
    if (it != shown.frames.end()) {
      const Rect lens = moved ? pictureRegion(a.recording, a.recording.lens, i) : a.recording.lens;
      if (!it->second.lens.empty()) sampler.crop(f.frame, lens, PixelKind::Rgb, &out.frames[i].lens);
      if (!it->second.controller.empty()) sampler.crop(f.frame, controller, PixelKind::Rgb, &out.frames[i].controller);
    }
    for (const TrialResult& t : a.trials)
      if (t.timed && i >= restPictureFirst(t) && i <= t.motion.restLast &&
          sampler.crop(f.frame, controller, PixelKind::Rgb, &crop)) {
        RestPicture& sum = out.rests[t.number];
        sum.resize(crop.size(), 0.0f);
        for (size_t k = 0; k < crop.size(); ++k) sum[k] += crop[k];
        ++restCount[t.number];
      }
  }
  for (auto& [trial, sum] : out.rests)
    for (float& v : sum) v /= static_cast<float>(restCount[trial]);
  return out;
}

// The measurement of a clip made for these tests, as the tool makes it
// (with headStart, its pictures' readers set off during it).
Analysis analysed(const MadeVideo& v, PictureHeadStart* headStart = nullptr) {
  AnalysisOptions o;
  o.video = v.path;
  o.threads = 2;
  if (headStart != nullptr)
    o.restFound = [headStart](const Analysis& partial, const TrialResult& t) { headStart->restFound(partial, t, 2); };
  return analyseVideo(o);
}

class PictureFrames : public ::testing::TestWithParam<ContainerCase> {};

TEST_P(PictureFrames, AreTheFramesTheMeasuringPassNumbered) {
  const ContainerCase& c = GetParam();
  const MadeVideo v = makeClip(workDir(std::string("picture_frames_") + c.name), c);
  ASSERT_TRUE(v.ok) << v.error;
  PictureHeadStart headStart;
  const Analysis a = analysed(v, &headStart);
  // Both trials timed, whether averaged or not (a lossy clip's rise may keep
  // them out of the average): the pictures show both alike.
  ASSERT_TRUE(a.outcome == AnalysisOutcome::Measured || a.outcome == AnalysisOutcome::NoTrial) << a.error;
  ASSERT_EQ(a.trials.size(), 2u);
  ASSERT_TRUE(a.trials[0].timed && a.trials[1].timed);

  // Read by readers opened now, and by those started during the measurement.
  PictureCrops seeking, early;
  std::string error;
  ASSERT_TRUE(readPictureFrames(a, 2, true, &seeking, &error)) << error;
  ASSERT_TRUE(readPictureFrames(a, 2, true, &early, &error, &headStart)) << error;
  EXPECT_EQ(seeking.startedEarly, 0u);
  // One reader a trial where it may seek, as many as read at once on the
  // cores given; else the one that reads them all.
  const size_t readers = c.seeks ? std::min<size_t>(2, static_cast<size_t>(pictureReaders())) : 1u;
  EXPECT_EQ(early.startedEarly, readers) << "the readers started early were not used";
  // The trials are measured at once: the second trial's rest may be known
  // first. The readers still go to the stretches read first.
  PictureHeadStart reversed;
  reversed.restFound(a, a.trials[1], 2);
  reversed.restFound(a, a.trials[0], 2);
  PictureCrops late;
  ASSERT_TRUE(readPictureFrames(a, 2, true, &late, &error, &reversed)) << error;
  EXPECT_EQ(late.startedEarly, readers) << "the second trial's rest, found first, took the reader";
  EXPECT_FALSE(seeking.seekMissed);
  if (c.seeks) {
    EXPECT_GE(seeking.jumps, 1) << "no seek over the stretch between the trials";
    EXPECT_LT(seeking.decoded, static_cast<int64_t>(a.recording.frames() * 3 / 4)) << "most of the video decoded";
  } else {
    // Without an index every stretch would decode from the start: one
    // reader reads them all, the video at most once.
    EXPECT_EQ(seeking.jumps, 0);
    EXPECT_LE(seeking.decoded, static_cast<int64_t>(a.recording.frames())) << "the video decoded more than once";
  }
  ASSERT_GT(seeking.frames.size(), 20u);

  const PictureCrops plain = forwardCrops(a, seeking);
  for (const PictureCrops* read : {&seeking, &early, &late}) {
    const char* how = read == &early ? " (started early)" : read == &late ? " (second rest found first)" : "";
    ASSERT_EQ(plain.frames.size(), read->frames.size()) << how;
    for (const auto& [frame, crops] : read->frames) {
      const FrameCrops& want = plain.frames.at(frame);
      EXPECT_TRUE(crops.lens == want.lens) << "lens of frame " << frame << " is another frame's" << how;
      EXPECT_TRUE(crops.controller == want.controller) << "controller of frame " << frame << " is another frame's"
                                                       << how;
    }
    for (const TrialResult& t : a.trials) {
      EXPECT_FALSE(read->rests.at(t.number).empty()) << how;
      EXPECT_TRUE(read->rests.at(t.number) == plain.rests.at(t.number)) << "trial " << t.number << "'s rest" << how;
    }
  }
  // The picture of the motion onset shows that frame (not only the same crop twice).
  const size_t onset = a.trials[1].motion.frame;
  EXPECT_FALSE(seeking.frames.at(onset).controller == plain.frames.at(onset - 1).controller);
}

const ContainerCase kContainers[] = {
    {"ffv1_in_matroska_millisecond_stamps", "mkv", "ffv1", false, true},
    {"h264_with_b_frames_in_mp4", "mp4", "libx264", false, true},
    {"h264_in_matroska", "mkv", "libx264", false, true},
    {"h264_variable_rate_in_mp4", "mp4", "libx264", true, true},
    {"mpeg4_in_avi", "avi", "mpeg4", false, true},
    {"h264_in_mpeg_ts_without_index", "ts", "libx264", false, false},
};

// Asked for frames far apart, the reader finds each by its time and leaves
// undecoded the frames no other frame refers to before it: B-frames of
// H.264, whose reordering puts the stamps out of decoding order. Each frame
// handed out is pixel for pixel the one a plain count from the start gives
// that number, whether reached by decoding on or by a seek.
TEST(PictureFrames, LeaveOutUnreferencedFramesBeforeTheOnesAsked) {
  const MadeVideo v = makeClip(workDir("picture_frames_unreferenced"), kContainers[1]);
  ASSERT_TRUE(v.ok) << v.error;
  const std::vector<int64_t> asked = {3, 40, 41, 120, 200, 330};
  std::map<int64_t, std::vector<uint8_t>> counted;
  std::vector<double> times;
  FrameSampler sampler;
  std::string error;
  {
    VideoReader plain;
    ASSERT_TRUE(plain.open(v.path, 2, &error)) << error;
    VideoFrame f;
    while (plain.next(&f)) {
      times.push_back(f.time);
      if (std::count(asked.begin(), asked.end(), f.index)) {
        ASSERT_TRUE(sampler.crop(f.frame, {0, 0, plain.width(), plain.height()}, PixelKind::Gray, &counted[f.index]));
      }
    }
  }
  ASSERT_GT(times.size(), static_cast<size_t>(asked.back()));
  VideoReader reader;
  ASSERT_TRUE(reader.open(v.path, 2, &error)) << error;
  std::vector<uint8_t> pixels;
  for (const int64_t i : asked) {
    VideoFrame f;
    ASSERT_TRUE(reader.skipTo(i, times[static_cast<size_t>(i)], 0.0, true)) << reader.error();
    ASSERT_TRUE(reader.next(&f));
    EXPECT_EQ(f.index, i);
    ASSERT_TRUE(sampler.crop(f.frame, {0, 0, reader.width(), reader.height()}, PixelKind::Gray, &pixels));
    EXPECT_TRUE(pixels == counted.at(i)) << "frame " << i << " is another frame's";
    if (i == 200) {
      // Up to here decoded on from the start, every frame counted but not every frame decoded.
      EXPECT_EQ(reader.jumps(), 0);
      EXPECT_LT(reader.decodedFrames(), 170) << "the unreferenced frames before frame 200 were decoded";
    }
  }
  EXPECT_GE(reader.jumps(), 1);
  EXPECT_FALSE(reader.seekMissed());
}

// How sharp a picture is: the mean square of its luma's steps between
// neighbouring pixels, across and down.
double sharpness(const RestPicture& rgb, Rect r) {
  auto luma = [&](int x, int y) {
    const float* p = &rgb[3 * static_cast<size_t>(y * r.w + x)];
    return 0.299 * p[0] + 0.587 * p[1] + 0.114 * p[2];
  };
  double sum = 0.0;
  for (int y = 0; y + 1 < r.h; ++y)
    for (int x = 0; x + 1 < r.w; ++x)
      sum += std::pow(luma(x + 1, y) - luma(x, y), 2) + std::pow(luma(x, y + 1) - luma(x, y), 2);
  return sum / (r.w * r.h);
}

// On a shaking camera the pictures crop each frame where the shake moved the
// regions: the rest picture, the mean of frames the camera moved between, is
// as sharp as one frame, where the unmoved region's mean blurs; and every
// frame shown is the moved crop, not the unmoved one.
TEST(PictureFrames, KeepStillOnAShakingCamera) {
  const std::string dir = workDir("picture_frames_shake");
  SynthScene scene;
  scene.shake = 4.0;
  scene.texturedRoom = true;
  scene.seed = 11;
  std::vector<SynthTrial> trials(2);
  trials[1].latency = 0.04;
  WriterSettings settings;
  settings.codec = "ffvhuff";
  settings.threads = 2;
  const MadeVideo v = makeTrialsVideo(dir + "/clip.nut", scene, trials, kShortPhases, settings);
  ASSERT_TRUE(v.ok) << v.error;
  const Analysis a = analysed(v);
  ASSERT_EQ(a.trials.size(), 2u);
  ASSERT_GT(a.recording.shakePatches, 0u);
  PictureCrops seeking;
  std::string error;
  ASSERT_TRUE(readPictureFrames(a, 2, true, &seeking, &error)) << error;
  const PictureCrops moved = forwardCrops(a, seeking, true), still = forwardCrops(a, seeking, false);

  size_t framesShifted = 0;
  for (const auto& [frame, crops] : seeking.frames) {
    EXPECT_TRUE(crops.controller == moved.frames.at(frame).controller) << "controller of frame " << frame;
    EXPECT_TRUE(crops.lens == moved.frames.at(frame).lens) << "lens of frame " << frame;
    const Rect at = pictureRegion(a.recording, a.recording.controller, frame);
    if (at.x == a.recording.controller.x && at.y == a.recording.controller.y) continue;
    ++framesShifted;
    if (!crops.controller.empty()) {
      EXPECT_FALSE(crops.controller == still.frames.at(frame).controller) << frame;
    }
  }
  EXPECT_GT(framesShifted, 0u) << "the camera never moved a shown frame by a pixel";
  int blurred = 0;
  for (const TrialResult& t : a.trials) {
    ASSERT_TRUE(t.timed);
    // How far the frames' regions lie from their mean place, pixels.
    std::vector<Rect> at;
    for (size_t f = restPictureFirst(t); f <= t.motion.restLast; ++f)
      at.push_back(pictureRegion(a.recording, a.recording.controller, f));
    double mx = 0.0, my = 0.0, spread = 0.0;
    for (const Rect& r : at) mx += r.x, my += r.y;
    mx /= static_cast<double>(at.size());
    my /= static_cast<double>(at.size());
    for (const Rect& r : at) spread += std::hypot(r.x - mx, r.y - my) / static_cast<double>(at.size());
    const double followed = sharpness(seeking.rests.at(t.number), a.recording.controller);
    const double unmoved = sharpness(still.rests.at(t.number), a.recording.controller);
    if (spread >= 0.75) {
      ++blurred;
      EXPECT_GT(followed, 1.2 * unmoved) << "trial " << t.number << "'s rest picture blurred by the shake (its frames "
                                      << spread << " px from their mean place)";
    }
  }
  EXPECT_GT(blurred, 0) << "the camera did not move over any rest picture's frames";
}

// The stretches read at once and the pictures drawn on several threads, and
// the stretches read on by readers started during the measurement, write
// the same files as one thread doing it all in order; and they are PNG
// files a reader takes.
TEST(PictureFiles, AreTheSameDrawnAtOnceOrInOrder) {
  const std::string dir = workDir("picture_files");
  const MadeVideo v = makeClip(dir, kContainers[1]);
  ASSERT_TRUE(v.ok) << v.error;
  PictureHeadStart headStart;
  const Analysis a = analysed(v, &headStart);
  ASSERT_EQ(a.trials.size(), 2u);
  ASSERT_TRUE(a.trials[0].timed && a.trials[1].timed);
  const std::string inOrder = dir + "/in_order", atOnce = dir + "/at_once", early = dir + "/started_early";
  for (const std::string& d : {inOrder, atOnce, early}) std::filesystem::create_directories(d);
  std::string error;
  ASSERT_TRUE(writePictures(a, inOrder, 2, 0.0, &error, 1)) << error;
  ASSERT_TRUE(writePictures(a, atOnce, 4, 0.0, &error, 6)) << error;
  ASSERT_TRUE(writePictures(a, early, 2, 0.0, &error, 0, &headStart)) << error;
  for (const std::string& other : {atOnce, early})
    for (const char* name : {"plot.png", "trial1.png", "trial2.png", "onset1.png", "onset2.png"}) {
      const std::string one = readText(inOrder + "/" + name), two = readText(other + "/" + name);
      ASSERT_FALSE(one.empty()) << name << " not written";
      EXPECT_TRUE(one == two) << other << "/" << name << " differs";
      cairo_surface_t* png = cairo_image_surface_create_from_png((other + "/" + name).c_str());
      EXPECT_EQ(cairo_surface_status(png), CAIRO_STATUS_SUCCESS) << name << " is not a PNG file";
      EXPECT_GE(cairo_image_surface_get_width(png), 1000) << name;
      cairo_surface_destroy(png);
      EXPECT_EQ(std::distance(std::filesystem::directory_iterator(inOrder), std::filesystem::directory_iterator()),
                std::distance(std::filesystem::directory_iterator(other), std::filesystem::directory_iterator()));
    }
}

INSTANTIATE_TEST_SUITE_P(Containers, PictureFrames, ::testing::ValuesIn(kContainers),
                         [](const auto& param) { return std::string(param.param.name); });

}  // namespace
