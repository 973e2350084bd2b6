#pragma once
// A filmed latency measurement, made up: what the headset lens shows frame
// by frame at its own refresh rate, and where the controller lies and moves.
// The truth of each trial (when the controller began to move, when the
// green light came) is known exactly, so a measurement can be checked.
#include "colour.h"
#include "rect.h"

#include <string>
#include <vector>

// One trial as the headset runs it: grey idle, the press (black while
// settling, blue while sampling), red while armed, green from the frame
// that saw the motion.
struct SynthTrial {
  int idleFrames = 30;   // headset frames of grey before the press
  int armedFrames = 60;  // headset frames of red before the green
  double latency = 0.030;  // seconds from the controller's first motion to the green light
  bool greenComes = true;  // false: A is pressed again while armed, the red turns black
};

struct HeadsetPhases {  // headset frames
  int settle = 300;
  int sampling = 301;
  int hold = 300;
};

// A picture the lens shows (the headset's own eye image), linear light.
struct EyePicture {
  int width = 0;
  int height = 0;
  std::vector<Linear> pixels;
  Linear mean{};
};

// What the headset display shows from start on (seconds), until the next frame.
struct HeadsetFrame {
  double start = 0.0;
  Linear colour{};   // the whole lens, or the mean of the picture
  int picture = -1;  // index into Headset::pictures, or -1 for a plain colour
};

struct Headset {
  double period = 1.0 / 90.0;
  std::vector<HeadsetFrame> frames;
  std::vector<EyePicture> pictures;
};

struct SynthScene {
  int width = 160;
  int height = 120;
  double fps = 240.0;          // the camera's nominal rate
  bool variableRate = false;   // irregular frame intervals, and a dropped frame inside each latency
  unsigned seed = 1;
  double exposure = 1.0;       // part of the frame period the shutter is open from the frame's time on: motion blur
  int timeSamples = 8;         // moments the exposure is made of
  double noise = 2.0;          // sensor noise, standard deviation in 8-bit codes
  bool lowPersistence = false;  // the display flashes each frame for `persistence` seconds
  double persistence = 0.002;
  bool cubeWall = false;       // the wall of red cubes in front of the green (B on)
  double lensGlow = 0.0;       // light on the lens from the room, each channel, linear
  double lensX = 112.0;        // lens disc centre and radius, pixels
  double lensY = 44.0;
  double lensRadius = 22.0;
  Rect controller = {14, 78, 40, 22};  // where the controller lies at rest
  double speed = 450.0;        // pixels a second once it moves
  double travel = 26.0;        // pixels it moves in a trial
  double pushTime = 0.0;       // > 0: a smooth push (minimum jerk) taking this long instead of a constant speed
  double handLead = 0.0;       // > 0: a hand slides in behind the controller this long before each push and pushes it
  // A handheld or bumped camera: the picture wanders by about this many
  // pixels and is bumped by twice that now and then; its exposure's gain
  // swings by up to this part; a rolling shutter starts each row's exposure
  // readout * row / height seconds after the frame's time.
  double shake = 0.0;
  double exposureDrift = 0.0;
  bool texturedRoom = false;  // random tiles behind, for the shake to be followed; else a faint check pattern
  double readout = 0.0;
  double lead = 0.25;          // seconds of video before the headset's first frame
  double tail = 0.25;          // seconds of video after the headset's last frame
  // A sound track with the cue at each press of A (the lens turning black),
  // `cueDelay` after it; presses (0-based) in silentPresses play none, and
  // strayCues (seconds from the first frame) sound with no press.
  bool cueSound = false;
  double cueDelay = 0.15;
  std::vector<int> silentPresses;
  std::vector<double> strayCues;
  double soundNoise = 0.003;  // the track's hiss, standard deviation of full scale
  // The controller's black marker in the lens: each headset frame shows it
  // where the controller was `lag` before the frame began, moved by
  // markerScale along (markerDirX, markerDirY) from its rest. The lag is the
  // trial's latency until the green, then eases to markerSettledLag over
  // markerCatchUp (the runtime's prediction catching up).
  bool marker = false;
  double markerSettledLag = 0.008;
  double markerCatchUp = 0.06;
  double markerScale = 0.4;
  double markerDirX = -0.97;  // the lens shows the motion mirrored and a little tilted
  double markerDirY = 0.24;
  // Latency of each change from red to green, in order (the last one repeats),
  // when the headset comes from pictures rather than from trials.
  std::vector<double> latencies;
};

// Scales the default layout (made for 160x120) to a picture size.
void scaleLayout(SynthScene* scene, int width, int height);

// Headset frames at refresh hz for the trials.
Headset headsetFromTrials(const std::vector<SynthTrial>& trials, HeadsetPhases phases, double hz);

struct SynthTruth {
  double motionTime = 0.0;  // seconds after the video's first frame
  double greenTime = 0.0;
  double latency() const { return greenTime - motionTime; }
};

// The trials' truth: each change from red to green in the headset frames,
// with the latency the scene or the trials give it.
std::vector<SynthTruth> truthOf(const SynthScene& scene, const Headset& headset,
                                const std::vector<SynthTrial>* trials);

// When the controller of a trial had first moved `pixels` from its rest
// (the push as the renderer draws it), seconds after the video's first frame.
double timeMoved(const SynthScene& scene, const SynthTruth& truth, double pixels);

// The marker's lag in the headset frame shown from displayTime on (seconds
// after the video's first frame), and the lag at equal displacement the
// marker shows for the controller's position at controllerTime: the lag of
// the frame that shows that position.
double markerLag(const SynthScene& scene, const SynthTruth& truth, double displayTime);
double markerLagAtMotion(const SynthScene& scene, const SynthTruth& truth, double controllerTime);

// When each cue's sound begins, seconds after the video's first frame, in order.
std::vector<double> cueTimes(const SynthScene& scene, const Headset& headset);
// The sound track of the scene: hiss, and a decaying tone burst at each cue.
std::vector<float> soundTrack(const SynthScene& scene, const Headset& headset, double duration, int rate);

// The camera frame times, seconds from the first frame.
std::vector<double> cameraTimes(const SynthScene& scene, const Headset& headset,
                                const std::vector<SynthTruth>& truth);

// Where the lens disc's bounding box and the controller's whole path lie.
Rect lensBox(const SynthScene& scene);
Rect controllerPath(const SynthScene& scene);
