// The real ALSA backend plays the cue into ALSA's file plugin: the test's
// own ALSA configuration makes "default" a plug device over a file that
// records the raw stream (over the null device), so no sound card is
// needed. The samples must arrive unchanged.
#include "audio/audio_device.h"
#include "audio/audio_engine.h"
#include "support/memory_arena_once.h"
#include "support/stdout_capture.h"
#include "whole_cue_conversion.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr uint32_t kCueSamples = 288000;

class AlsaPlayback : public ::testing::Test {
 protected:
  void SetUp() override {
    directory = std::filesystem::path(QUOBBIN_TEST_OUTPUT_DIR) / ("alsa-" + std::to_string(getpid()));
    std::filesystem::create_directories(directory);
    output = directory / "played.raw";
    const std::filesystem::path config = directory / "asound.conf";
    std::ofstream(config) << "pcm.default {\n  type plug\n  slave.pcm \"recorder\"\n}\n"
                          << "pcm.recorder {\n  type file\n  slave.pcm \"sink\"\n  file \"" << output.string()
                          << "\"\n  format \"raw\"\n}\n"
                          << "pcm.sink {\n  type null\n}\n";
    // Read by ALSA when the first device is opened, which is in this test.
    setenv("ALSA_CONFIG_PATH", config.c_str(), 1);
  }
  void TearDown() override { std::filesystem::remove_all(directory); }

  std::filesystem::path directory;
  std::filesystem::path output;
};

TEST_F(AlsaPlayback, ARequestedCueArrivesBitExact) {
  ensureMemoryArena();
  auto engine = std::make_unique<AudioEngine>();
  std::memset(static_cast<void*>(engine.get()), 0, sizeof(AudioEngine));
  const AudioDeviceOps& alsa = platformAudioDevice();

  StdoutCapture capture;
  const bool ready = engine->prepare(alsa);
  EXPECT_EQ(capture.take(), "\nDefault Audio Output Device: default\nCurrent Audio Format: 2 ch, 32 bit, 48000 Hz\n");
  ASSERT_TRUE(ready);
  ASSERT_GT(engine->bufferFrames, 0u);

  engine->requestCue(kCueSound);
  // The turns of the audio thread's loop. The null device takes every write
  // at once; the backend still hands it no more than real time plays, and
  // the loop sleeps between passes instead of polling.
  const auto start = std::chrono::steady_clock::now();
  uint32_t passes = 0;
  do {
    engine->mixAndWait(alsa);
    ++passes;
  } while (engine->voices.count > 0 && passes < 100000);
  for (int i = 0; i < 4; ++i, ++passes) engine->mixAndWait(alsa);
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  // The file plugin writes what it still holds when the device is closed.
  engine->closeDevice(alsa);

  std::ifstream file(output, std::ios::binary);
  const std::vector<char> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  ASSERT_GE(bytes.size(), kCueSamples * sizeof(float));
  // One buffer ahead of the clock at most (and a frame a pass of rounding).
  const double playable = seconds * 48000 + engine->bufferFrames + passes;
  EXPECT_LE(static_cast<double>(bytes.size() / 8), playable) << seconds << " s";
  // A wait lasts until a quarter of the buffer is free, so a pass comes
  // about once a quarter buffer, never in a tight loop.
  const double quarter = engine->waitLimitMicroseconds() / 1e6;
  EXPECT_LE(passes, 2 * seconds / quarter + 10) << seconds << " s";
  // Asked for before any of it was converted, the cue still plays as one
  // converter call over the whole of it makes it.
  const std::vector<float> whole = wholeCueConversion();
  ASSERT_EQ(whole.size(), kCueSamples);
  EXPECT_EQ(std::memcmp(bytes.data(), whole.data(), kCueSamples * sizeof(float)), 0);
  const float* cue = whole.data();
  std::vector<float> after((bytes.size() - kCueSamples * sizeof(float)) / sizeof(float));
  std::memcpy(after.data(), bytes.data() + kCueSamples * sizeof(float), after.size() * sizeof(float));
  for (size_t i = 0; i < after.size(); ++i) ASSERT_EQ(after[i], 0.0f) << i;
  // The cue is really sound, not silence that would match trivially.
  float loudest = 0;
  for (uint32_t i = 0; i < kCueSamples; ++i) loudest = std::max(loudest, std::fabs(cue[i]));
  EXPECT_GT(loudest, 0.3f);
}

}  // namespace
