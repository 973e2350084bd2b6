// ALSA backend: the "default" PCM, asked for interleaved 2-channel float at
// 48,000 Hz with a buffer near 10 ms. ALSA's plug layer of the default
// device converts to what the card takes. Padding is what is queued and not
// yet played: the buffer size less what is available.
//
// ALSA's null device (no sound card: the tests and the demo) takes every
// write at once and always reports its whole buffer free, so neither its
// room nor its wait would pace anything. The backend therefore keeps a clock
// of when the frames handed over will have played at the stream's rate: a
// device that reports nothing queued while that clock says frames are still
// playing is paced by the clock. A device whose queue is seen re-anchors the
// clock and is waited for through ALSA's own wait.
#include "app/console_out.h"
#include "audio/audio_device.h"

#include <alsa/asoundlib.h>

#include <time.h>

#include <cerrno>
#include <cstring>

namespace {

constexpr const char* kPcmName = "default";
constexpr unsigned kStreamChannels = 2;
constexpr unsigned kStreamRate = 48000;
constexpr unsigned kStreamBits = 32;
constexpr unsigned kLatencyMicroseconds = 10000;
constexpr int kAllowResampling = 1;
constexpr int kSilentRecovery = 1;
constexpr uint32_t kMaxPassFrames = 8191;
constexpr uint16_t kFormatExtensible = 0xFFFE;
constexpr uint32_t kFrontLeftRight = 3;
constexpr int64_t kNanosecondsPerSecond = 1000000000;
constexpr int64_t kNanosecondsPerMicrosecond = 1000;
constexpr uint32_t kMicrosecondsPerMillisecond = 1000;
constexpr uint8_t kSubFormatFloat[16] = {0x03, 0x00, 0x00, 0x00, 0x00, 0x00, 0x10, 0x00,
                                         0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};

// The engine writes a pass here (GetBuffer) and it goes to ALSA on release.
float gStaging[kMaxPassFrames * kStreamChannels];
snd_pcm_uframes_t gBufferFrames;
// ALSA has no device enumerator; the engine only needs a handle that exists.
uint8_t gNoEnumerator;
// Monotonic time at which every frame handed over will have played.
int64_t gPlayedOutAt;
// The device reported nothing queued while the clock still had frames.
bool gClockPaced;

int64_t monotonicNow() {
  timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return now.tv_sec * kNanosecondsPerSecond + now.tv_nsec;
}

int64_t durationOf(uint64_t frames) { return static_cast<int64_t>(frames) * kNanosecondsPerSecond / kStreamRate; }

// Frames the clock says are still queued at time now, at most a buffer.
uint32_t clockPadding(int64_t now) {
  if (gPlayedOutAt <= now) return 0;
  const uint64_t frames = static_cast<uint64_t>(gPlayedOutAt - now) * kStreamRate / kNanosecondsPerSecond;
  return frames < gBufferFrames ? static_cast<uint32_t>(frames) : static_cast<uint32_t>(gBufferFrames);
}

snd_pcm_t* pcmOf(void* handle) { return static_cast<snd_pcm_t*>(handle); }

bool initializeThread() { return true; }

void* createEnumerator() { return &gNoEnumerator; }

void* defaultEndpoint(void*) {
  snd_pcm_t* pcm = nullptr;
  if (snd_pcm_open(&pcm, kPcmName, SND_PCM_STREAM_PLAYBACK, 0) < 0) return nullptr;
  return pcm;
}

void writeEndpointName(void* device, ConsoleOut& out) { out.writeText(snd_pcm_name(pcmOf(device))); }

// The opened PCM is the stream.
void* activateClient(void* device) { return device; }

MixFormat stereoFloat48k() {
  MixFormat format;
  std::memset(&format, 0, sizeof format);
  format.formatTag = kFormatExtensible;
  format.channels = kStreamChannels;
  format.sampleRate = kStreamRate;
  format.blockAlign = kStreamChannels * kStreamBits / 8;
  format.byteRate = kStreamRate * format.blockAlign;
  format.bitsPerSample = kStreamBits;
  format.extraBytes = 22;
  format.validBitsPerSample = kStreamBits;
  format.channelMask = kFrontLeftRight;
  std::memcpy(format.subFormat, kSubFormatFloat, sizeof kSubFormatFloat);
  return format;
}

bool initClient(void* client, ClientSetup* setup) {
  snd_pcm_t* pcm = pcmOf(client);
  if (snd_pcm_set_params(pcm, SND_PCM_FORMAT_FLOAT_LE, SND_PCM_ACCESS_RW_INTERLEAVED, kStreamChannels, kStreamRate,
                         kAllowResampling, kLatencyMicroseconds) < 0)
    return false;
  snd_pcm_uframes_t buffer = 0, period = 0;
  snd_pcm_get_params(pcm, &buffer, &period);
  gBufferFrames = buffer;
  gPlayedOutAt = 0;
  gClockPaced = false;
  setup->mixFormat = stereoFloat48k();
  setup->streamChannels = kStreamChannels;
  setup->streamBits = kStreamBits;
  setup->bufferFrames = static_cast<uint32_t>(buffer);
  setup->renderClient = pcm;
  return true;
}

uint32_t padding(void* client) {
  snd_pcm_t* pcm = pcmOf(client);
  snd_pcm_sframes_t avail = snd_pcm_avail(pcm);
  if (avail < 0 && snd_pcm_recover(pcm, static_cast<int>(avail), kSilentRecovery) == 0) avail = snd_pcm_avail(pcm);
  // A device that cannot say has no room.
  uint32_t queued = static_cast<uint32_t>(gBufferFrames);
  if (avail >= 0) {
    const snd_pcm_uframes_t free = static_cast<snd_pcm_uframes_t>(avail);
    queued = free >= gBufferFrames ? 0 : static_cast<uint32_t>(gBufferFrames - free);
  }
  const int64_t now = monotonicNow();
  if (queued > 0) {
    gClockPaced = false;
    gPlayedOutAt = now + durationOf(queued);
    return queued;
  }
  queued = clockPadding(now);
  gClockPaced = queued > 0;
  return queued;
}

void* getBuffer(void*, uint32_t frames) { return frames <= kMaxPassFrames ? gStaging : nullptr; }

bool releaseBuffer(void* renderClient, uint32_t frames) {
  if (frames == 0) return true;
  snd_pcm_t* pcm = pcmOf(renderClient);
  snd_pcm_sframes_t written = snd_pcm_writei(pcm, gStaging, frames);
  if (written < 0 && snd_pcm_recover(pcm, static_cast<int>(written), kSilentRecovery) == 0)
    written = snd_pcm_writei(pcm, gStaging, frames);
  if (written > 0) {
    const int64_t now = monotonicNow();
    gPlayedOutAt = (gPlayedOutAt > now ? gPlayedOutAt : now) + durationOf(static_cast<uint64_t>(written));
  }
  return written == static_cast<snd_pcm_sframes_t>(frames);
}

void start(void* client) {
  snd_pcm_t* pcm = pcmOf(client);
  // The first full write may already have started it.
  if (snd_pcm_state(pcm) == SND_PCM_STATE_PREPARED) snd_pcm_start(pcm);
}

// ALSA wakes the thread when a period's room is free. The clock then holds
// back what ALSA does not pace, and a device that fails at once, until a
// quarter of the buffer is free; never past the limit.
void waitForRoom(void* client, uint32_t microseconds) {
  const int64_t limit = monotonicNow() + int64_t{microseconds} * kNanosecondsPerMicrosecond;
  if (!gClockPaced) snd_pcm_wait(pcmOf(client), static_cast<int>(microseconds / kMicrosecondsPerMillisecond));
  const int64_t quarterFree = gPlayedOutAt - durationOf(gBufferFrames - gBufferFrames / 4);
  const int64_t until = quarterFree < limit ? quarterFree : limit;
  if (until <= monotonicNow()) return;
  timespec at;
  at.tv_sec = until / kNanosecondsPerSecond;
  at.tv_nsec = until % kNanosecondsPerSecond;
  while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &at, nullptr) == EINTR) {
  }
}

// The PCM is device, client and render client at once; the file and other
// plugins write out what they still hold when it is closed.
void close(void*, void* device, void*, void*) {
  if (device != nullptr) snd_pcm_close(pcmOf(device));
}

const AudioDeviceOps kAlsaDevice = {
    initializeThread, createEnumerator, defaultEndpoint, writeEndpointName, activateClient, initClient,
    padding,          getBuffer,        releaseBuffer,   start,             waitForRoom,       close,
};

}  // namespace

const AudioDeviceOps& platformAudioDevice() { return kAlsaDevice; }
