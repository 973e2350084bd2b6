#pragma once
// The pictures a person checks a measurement with: plot.png, the two
// signals over the whole video with every onset marked, and trial<N>.png,
// the frames around each onset beside a close-up of the signals; lag<N>.png,
// the lag through the movement where the marker was followed.
#include "analysis.h"
#include "onset_picture.h"
#include "trial_picture.h"
#include "video_reader.h"

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>


// The pixels the trial pictures show: the regions in the frames around each
// onset (by the measuring pass's frame numbers) and each timed trial's
// controller region at rest, averaged over its last rest frames; how they
// were read.
struct PictureCrops {
  std::map<size_t, FrameCrops> frames;
  std::map<int, RestPicture> rests;  // by trial number
  size_t shown = 0;        // frames cropped
  int64_t decoded = 0;     // frames decoded for them
  int64_t jumps = 0;       // seeks made
  size_t startedEarly = 0;  // stretches read on by a reader started during the measurement
  bool seekMissed = false;  // a seek did not come to its frame: read from the start again
};

// The rest picture is the mean of at most this many frames at rest, the last
// before the motion.
constexpr size_t kRestPictureFrames = 32;

// The first of the frames a timed trial's rest picture is averaged from (the
// last is its motion.restLast).
size_t restPictureFirst(const TrialResult& t);

// The region as the pictures crop it from a frame: moved by whole pixels
// where the measuring pass found the camera's shake had moved the picture.
Rect pictureRegion(const Recording& r, Rect region, size_t frame);

// Stretches the pictures read at once where the file lets them seek: half
// the cores the process is given, 1 to 8.
int pictureReaders();

// The pictures' readers started while the trials are still measured: as
// soon as a trial's rest is known (AnalysisOptions::restFound), a reader
// seeks to the keyframe before the first frame its pictures show and
// decodes on to it, beside the rest of the analysis; the pictures go on
// from there. For the first trials, as many as the pictures read at once,
// whatever order their rests are found in; where the file has no index,
// for the first trial only (one reader reads every stretch from there).
class PictureHeadStart {
 public:
  PictureHeadStart() = default;
  PictureHeadStart(const PictureHeadStart&) = delete;
  PictureHeadStart& operator=(const PictureHeadStart&) = delete;
  ~PictureHeadStart();

  // threads: decoder threads in all, as for writePictures.
  void restFound(const Analysis& partial, const TrialResult& trial, int threads);
  // Trial `number`'s reader, waited for, if it stands at or before frame
  // `first`; null otherwise (none started, or it failed).
  std::unique_ptr<VideoReader> take(int number, size_t first);

 private:
  struct Start {
    int number = 0;
    size_t frame = 0;  // the frame it holds for next()
    bool ok = false;
    std::unique_ptr<VideoReader> reader;
    std::thread thread;
  };
  std::mutex mutex_;
  std::vector<std::unique_ptr<Start>> starts_;
  bool indexChecked_ = false, indexed_ = false;
};

// Decodes only the frames shown and those leading to them from the keyframe
// before (mayJump, where the file's index has one), or every frame up to
// the last shown; each checked to be the frame the measuring pass numbered.
// With mayJump, trials far apart are read at once, each stretch by its own
// decoder (threads: decoder threads in all, 0 for the library's choice).
// headStart: readers already on their way (null: none).
bool readPictureFrames(const Analysis& a, int threads, bool mayJump, PictureCrops* out, std::string* error,
                       PictureHeadStart* headStart = nullptr);

// workers: stretches read and pictures drawn at once; 0 for as many as
// help on this machine, 1 for one after another. The files are the same
// whatever the number.
bool writePictures(const Analysis& a, const std::string& folder, int threads, double pxPerMm, std::string* error,
                   int workers = 0, PictureHeadStart* headStart = nullptr);
