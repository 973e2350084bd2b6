#pragma once
// Frame timestamps stored coarser than the frames need: Matroska keeps
// milliseconds, so a 240 frames/s video's frames seem 4 or 5 ms apart
// instead of 4.167. Where the frames came at a steady rate (a dropped frame
// allowed), their times are put back on it; elsewhere every time is known
// only to the stamps' resolution.
#include <vector>

struct FrameTiming {
  double quantum = 0.0;  // the stamps' resolution, seconds
  bool coarse = false;   // the stamps round the frame times by a part of their interval
  bool steady = false;   // coarse, and the frames were put back on a steady rate
  double interval = 0.0;  // that rate's interval, seconds
  double error = 0.0;     // what each time may still be off by, seconds
};

// quantum: the stream's time base (0: unknown). Retimes *time in place when the frames came steadily.
FrameTiming regulariseTimes(std::vector<double>* time, double quantum);
