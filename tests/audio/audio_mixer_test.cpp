// The engine's set-up and mixing passes against a fake device.
#include "app/console_out.h"
#include "audio/audio_device.h"
#include "audio/audio_engine.h"
#include "support/memory_arena_once.h"
#include "support/stdout_capture.h"
#include "whole_cue_conversion.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace {

using ::testing::StartsWith;

constexpr uint32_t kCueSamples = 288000;

// One fake endpoint. Every handle the engine holds is the address of one
// token, so a handle that is anything else (null above all) is caught, also
// in an engine copied from one that another test's device made.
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
  // Each wait: its limit and how many passes had been released before it.
  std::vector<std::pair<uint32_t, size_t>> waits;
  // One entry per close: which of enumerator, device, client and render
  // client it was handed.
  std::vector<std::vector<bool>> closed;
};

uint8_t gHandle;
FakeDevice* gFake = nullptr;

FakeDevice* fakeOf(void* handle) {
  if (handle != &gHandle) gFake->nullHandleUsed = true;
  return gFake;
}

const AudioDeviceOps kFakeOps = {
    [] { return gFake->comOk; },
    []() -> void* { return gFake->enumeratorOk ? &gHandle : nullptr; },
    [](void* enumerator) -> void* { return fakeOf(enumerator)->endpointOk ? &gHandle : nullptr; },
    [](void* device, ConsoleOut& out) {
      fakeOf(device);
      out.writeText("Fake Speakers");
    },
    [](void* device) -> void* { return fakeOf(device)->clientOk ? &gHandle : nullptr; },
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
      setup->renderClient = fake->renderOk ? &gHandle : nullptr;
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
    [](void* client, uint32_t microseconds) {
      FakeDevice* fake = fakeOf(client);
      fake->waits.emplace_back(microseconds, fake->released.size());
    },
    [](void* enumerator, void* device, void* client, void* render) {
      std::vector<bool> handed;
      for (void* handle : {enumerator, device, client, render}) {
        if (handle != nullptr && handle != &gHandle) gFake->nullHandleUsed = true;
        handed.push_back(handle != nullptr);
      }
      gFake->closed.push_back(handed);
    },
};

// A zero-filled engine, as the arena makes it, on the fake device.
class EngineOnFakeDevice : public ::testing::Test {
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

// Set-up itself: each test prepares its own engine.
using MixerSetUp = EngineOnFakeDevice;

TEST_F(MixerSetUp, PrintsTheDeviceAndItsFormatThenLoadsTheCue) {
  ASSERT_TRUE(prepare());
  EXPECT_EQ(transcript, "\nDefault Audio Output Device: Fake Speakers\nCurrent Audio Format: 2 ch, 32 bit, 48000 Hz\n");
  EXPECT_EQ(engine->bufferFrames, 480u);
  EXPECT_EQ(engine->bytesPerFrame, 8u);
  EXPECT_EQ(engine->bank.entries[kCueSound].soundLength, kCueSamples);
  EXPECT_EQ(engine->voices.capacity, 32u);
  EXPECT_EQ(engine->voices.count, 0u);
  EXPECT_NE(engine->voices.active, engine->voices.spare);
  // Set-up converts none of the cue: its data chunk waits on the scratch
  // stack for the mixing turns.
  EXPECT_TRUE(engine->cueConversion.converting);
  EXPECT_EQ(engine->cueConversion.readyFrames, 0u);
  EXPECT_EQ(engine->scratchStack.top, 1u);
}

// The cue is converted a slice a turn, in the time the loop would wait, and
// a request that comes before the last slice makes the pass convert ahead of
// its voice. Either way the cue plays as one converter call over the whole
// of it makes it, sample for sample, and the turns without a voice convert
// at most one slice each. Once converted, the scratch stack is empty again.
TEST_F(MixerSetUp, ACueAskedForWhileItIsStillConvertingPlaysAsTheWholeConversion) {
  const std::vector<float> whole = wholeCueConversion();
  ASSERT_EQ(whole.size(), kCueSamples);
  const struct {
    uint32_t turnsBefore;
    uint32_t bufferFrames;
  } cases[] = {{0, 480}, {300, 480}, {826, 480}, {0, 20000}, {5, 1001}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.turnsBefore << " turns before the request, buffer " << c.bufferFrames);
    fake = FakeDevice();
    fake.bufferFrames = c.bufferFrames;
    std::memset(static_cast<void*>(engine.get()), 0, sizeof(AudioEngine));
    ASSERT_TRUE(prepare());
    StdoutCapture capture;
    uint32_t mostInATurn = 0;
    for (uint32_t t = 0; t < c.turnsBefore; ++t) {
      const uint32_t ready = engine->cueConversion.readyFrames;
      engine->mixAndWait(kFakeOps);
      mostInATurn = std::max(mostInATurn, engine->cueConversion.readyFrames - ready);
    }
    const bool convertingAtRequest = engine->cueConversion.converting;
    const uint32_t readyAtRequest = engine->cueConversion.readyFrames;
    const size_t start = fake.played.size();
    engine->requestCue(kCueSound);
    uint32_t turns = 0;
    do {
      engine->mixAndWait(kFakeOps);
    } while (engine->voices.count > 0 && ++turns < 2000);
    const uint32_t voicesLeft = engine->voices.count;
    for (uint32_t t = 0; t < 827 && engine->cueConversion.input != nullptr; ++t) engine->mixAndWait(kFakeOps);
    EXPECT_EQ(capture.take(), "");

    EXPECT_LE(mostInATurn, 175u) << "one slice a turn: 160 input frames";
    EXPECT_GE(readyAtRequest, 174u * c.turnsBefore) << "every turn converts its slice";
    EXPECT_TRUE(convertingAtRequest);
    ASSERT_EQ(voicesLeft, 0u);
    ASSERT_GE(fake.played.size(), start + kCueSamples);
    EXPECT_EQ(std::memcmp(fake.played.data() + start, whole.data(), kCueSamples * sizeof(float)), 0);
    EXPECT_FALSE(engine->cueConversion.converting);
    EXPECT_EQ(engine->cueConversion.input, nullptr);
    EXPECT_EQ(engine->scratchStack.top, 0u);
  }
}

TEST_F(MixerSetUp, FailedComInitialisationIsReportedAndSetUpGoesOn) {
  fake.comOk = false;
  EXPECT_TRUE(prepare());
  EXPECT_THAT(transcript, StartsWith("\ncoInitialize\nDefault Audio Output Device: Fake Speakers"));
}

TEST_F(MixerSetUp, RequestMadeBeforeSetUpPlaysOnTheFirstPassAndStartsTheClientOnce) {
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

struct SetUpFailure {
  const char* name;
  bool FakeDevice::*broken;
  const char* transcript;
  std::vector<bool> made;  // enumerator, device, client, render client
};

void PrintTo(const SetUpFailure& failure, std::ostream* os) { *os << failure.name; }

const SetUpFailure kSetUpFailures[] = {
    {"NoEnumerator", &FakeDevice::enumeratorOk, "\n", {false, false, false, false}},
    {"NoEndpoint", &FakeDevice::endpointOk, "\nGetDefaultAudioEndpoint\n", {true, false, false, false}},
    {"NoClient", &FakeDevice::clientOk, "\nDefault Audio Output Device: Fake Speakers\n", {true, true, false, false}},
    {"NoMixFormat", &FakeDevice::formatOk, "\nDefault Audio Output Device: Fake Speakers\ninitClientShared\n",
     {true, true, true, false}},
    {"NoRenderClient", &FakeDevice::renderOk,
     "\nDefault Audio Output Device: Fake Speakers\nCurrent Audio Format: 2 ch, 32 bit, 48000 Hz\n",
     {true, true, true, false}},
};

class FailedSetUpStep : public EngineOnFakeDevice, public ::testing::WithParamInterface<SetUpFailure> {};

// Reported, the loop does not run, nothing uses the missing object, and
// closing gives back exactly what was made.
TEST_P(FailedSetUpStep, IsReportedAndNothingUsesTheMissingObject) {
  const SetUpFailure& c = GetParam();
  fake.*c.broken = false;
  EXPECT_FALSE(prepare());
  EXPECT_EQ(transcript, c.transcript);
  engine->closeDevice(kFakeOps);
  const bool anyMade = c.made != std::vector<bool>(4, false);
  EXPECT_EQ(fake.closed, anyMade ? std::vector<std::vector<bool>>{c.made} : std::vector<std::vector<bool>>{});
}

INSTANTIATE_TEST_SUITE_P(Steps, FailedSetUpStep, ::testing::ValuesIn(kSetUpFailures),
                         [](const ::testing::TestParamInfo<SetUpFailure>& c) { return std::string(c.param.name); });

// Mixing passes: one engine is made ready once for the whole suite (the
// cue decoded whole and the engine's two stacks mapped once), and each test
// starts from a copy of it. The copies share the stacks, which every pass
// leaves as it found them, and the decoded cue, which nothing writes.
class MixerTest : public EngineOnFakeDevice {
 protected:
  static void SetUpTestSuite() {
    ensureMemoryArena();
    FakeDevice device;
    gFake = &device;
    ready = std::make_unique<AudioEngine>();
    std::memset(static_cast<void*>(ready.get()), 0, sizeof(AudioEngine));
    StdoutCapture quiet;
    readyPrepared = ready->prepare(kFakeOps);
    while (ready->cueConversion.input != nullptr) ready->continueCueConversion();
    gFake = nullptr;
  }
  static void TearDownTestSuite() { ready.reset(); }

  void SetUp() override {
    EngineOnFakeDevice::SetUp();
    ASSERT_TRUE(readyPrepared);
    std::memcpy(static_cast<void*>(engine.get()), static_cast<const void*>(ready.get()), sizeof(AudioEngine));
  }

  // The device's buffer size as the stream set-up learns it.
  void useBufferFrames(uint32_t frames) {
    fake.bufferFrames = frames;
    ASSERT_TRUE(engine->initClient(kFakeOps));
  }

  static inline std::unique_ptr<AudioEngine> ready;
  static inline bool readyPrepared = false;
};

TEST_F(MixerTest, TwoRequestsOverlapAndAreSummed) {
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
  engine->requestCue(kCueSound);
  engine->requestCue(kCueSound);
  pass();
  ASSERT_EQ(engine->voices.count, 2u);
  for (uint32_t i = 0; i < 2 * 480; ++i) ASSERT_EQ(fake.played[i], cue()[i] + cue()[i]) << i;
}

TEST_F(MixerTest, AFullDeviceBufferTakesNothingAndVoicesWait) {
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

// A device that reports more frames queued than its buffer holds has no
// room at all: nothing is asked for or handed over, and the voice waits.
TEST_F(MixerTest, PaddingBeyondTheBufferTakesNothing) {
  engine->requestCue(kCueSound);
  pass();
  ASSERT_EQ(engine->voices.count, 1u);
  for (const uint32_t padding : {fake.bufferFrames + 1, 2 * fake.bufferFrames, UINT32_MAX}) {
    fake.padding = padding;
    EXPECT_EQ(pass(), "") << padding;
    EXPECT_EQ(fake.requested.back(), 0u) << padding;
    EXPECT_EQ(fake.released.back(), 0u) << padding;
    EXPECT_EQ(engine->voices.active[0].position, 2u * 480u) << padding;
  }
}

TEST_F(MixerTest, TheLastPassAddsOnlyWhatIsLeftAndDropsTheVoice) {
  useBufferFrames(1001);  // 143 full passes, then 857 frames are left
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
  engine->requestCue(kCueSound);
  engine->requestCue(0);
  EXPECT_EQ(pass(), "\nAudio Bank returned nullptr. Ind: 1");
  ASSERT_EQ(engine->voices.count, 1u);
  EXPECT_EQ(engine->voices.active[0].sound, kCueSound);
  EXPECT_EQ(pass(), "");
}

TEST_F(MixerTest, CompactionKeepsTheOrderOfThePlayingVoices) {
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
  useBufferFrames(20000);
  engine->requestCue(kCueSound);
  pass();
  ASSERT_EQ(fake.released, std::vector<uint32_t>{8191});
  EXPECT_EQ(fake.requested, std::vector<uint32_t>{8191});
  EXPECT_EQ(engine->voices.active[0].position, 2u * 8191u);
  for (uint32_t i = 0; i < 2 * 8191; ++i) ASSERT_EQ(fake.played[i], cue()[i]) << i;
  for (size_t i = 2 * 8191; i < fake.buffer.size(); ++i) ASSERT_EQ(fake.buffer[i], -7.0f) << i;
}

TEST_F(MixerTest, AFailedReleaseIsReportedAndTheLoopGoesOn) {
  fake.releaseOk = false;
  EXPECT_EQ(pass(), "\nCan't release buffer");
  fake.releaseOk = true;
  EXPECT_EQ(pass(), "");
}

TEST_F(MixerTest, NoDeviceBufferMeansNothingIsCopiedOrReleased) {
  engine->requestCue(kCueSound);
  fake.bufferOk = false;
  EXPECT_EQ(pass(), "");
  EXPECT_EQ(pass(), "");
  EXPECT_TRUE(fake.released.empty());
  EXPECT_EQ(engine->scratchStack.top, 0u);
}

// The loop sleeps on the device after each pass instead of polling it, but
// never longer than a quarter of its buffer, so a request waits at most that
// long; a device without a buffer still gets a pause, not a spinning loop.
TEST_F(MixerTest, EachTurnWaitsAfterItsPassForAtMostAQuarterOfTheBuffer) {
  const struct {
    uint32_t bufferFrames;
    uint32_t limit;
  } cases[] = {{480, 2500}, {1001, 5213}, {20000, 104166}, {0, 500}};
  for (const auto& c : cases) {
    useBufferFrames(c.bufferFrames);
    fake.waits.clear();
    const size_t before = fake.released.size();
    engine->mixAndWait(kFakeOps);
    EXPECT_EQ(fake.waits, (std::vector<std::pair<uint32_t, size_t>>{{c.limit, before + 1}})) << c.bufferFrames;
  }
}

TEST_F(MixerTest, ClosingGivesEveryHandleBackOnceAndLeavesThemNull) {
  engine->requestCue(kCueSound);
  pass();
  engine->closeDevice(kFakeOps);
  EXPECT_EQ(fake.closed, (std::vector<std::vector<bool>>{{true, true, true, true}}));
  EXPECT_EQ(engine->enumerator, nullptr);
  EXPECT_EQ(engine->device, nullptr);
  EXPECT_EQ(engine->client, nullptr);
  EXPECT_EQ(engine->renderClient, nullptr);
  EXPECT_FALSE(engine->started);
  engine->closeDevice(kFakeOps);
  EXPECT_EQ(fake.closed.size(), 1u) << "a closed device is not closed again";
}

}  // namespace
