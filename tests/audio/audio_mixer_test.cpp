// The engine's set-up and mixing passes against a fake device.
#include "app/console_out.h"
#include "audio/audio_device.h"
#include "audio/audio_engine.h"
#include "support/memory_arena_once.h"
#include "support/stdout_capture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr uint32_t kCueSamples = 288000;

// One fake endpoint; the handles the engine holds all point at it.
struct FakeDevice {
  bool comOk = true, enumeratorOk = true, endpointOk = true, clientOk = true, formatOk = true, renderOk = true;
  bool releaseOk = true, bufferOk = true;
  uint32_t bufferFrames = 480;
  uint32_t padding = 0;
  bool nullHandleUsed = false;
  int starts = 0;
  std::vector<uint32_t> requested;  // frames asked for by getBuffer
  std::vector<uint32_t> released;
  std::vector<float> buffer;        // what getBuffer hands out
  std::vector<float> played;        // every released pass, in order
};

FakeDevice* gFake = nullptr;

FakeDevice* fakeOf(void* handle) {
  if (handle != gFake) gFake->nullHandleUsed = true;
  return gFake;
}

const AudioDeviceOps kFakeOps = {
    [] { return gFake->comOk; },
    []() -> void* { return gFake->enumeratorOk ? gFake : nullptr; },
    [](void* enumerator) -> void* { return fakeOf(enumerator)->endpointOk ? gFake : nullptr; },
    [](void* device, ConsoleOut& out) {
      fakeOf(device);
      out.writeText("Fake Speakers");
    },
    [](void* device) -> void* { return fakeOf(device)->clientOk ? gFake : nullptr; },
    [](void* client, ClientSetup* setup) {
      FakeDevice* fake = fakeOf(client);
      if (!fake->formatOk) return false;
      setup->mixFormat.formatTag = 0xFFFE;
      setup->mixFormat.channels = 2;
      setup->mixFormat.sampleRate = 48000;
      setup->mixFormat.bitsPerSample = 32;
      setup->streamChannels = 2;
      setup->streamBits = 32;
      setup->bufferFrames = fake->bufferFrames;
      setup->renderClient = fake->renderOk ? gFake : nullptr;
      return true;
    },
    [](void* client) { return fakeOf(client)->padding; },
    [](void* render, uint32_t frames) -> void* {
      FakeDevice* fake = fakeOf(render);
      fake->requested.push_back(frames);
      if (!fake->bufferOk) return nullptr;
      fake->buffer.assign(2 * frames + 64, -7.0f);  // the tail shows writes past the room
      return fake->buffer.data();
    },
    [](void* render, uint32_t frames) {
      FakeDevice* fake = fakeOf(render);
      fake->released.push_back(frames);
      if (!fake->bufferOk) return false;  // a release without a buffer is out of order
      fake->played.insert(fake->played.end(), fake->buffer.begin(), fake->buffer.begin() + 2 * frames);
      return fake->releaseOk;
    },
    [](void* client) { ++fakeOf(client)->starts; },
};

class MixerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ensureMemoryArena();
    gFake = &fake;
    engine = std::make_unique<AudioEngine>();
    std::memset(static_cast<void*>(engine.get()), 0, sizeof(AudioEngine));
  }
  void TearDown() override { EXPECT_FALSE(fake.nullHandleUsed) << "the engine handed the device a missing object"; }

  bool prepare() {
    StdoutCapture capture;
    const bool ready = engine->prepare(kFakeOps);
    transcript = capture.take();
    return ready;
  }
  std::string pass() {
    StdoutCapture capture;
    engine->mixPass(kFakeOps);
    return capture.take();
  }
  const float* cue() const { return engine->bank.entries[kCueSound].soundData; }

  FakeDevice fake;
  std::unique_ptr<AudioEngine> engine;
  std::string transcript;
};

TEST_F(MixerTest, SetUpPrintsTheDeviceAndItsFormatThenLoadsTheCue) {
  ASSERT_TRUE(prepare());
  EXPECT_EQ(transcript, "\nDefault Audio Output Device: Fake Speakers\nCurrent Audio Format: 2 ch, 32 bit, 48000 Hz\n");
  EXPECT_EQ(engine->bufferFrames, 480u);
  EXPECT_EQ(engine->bytesPerFrame, 8u);
  EXPECT_EQ(engine->bank.entries[kCueSound].soundLength, kCueSamples);
  EXPECT_EQ(engine->voices.capacity, 32u);
  EXPECT_EQ(engine->voices.count, 0u);
  EXPECT_NE(engine->voices.active, engine->voices.spare);
  EXPECT_EQ(engine->scratchStack.top, 0u);
}

TEST_F(MixerTest, FailedSetUpStepsReportAndNothingUsesTheMissingObject) {
  struct Case {
    const char* name;
    bool FakeDevice::*broken;
    const char* transcript;
  };
  const Case cases[] = {
      {"no enumerator", &FakeDevice::enumeratorOk, "\n"},
      {"no endpoint", &FakeDevice::endpointOk, "\nGetDefaultAudioEndpoint\n"},
      {"no client", &FakeDevice::clientOk, "\nDefault Audio Output Device: Fake Speakers\n"},
      {"no mix format", &FakeDevice::formatOk, "\nDefault Audio Output Device: Fake Speakers\ninitClientShared\n"},
      {"no render client", &FakeDevice::renderOk,
       "\nDefault Audio Output Device: Fake Speakers\nCurrent Audio Format: 2 ch, 32 bit, 48000 Hz\n"},
  };
  for (const Case& c : cases) {
    fake = FakeDevice();
    fake.*c.broken = false;
    SetUp();
    EXPECT_FALSE(prepare()) << c.name;
    EXPECT_EQ(transcript, c.transcript) << c.name;
    EXPECT_FALSE(fake.nullHandleUsed) << c.name;
  }
}

TEST_F(MixerTest, FailedComInitialisationIsReportedAndSetUpGoesOn) {
  fake.comOk = false;
  EXPECT_TRUE(prepare());
  EXPECT_EQ(transcript.rfind("\ncoInitialize\nDefault Audio Output Device: Fake Speakers", 0), 0u) << transcript;
}

TEST_F(MixerTest, RequestMadeBeforeTheLoopPlaysOnTheFirstPassAndStartsTheClientOnce) {
  engine->requestCue(kCueSound);
  ASSERT_TRUE(prepare());
  EXPECT_EQ(pass(), "");
  ASSERT_EQ(engine->voices.count, 1u);
  EXPECT_EQ(engine->voices.active[0].position, 2u * 480u);
  EXPECT_EQ(engine->voices.active[0].length, kCueSamples);
  EXPECT_EQ(fake.starts, 1);
  ASSERT_EQ(fake.released, std::vector<uint32_t>{480});
  for (uint32_t i = 0; i < 2 * 480; ++i) ASSERT_EQ(fake.played[i], cue()[i]) << i;
  for (uint32_t i = 2 * 480; i < fake.buffer.size(); ++i) ASSERT_EQ(fake.buffer[i], -7.0f) << "written past the room";
  pass();
  EXPECT_EQ(fake.starts, 1);
}

TEST_F(MixerTest, TwoRequestsOverlapAndAreSummed) {
  ASSERT_TRUE(prepare());
  const uint32_t room = 480;
  engine->requestCue(kCueSound);
  pass();
  engine->requestCue(kCueSound);
  pass();
  ASSERT_EQ(engine->voices.count, 2u);
  const float* second = fake.played.data() + 2 * room;
  for (uint32_t i = 0; i < 2 * room; ++i) ASSERT_EQ(second[i], cue()[2 * room + i] + cue()[i]) << i;
}

TEST_F(MixerTest, TwoRequestsInOnePassGiveTwoVoices) {
  ASSERT_TRUE(prepare());
  engine->requestCue(kCueSound);
  engine->requestCue(kCueSound);
  pass();
  ASSERT_EQ(engine->voices.count, 2u);
  for (uint32_t i = 0; i < 2 * 480; ++i) ASSERT_EQ(fake.played[i], cue()[i] + cue()[i]) << i;
}

TEST_F(MixerTest, AFullDeviceBufferTakesNothingAndVoicesWait) {
  ASSERT_TRUE(prepare());
  engine->requestCue(kCueSound);
  pass();
  fake.padding = fake.bufferFrames;
  EXPECT_EQ(pass(), "");
  EXPECT_EQ(fake.requested.back(), 0u);
  EXPECT_EQ(fake.released.back(), 0u);
  ASSERT_EQ(engine->voices.count, 1u);
  EXPECT_EQ(engine->voices.active[0].position, 2u * 480u);
  fake.padding = 100;
  pass();
  EXPECT_EQ(fake.released.back(), 380u);
  EXPECT_EQ(engine->voices.active[0].position, 2u * 860u);
}

TEST_F(MixerTest, TheLastPassAddsOnlyWhatIsLeftAndDropsTheVoice) {
  fake.bufferFrames = 1001;  // 143 full passes, then 857 frames are left
  ASSERT_TRUE(prepare());
  engine->requestCue(kCueSound);
  int passes = 0;
  do {
    pass();
    ++passes;
  } while (engine->voices.count > 0 && passes < 1000);
  EXPECT_EQ(passes, 144);
  ASSERT_EQ(fake.played.size(), 144u * 2u * 1001u);
  for (uint32_t i = 0; i < kCueSamples; ++i) ASSERT_EQ(fake.played[i], cue()[i]) << i;
  for (size_t i = kCueSamples; i < fake.played.size(); ++i) ASSERT_EQ(fake.played[i], 0.0f) << "read past the sound at " << i;
  EXPECT_EQ(engine->scratchStack.top, 0u);
}

TEST_F(MixerTest, AnEmptyEntryIsReportedOnceWithItsSlotAndDropped) {
  ASSERT_TRUE(prepare());
  engine->requestCue(kCueSound);
  engine->requestCue(0);
  EXPECT_EQ(pass(), "\nAudio Bank returned nullptr. Ind: 1");
  ASSERT_EQ(engine->voices.count, 1u);
  EXPECT_EQ(engine->voices.active[0].sound, kCueSound);
  EXPECT_EQ(pass(), "");
}

TEST_F(MixerTest, CompactionKeepsTheOrderOfThePlayingVoices) {
  ASSERT_TRUE(prepare());
  engine->requestCue(kCueSound);
  pass();
  engine->requestCue(0);
  engine->requestCue(kCueSound);
  pass();
  ASSERT_EQ(engine->voices.count, 2u);
  EXPECT_EQ(engine->voices.active[0].position, 4u * 480u);
  EXPECT_EQ(engine->voices.active[1].position, 2u * 480u);
}

TEST_F(MixerTest, VoicesBeyondCapacityAndUnknownSoundsAreDroppedSilently) {
  ASSERT_TRUE(prepare());
  fake.padding = fake.bufferFrames;  // keep every voice alive
  for (int i = 0; i < 31; ++i) engine->requestCue(kCueSound);
  pass();
  engine->requestCue(kCueSound);
  engine->requestCue(kCueSound);
  engine->requestCue(16);
  engine->requestCue(0xFFFF);
  EXPECT_EQ(pass(), "");
  EXPECT_EQ(engine->voices.count, 32u);
}

TEST_F(MixerTest, ALargeDeviceBufferIsFilledAtMost8191FramesAPass) {
  fake.bufferFrames = 20000;
  ASSERT_TRUE(prepare());
  engine->requestCue(kCueSound);
  pass();
  ASSERT_EQ(fake.released, std::vector<uint32_t>{8191});
  EXPECT_EQ(fake.requested, std::vector<uint32_t>{8191});
  EXPECT_EQ(engine->voices.active[0].position, 2u * 8191u);
  for (uint32_t i = 0; i < 2 * 8191; ++i) ASSERT_EQ(fake.played[i], cue()[i]) << i;
  for (size_t i = 2 * 8191; i < fake.buffer.size(); ++i) ASSERT_EQ(fake.buffer[i], -7.0f) << i;
}

TEST_F(MixerTest, AFailedReleaseIsReportedAndTheLoopGoesOn) {
  ASSERT_TRUE(prepare());
  fake.releaseOk = false;
  EXPECT_EQ(pass(), "\nCan't release buffer");
  fake.releaseOk = true;
  EXPECT_EQ(pass(), "");
}

TEST_F(MixerTest, NoDeviceBufferMeansNothingIsCopiedOrReleased) {
  ASSERT_TRUE(prepare());
  engine->requestCue(kCueSound);
  fake.bufferOk = false;
  EXPECT_EQ(pass(), "");
  EXPECT_EQ(pass(), "");
  EXPECT_TRUE(fake.released.empty());
  EXPECT_EQ(engine->scratchStack.top, 0u);
}

}  // namespace
