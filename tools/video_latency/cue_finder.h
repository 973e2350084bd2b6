#pragma once
// Quobbin's cue in a sound track: a short burst that rises within a few
// milliseconds well above the track's own noise and dies away, once at each
// test start.
#include "sound_track.h"

#include <vector>

struct CueSearch {
  std::vector<double> onsets;  // seconds after the first video frame
  double noise = 0.0;          // the track's rms level between sounds, full scale 1
  double threshold = 0.0;      // the level a burst must pass
};

CueSearch findCues(const SoundTrack& sound);
