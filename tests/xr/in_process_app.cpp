/*
 * Brings the app up inside the test process. Files for the scenario and the sound device are
 * written first, then the environment is pointed at them, and only then does the app's start-up
 * run. Tests can then wait for the audio thread, and finish with the teardown.
 */
#include "tests/xr/in_process_app.h"

#include "app/app_main.h"
#include "audio/audio_engine.h"
#include "core/memory_arena.h"
#include "render/teardown.h"
#include "tests/support/xvfb_server.h"
#include "xr/xr_context.h"

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <thread>

namespace fs = std::filesystem;

bool startAppInProcess(const fs::path& directory, const std::string& scenario, std::string& problem) {
  if (!ensureXvfb()) {
    problem = "no X server";
    return false;
  }
  // Clears what an earlier run left, so that a trace found here afterwards belongs to this start.
  fs::remove_all(directory);
  fs::create_directories(directory);
  std::ofstream(directory / "scenario.txt") << scenario;
  // The audio thread plays into ALSA's null device.
  std::ofstream(directory / "asound.conf") << "pcm.!default {\n  type null\n}\n";
  setenv("XR_RUNTIME_JSON", QUOBBIN_SIMXR_MANIFEST, 1);
  setenv("SIMXR_SCENARIO", (directory / "scenario.txt").c_str(), 1);
  setenv("SIMXR_TRACE", (directory / "trace.csv").c_str(), 1);
  setenv("SIMXR_UNPACED", "1", 1);
  setenv("ALSA_CONFIG_PATH", (directory / "asound.conf").c_str(), 1);
  setenv("XDG_RUNTIME_DIR", directory.c_str(), 1);

  startUp();
  return true;
}

bool waitForAudioSetUp() {
  const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  // Its last set-up step makes the voice arrays.
  std::atomic_ref<Voice*> voices(gMemoryArena.audio->voices.active);
  // The audio thread sets this pointer, so it is read atomically here; the yield leaves the core
  // to that thread meanwhile.
  while (voices.load() == nullptr) {
    if (std::chrono::steady_clock::now() > limit) return false;
    std::this_thread::yield();
  }
  return true;
}

void stopAppInProcess() {
  gMemoryArena.xr->destroy();
  destroyRenderer();
}
