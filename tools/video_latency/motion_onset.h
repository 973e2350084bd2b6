#pragma once
// The controller signal of one trial: how far the controller region departs
// from its picture at rest, and the first moment it leaves that rest.
#include "recording.h"

#include <cstddef>
#include <string>
#include <vector>

constexpr double kDefaultMadMultiple = 6.0;

// The onset rule on a departure signal d (one value a frame, times t) whose
// first restCount values are the controller at rest. The motion is the
// stretch above the threshold that holds the frame of the change to green
// (photon), or the first one after it.
struct OnsetRule {
  bool found = false;
  std::string problem;
  float baseline = 0.0f;   // median departure at rest
  float threshold = 0.0f;  // what the motion must pass: baseline + a multiple of the rest's spread, or more
  size_t frame = 0;        // first frame at or after the onset (index into d)
  double time = 0.0;       // onset, between frames where the rise allows it
};
OnsetRule findOnset(const std::vector<double>& t, const std::vector<float>& d, size_t restCount, size_t photon,
                    double madMultiple);

struct MotionOnset {
  bool found = false;
  std::string problem;
  size_t restFirst = 0;  // the still frames the rest picture is averaged from
  size_t restLast = 0;
  size_t windowFirst = 0;  // departure[i] belongs to frame windowFirst + i
  std::vector<float> departure;
  float baseline = 0.0f;
  float threshold = 0.0f;
  float restSpread = 0.0f;  // the departure's standard deviation at rest
  size_t frame = 0;         // the first frame of the rise
  // The controller's displacement along its early motion, per window frame:
  // 0 at rest, 1 at the rise's reference frame. The rise's start is fitted
  // to the frames fitFirst..fitLast (window indices).
  std::vector<float> displacement;
  float displacementNoise = 0.0f;
  // The variance of a slow wander of the displacement at rest (a shaken
  // camera's picture not quite followed), correlated from frame to frame;
  // 0 where the rest shows none.
  float displacementWander = 0.0f;
  size_t fitFirst = 0;
  size_t fitLast = 0;
  // The displacement in the tenth of a second before the fit's frames, from
  // rest: a slow approach (a hand) when large.
  float approach = 0.0f;
  double time = 0.0;  // the fitted onset (set by the analysis)
};

// stillFirst: the first frame the headset asked the controller to lie still;
// photonFrame/photonTime: the trial's change to green.
MotionOnset findMotionOnset(const Recording& rec, size_t stillFirst, size_t photonFrame, double photonTime,
                            double madMultiple);
