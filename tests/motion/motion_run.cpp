/*
 * Runs a MotionTest one frame at a time and turns its side effects into records that tests can
 * query by frame number. Each frame gets a new batch, and after the test has run, the console
 * text, cube colour, phase, counts and sounds are collected into one record. Console text and
 * sounds are drained every time, so a record holds only what its own frame produced. The query
 * methods then walk the stored records and leave the test untouched.
 */
#include "motion_run.h"

#include "../support/memory_arena_once.h"
#include "../support/test_output.h"
#include "motion/add_sphere.h"
#include "motion/cube_batch.h"
#include "vec_compare.h"

#include <gtest/gtest.h>
#include <unistd.h>

const char* const kPlaceText = "\nPlace the controllers on a static surface.";
const char* const kDelayText = "\nDelay over. Measuring Drift";
const char* const kCompleteText = "\n=== Test Complete. ===\n";

// The flags may be set together, so they are counted first: measuring with detected gives 2 and
// thus Overlapping. The settling flag is already true in an idle test and means something only
// while measuring, so it is read last.
Phase phaseOf(const MotionTest& test) {
  const int parts = int{test.measuring} + int{test.armed} + int{test.detected};
  if (parts == 0) return Phase::Idle;
  if (parts > 1) return Phase::Overlapping;
  if (test.measuring) return test.settling ? Phase::Settling : Phase::Sampling;
  return test.armed ? Phase::Armed : Phase::Hold;
}

const char* phaseName(Phase phase) {
  switch (phase) {
    case Phase::Idle: return "Idle";
    case Phase::Settling: return "Settling";
    case Phase::Sampling: return "Sampling";
    case Phase::Armed: return "Armed";
    case Phase::Hold: return "Hold";
    case Phase::Overlapping: return "Overlapping";
  }
  return "?";
}

MotionTestInput rightHandInput(Vec3 right, bool startPressed, bool noisePressed) {
  MotionTestInput input{};
  input.startPressed = startPressed;
  input.noisePressed = noisePressed;
  input.handLocated[kRightHand] = true;
  input.handPosition[kRightHand] = right;
  // The input carries the right hand's position twice; both must name the same point.
  input.rightPosition = right;
  return input;
}

MotionRun::MotionRun() : test_(std::make_unique<MotionTest>()), audio_(std::make_unique<AudioEngine>()) {
  ensureMemoryArena();
  consoleFile_ = makeTestFile();
  // The handle is only the file's descriptor in another type, so the file has to stay open for as
  // long as frames are run.
  console_.handle = reinterpret_cast<ConsoleHandle>(static_cast<intptr_t>(fileno(consoleFile_)));
}

MotionRun::~MotionRun() { std::fclose(consoleFile_); }

// Returns what was written since the last call. pread takes an explicit offset and leaves the
// descriptor's own position alone, so reading does not disturb later writes. If frame 1 writes the
// 43 bytes of kPlaceText, the next call starts at offset 43.
std::string MotionRun::takeConsole() {
  std::string text;
  char buffer[4096];
  ssize_t n;
  while ((n = pread(fileno(consoleFile_), buffer, sizeof buffer, consoleRead_)) > 0) {
    text.append(buffer, static_cast<size_t>(n));
    consoleRead_ += n;
  }
  return text;
}

void MotionRun::frame(const MotionTestInput& input) {
  CubeBatch batch;
  batch.reserve();
  test_->runFrame(input, console_, *audio_, batch);

  FrameRecord record;
  record.console = takeConsole();
  // The cube follows the markers in the batch, so with one hand located its first vertex is number
  // 114.
  const uint32_t markers = uint32_t{input.handLocated[0]} + uint32_t{input.handLocated[1]};
  const uint32_t cubeFirst = markers * kSphereVertices;
  // The negative colour stands for a batch without a cube and makes the comparison below fail.
  record.cubeColor = batch.vertexCount() > cubeFirst ? batch.vertices.at(cubeFirst)->color : Vec3{-1, -1, -1};
  // The batch must show the colour the test ends the frame with.
  EXPECT_EQ(record.cubeColor, test_->cubeColor) << "frame " << records_.size() + 1;
  record.phase = phaseOf(*test_);
  record.vertices = batch.vertexCount();
  record.indices = batch.indexCount();
  uint16_t sound;
  while (audio_->requestQueue.take(&sound)) record.cues.push_back(sound);
  batch.release();
  records_.push_back(std::move(record));
}

void MotionRun::run(int count, const std::function<MotionTestInput(int frame)>& script) {
  // Fixed before the loop, because frames() grows with every frame run.
  const int first = frames() + 1;
  for (int f = first; f < first + count; ++f) frame(script(f));
}

std::string MotionRun::transcript() const {
  std::string text;
  for (const FrameRecord& r : records_) text += r.console;
  return text;
}

std::vector<std::pair<int, Vec3>> MotionRun::colorChanges() const {
  std::vector<std::pair<int, Vec3>> changes;
  // Starting from the initial grey keeps an idle run free of changes.
  Vec3 previous = kTestGrey;
  for (int f = 1; f <= frames(); ++f) {
    const Vec3 c = at(f).cubeColor;
    if (!(c == previous)) changes.emplace_back(f, c);
    previous = c;
  }
  return changes;
}

// Gives one entry per frame, with everything that frame wrote joined together; cues() instead
// gives one entry per sound.
std::vector<std::pair<int, std::string>> MotionRun::messages() const {
  std::vector<std::pair<int, std::string>> list;
  for (int f = 1; f <= frames(); ++f) {
    if (!at(f).console.empty()) list.emplace_back(f, at(f).console);
  }
  return list;
}

std::vector<std::pair<int, uint16_t>> MotionRun::cues() const {
  std::vector<std::pair<int, uint16_t>> list;
  for (int f = 1; f <= frames(); ++f) {
    for (uint16_t s : at(f).cues) list.emplace_back(f, s);
  }
  return list;
}
