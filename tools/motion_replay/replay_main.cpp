// motion-replay: runs the Motion test over recorded per-frame controller
// input, printing the test's console output as the app would and writing
// what the test showed in every frame.
#include "app/console_out.h"
#include "audio/audio_engine.h"
#include "core/memory_arena.h"
#include "motion/cube_batch.h"
#include "motion/motion_input.h"
#include "motion/motion_test.h"
#include "replay_input.h"
#include "replay_output.h"

#include <fstream>
#include <iostream>
#include <memory>
#include <string>

namespace {

constexpr int kExitUsage = 1;
constexpr int kExitBadInput = 2;
constexpr const char* kUsage =
    "usage: motion-replay INPUT.csv OUTPUT.csv\n"
    "  INPUT.csv   per-frame controller input (tools/motion_replay/examples/;\n"
    "              trace-to-input.sh makes it from a simulated headset's trace)\n"
    "  OUTPUT.csv  what the Motion test showed in every frame\n"
    "The test's console output goes to standard output.\n"
    "exit code: 0 replayed, 1 a usage error or a file that cannot be opened or\n"
    "written, 2 input that cannot be read\n";
constexpr uint32_t kShortMiB = 40;
constexpr uint32_t kLongMiB = 40;

// The watch ran if it was armed at the start of the frame, or if this
// frame's analysis armed it (the only way `measuring` ends).
bool watchRanIn(bool armedBefore, bool measuringBefore, const MotionTest& after) {
  return armedBefore || (measuringBefore && !after.measuring);
}

}  // namespace

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--help" || arg == "-h") {
      std::cout << kUsage;
      return 0;
    }
    if (!arg.empty() && arg[0] == '-') {
      std::cerr << "motion-replay: unknown option " << arg << "\n" << kUsage;
      return kExitUsage;
    }
  }
  if (argc != 3) {
    std::cerr << "motion-replay: " << (argc < 3 ? "too few" : "too many") << " files given\n" << kUsage;
    return kExitUsage;
  }
  std::ifstream in(argv[1]);
  if (!in) {
    std::cerr << "motion-replay: cannot open " << argv[1] << "\n";
    return kExitUsage;
  }
  std::vector<ReplayFrame> frames;
  std::string error;
  if (!readReplayInput(in, frames, error)) {
    std::cerr << "motion-replay: " << argv[1] << ": " << error << "\n";
    return kExitBadInput;
  }
  std::ofstream out(argv[2]);
  if (!out) {
    std::cerr << "motion-replay: cannot write " << argv[2] << "\n";
    return kExitUsage;
  }

  gMemoryArena.init(kShortMiB, kLongMiB);
  auto test = std::make_unique<MotionTest>();
  auto audio = std::make_unique<AudioEngine>();
  RightGripMemory rightGrip;
  ConsoleOut console;
  console.open();

  out << kReplayOutputHeader << '\n';
  for (const ReplayFrame& f : frames) {
    const MotionTestInput input =
        makeMotionTestInput(rightGrip, f.startPressed, f.noisePressed, f.located, f.position);
    const bool armedBefore = test->armed;
    const bool measuringBefore = test->measuring;
    CubeBatch batch;
    batch.reserve();
    test->runFrame(input, console, *audio, batch);
    ReplayFrameResult result{f.frame, test.get(), watchRanIn(armedBefore, measuringBefore, *test), 0.0f,
                             batch.vertexCount(), batch.indexCount()};
    if (result.watchRan) result.watchDistance = motionWatchDistance(*test, input.rightPosition);
    batch.release();
    writeReplayLine(out, result);
    // Nothing plays the cues here; keep the ring from filling.
    uint16_t sound;
    while (audio->requestQueue.take(&sound)) {
    }
  }
  out.close();
  if (!out) {
    std::cerr << "motion-replay: cannot write " << argv[2] << "\n";
    return kExitUsage;
  }
  return 0;
}
