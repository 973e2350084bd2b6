#pragma once
// Where a quiet channel first leaves its rest: the motion sensor's movements
// and the cue's sounds. Rest is judged by the median and the median absolute
// deviation of a window; an onset needs a whole rest window before it, and
// is traced back along its rise to where it left the noise.
#include <string>
#include <vector>

constexpr float kOnsetSpreads = 8.0f;  // the threshold, in rest spreads
constexpr double kRestSeconds = 0.2;

struct Onset {
  double time = 0.0;         // seconds
  double uncertainty = 0.0;  // seconds
  float rest = 0.0f;         // rest level before it
  float threshold = 0.0f;    // departure that counted
  double highFrequencyHz = 0.0;  // a rough dominant frequency of the 50 ms after it
};

struct OnsetAnalysis {
  float noise = 0.0f;  // rest spread (standard deviation estimate)
  float threshold = 0.0f;
  std::vector<Onset> onsets;
  double typicalHz = 0.0;  // median of the onsets' frequencies
  double activeShare = 0.0;  // share of the recording away from rest
  double humHz = 0.0;        // mains hum taken out before the search; 0: none
};

OnsetAnalysis findOnsets(const std::vector<float>& x, int sampleRate);
