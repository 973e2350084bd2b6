#pragma once
// Judges a traced run: every measurement's threshold recomputed from the
// handed-out positions, the frame whose pose first moved beyond it, the
// first green frame of each eye, and green that no move called for.
#include "console_log.h"
#include "trace_reader.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct EyeJudgement {
  bool green = false;  // a green start was matched to the move (or the lone early one)
  uint64_t greenFrame = 0;
  int64_t lagFrames = 0;                // green frame minus move frame; negative: green came first
  double lagMs = 0.0;                   // the same in predicted display time
  std::vector<uint64_t> falseTriggers;  // frames where green started without a move behind it
};

enum class MeasurementEnd { Analysed, Restarted, Unfinished };

struct Measurement {
  int number = 0;
  uint64_t startFrame = 0;
  MeasurementEnd end = MeasurementEnd::Unfinished;
  uint64_t restartFrame = 0;
  // Analysed measurements only:
  uint64_t armedFrame = 0;
  uint64_t watchedUntil = 0;  // last frame before the next analysis, or of the trace
  float maxDelta = 0.0f;
  float threshold = 0.0f;
  std::string driftPrinted, movePrinted;  // as the console printed them; empty without one
  bool moved = false;
  uint64_t movedFrame = 0;
  float movedDistance = 0.0f;
  EyeJudgement eye[2];  // 0 left, 1 right
  std::vector<std::string> faults;
  std::vector<std::string> notes;
};

struct RunJudgement {
  size_t rows = 0;
  size_t rendered = 0;
  uint64_t firstFrame = 0, lastFrame = 0;
  double periodMs = 0.0;  // 0: fewer than two frames
  bool console = false;
  size_t consoleStarts = 0, consoleMoves = 0;
  std::vector<Measurement> measurements;
  size_t analysed = 0;
  std::vector<std::string> faults;
  std::vector<std::string> notes;
};

// console is null when no console output was given.
RunJudgement judgeRun(const std::vector<TraceFrame>& trace, const ConsoleLog* console);

bool hasFaults(const RunJudgement& run);
