#pragma once
// The photodiode's channel: the display's pulses (or, on a steadily lit
// display, its steps), the refresh rate and persistence they show, and the
// times at which the brightness changes from one level to another.
#include <string>
#include <vector>

// One pulse slot of the display: a pulse seen at its rising edge, or a
// frame without light where the refresh rate said a pulse was due.
struct LightSlot {
  double time = 0.0;      // seconds: half way up the rising edge, or when the pulse was due
  float amplitude = 0.0f;  // height of the rising edge; 0 for a dark slot
  bool seen = false;
  bool clipped = false;
};

struct LightChange {
  double time = 0.0;            // seconds: the first pulse (or step) at the new level
  double uncertainty = 0.0;     // seconds
  float from = 0.0f, to = 0.0f;  // pulse heights (a step's base and top on a steadily lit display)
  bool clipped = false;
  std::string note;  // why the time is less certain, when it is
};

struct LightAnalysis {
  bool pulsed = false;
  double refreshHz = 0.0;
  double persistenceMs = 0.0;
  double pulseWidthSamples = 0.0;
  double regularShare = 0.0;  // share of the recording covered by a regular pulse train
  size_t pulses = 0;
  size_t steps = 0;  // edges on a steadily lit display
  std::vector<LightSlot> slots;
  std::vector<LightChange> changes;
  std::string description;
};

LightAnalysis analyseLight(const std::vector<float>& x, int sampleRate);
