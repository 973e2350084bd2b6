#pragma once
// Runs the real quobbin executable on the simulated headset, through the
// system's OpenXR loader, with a scenario file, unpaced, and collects what
// it wrote to the console (write by write), its standard error and the
// runtime's per-frame trace. Quobbin never ends by itself: the run stops it
// once the console shows the text it waits for.
#include "tests/xr/simxr_trace.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <sys/types.h>
#include <vector>

enum class RunSound {
  none,      // "default" cannot be opened: the engine reports it and stays silent
  recorded,  // "default" plays into a pipe the run reads, to see the cue arrive
};

enum class RunValidation {
  none,
  both,  // the Vulkan validation layer with synchronisation checks, and the OpenXR core validation layer
};

struct RunOptions {
  std::string name = {};      // folder under the test build tree
  std::string scenario = {};  // scenario file text; empty: no file at all
  std::string until = {};     // stop once the console shows this
  int untilCount = 1;         // ... this many times
  bool runtime = true;        // false: the loader finds no runtime
  RunSound sound = RunSound::none;
  RunValidation validation = RunValidation::none;
  std::string pngFrames = {};                 // frames whose eye pictures the runtime writes
  std::vector<std::string> environment = {};  // extra NAME=VALUE settings
  bool callLog = true;                        // false: the runtime logs no calls (RunResult::calls stays empty)
  bool viewLog = false;                       // the runtime logs the views it located, into views.csv
  // A projection layer that does not show the located eyes is a failure of
  // the test unless the test expects it.
  bool layerReportsExpected = false;
  // Called with quobbin's process id once `until` was seen, before the run
  // stops it.
  std::function<void(pid_t)> whileRunning = {};
  // Called with quobbin's process id on every pass of the wait for `until`
  // (at least every 50 ms) while quobbin runs.
  std::function<void(pid_t)> whileWaiting = {};
  // Called with the console so far on every pass of the wait, like
  // whileWaiting: a driver of the headset that follows what quobbin shows.
  // False ends the wait at once (RunResult::problem says so).
  std::function<bool(const std::string& console)> followConsole = {};
  // Wall-clock limit on the run, only so that a hang fails instead of
  // blocking the suite; no result depends on it.
  std::chrono::seconds limit = std::chrono::seconds(240);
};

// One line of the runtime's call log.
struct XrCall {
  uint64_t frame;
  std::string function;
  std::string result;
};

struct RunResult {
  std::string directory;
  std::vector<std::string> writes;  // every console write, in order
  std::string console;              // the writes without the audio thread's set-up lines
  std::string errors;               // standard error without ALSA's own diagnostics
  Trace trace;
  std::vector<XrCall> calls;  // every OpenXR call quobbin made, in order
  bool reachedUntil = false;
  bool endedByItself = false;    // quobbin exited or crashed before it was stopped
  int endStatus = 0;             // waitpid status when it ended by itself
  bool cueHeard = false;         // non-silent samples reached the recorded device
  std::string vulkanValidation;  // the layers' logs; empty when silent
  std::string vulkanStatus;      // the Vulkan layer's status message: which checks ran
  std::string xrValidation;
  std::string problem;  // set when the run itself went wrong (timeout, exec failure)
};

RunResult runQuobbin(const RunOptions& options);

// The opening check of a test's run, ASSERT_TRUE(reachedUntil(run)): passes
// once the console showed what the run waited for; otherwise says why (the
// run's problem, how quobbin ended) with its console and standard error.
::testing::AssertionResult reachedUntil(const RunResult& run);

// The calls of one frame, in order.
std::vector<XrCall> callsOfFrame(const RunResult& run, uint64_t frame);

// How often `piece` stands in `text`, overlapping occurrences included.
int countOf(const std::string& text, const std::string& piece);

// Console text from `marker` on (empty when it never appears).
std::string consoleFrom(const RunResult& run, const std::string& marker);
