#pragma once
// Drives a MotionTest frame by frame through runFrame, the way the XR frame
// does (fresh batch on the real short arena, console, audio engine), and
// records what each frame produced.
#include "app/console_out.h"
#include "audio/audio_engine.h"
#include "motion/motion_test.h"

#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

enum class Phase { Idle, Settling, Sampling, Armed, Hold, Overlapping };

Phase phaseOf(const MotionTest& test);
const char* phaseName(Phase phase);

struct FrameRecord {
  std::string console;  // text written in this frame
  Vec3 cubeColor;       // colour of the enclosing cube in this frame's batch
  Phase phase;          // after the frame
  uint32_t vertices;
  uint32_t indices;
  std::vector<uint16_t> cues;  // sounds requested in this frame
};

// Input of a frame with only the right hand located.
MotionTestInput rightHandInput(Vec3 right, bool startPressed = false, bool noisePressed = false);

class MotionRun {
 public:
  MotionRun();
  ~MotionRun();

  // Runs frames 1..count (or continues after the last one), asking script
  // for each frame's input by its 1-based number.
  void run(int count, const std::function<MotionTestInput(int frame)>& script);
  void frame(const MotionTestInput& input);

  const MotionTest& test() const { return *test_; }
  const FrameRecord& at(int frame) const { return records_.at(static_cast<size_t>(frame - 1)); }
  int frames() const { return static_cast<int>(records_.size()); }

  std::string transcript() const;
  // Frames whose cube colour differs from the frame before (frame 0 being
  // the initial grey), with the new colour.
  std::vector<std::pair<int, Vec3>> colorChanges() const;
  // Frames that wrote to the console, with the text they wrote.
  std::vector<std::pair<int, std::string>> messages() const;
  // Frames that requested a sound, with the sound numbers.
  std::vector<std::pair<int, uint16_t>> cues() const;

 private:
  std::string takeConsole();

  std::unique_ptr<MotionTest> test_;
  std::unique_ptr<AudioEngine> audio_;
  std::FILE* consoleFile_;
  long consoleRead_ = 0;
  ConsoleOut console_;
  std::vector<FrameRecord> records_;
};

constexpr Vec3 kTestGrey = {0.1f, 0.1f, 0.1f};
constexpr Vec3 kTestBlack = {0.0f, 0.0f, 0.0f};
constexpr Vec3 kTestBlue = {0.0f, 0.0f, 1.0f};
constexpr Vec3 kTestRed = {1.0f, 0.0f, 0.0f};
constexpr Vec3 kTestGreen = {0.0f, 1.0f, 0.0f};

extern const char* const kPlaceText;
extern const char* const kDelayText;
extern const char* const kCompleteText;
