#pragma once
// How the camera's frames sample time. A frame's timestamp is the start of
// its exposure, which lasts `exposure` seconds; a rolling shutter starts
// each row later than the one above it, the last `readout` seconds after the
// first. Unknown values give a range the onsets are placed across.
#include <vector>

struct Shutter {
  double period = 0.0;  // the median frame interval, seconds
  bool exposureGiven = false;
  double exposure = 0.0;  // seconds, when given
  bool readoutGiven = false;
  double readout = 0.0;  // seconds; 0 (a global shutter) when not given

  // The exposures the onsets are placed with: the one given, or from none
  // at all to the whole frame interval when it is not known.
  std::vector<double> exposures() const;
  // When the rows at this part of the frame height start their exposure,
  // after the frame's timestamp.
  double rowDelay(double rowFraction) const { return readout * rowFraction; }
};

// A time known to lie between lo and hi.
struct Interval {
  double lo = 0.0;
  double hi = 0.0;
  double mid() const { return (lo + hi) / 2.0; }
  double half() const { return (hi - lo) / 2.0; }
};

Interval unite(Interval a, Interval b);

// The median of the intervals between frame times; 0 for fewer than two frames.
double medianInterval(const std::vector<double>& time);
