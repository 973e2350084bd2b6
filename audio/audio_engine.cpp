#include "audio/audio_engine.h"

#include "app/console_out.h"
#include "audio/audio_device.h"
#include "core/virtual_memory.h"

#include <cstring>

namespace {

constexpr uint32_t kStackTableBytes = kAudioStackEntries * sizeof(ShortArenaEntry);
static_assert(kStackTableBytes == 1024);
constexpr uint32_t kConverterChannels = 2;
constexpr int32_t kConverterQuality = 6;
constexpr uint32_t kSourceRate = 44100;
constexpr uint32_t kOutputRate = 48000;
constexpr uint32_t kStreamBytesPerFrame = 8;  // two 32-bit floats
// A pass's byte count is held in 16 bits: one pass never covers more.
constexpr uint32_t kMaxPassBytes = 65535;
constexpr uint64_t kMicrosecondsPerSecond = 1000000;
// A device without a buffer still must not make the loop spin.
constexpr uint32_t kLeastWaitMicroseconds = 500;

bool makeStack(ShortArena& stack) {
  uint8_t* region = static_cast<uint8_t*>(reservePages(kAudioStackBytes, false));
  if (region == nullptr) return false;
  stack.init(reinterpret_cast<ShortArenaEntry*>(region), kAudioStackEntries, region + kStackTableBytes,
             region + kAudioStackBytes);
  return true;
}

}  // namespace

bool AudioEngine::setUp(const AudioDeviceOps& ops) {
  if (!ops.initializeThread()) consoleMessage("\ncoInitialize");
  enumerator = ops.createEnumerator();
  // Without its working storage the engine cannot decode or mix anything.
  return makeStack(scratchStack) && makeStack(sampleStack);
}

void AudioEngine::openDevice(const AudioDeviceOps& ops) {
  device = ops.defaultEndpoint(enumerator);
  if (device == nullptr) {
    consoleMessage("\nGetDefaultAudioEndpoint");
    return;
  }
  ConsoleOut out;
  out.open();
  out.writeText("\nDefault Audio Output Device: ");
  ops.writeEndpointName(device, out);
  client = ops.activateClient(device);
}

bool AudioEngine::initClient(const AudioDeviceOps& ops) {
  ClientSetup setup;
  std::memset(&setup, 0, sizeof setup);
  if (!ops.initClient(client, &setup)) {
    consoleMessage("\ninitClientShared");
    return false;
  }
  mixFormat = setup.mixFormat;
  bytesPerFrame = setup.streamChannels * (setup.streamBits / 8);
  bufferFrames = setup.bufferFrames;
  renderClient = setup.renderClient;
  return true;
}

void AudioEngine::printFormat() {
  ConsoleOut out;
  out.open();
  out.writeText("\nCurrent Audio Format: ")
      .writeNumber(mixFormat.channels)
      .writeText(" ch, ")
      .writeNumber(mixFormat.bitsPerSample)
      .writeText(" bit, ")
      .writeNumber(mixFormat.sampleRate)
      .writeText(" Hz");
}

void AudioEngine::makeVoices() {
  voices.capacity = kVoiceCapacity;
  voices.active = static_cast<Voice*>(sampleStack.push(kVoiceCapacity * sizeof(Voice)));
  voices.spare = static_cast<Voice*>(sampleStack.push(kVoiceCapacity * sizeof(Voice)));
  voices.count = 0;
}

bool AudioEngine::prepare(const AudioDeviceOps& ops) {
  if (!setUp(ops)) return false;
  // A step whose object is missing is skipped, and so is everything that needs it.
  if (enumerator != nullptr) openDevice(ops);
  if (client != nullptr && initClient(ops)) printFormat();
  converter.init(kConverterChannels, kConverterQuality, kSourceRate, kOutputRate);
  // Converting the whole cue here takes tens of milliseconds of CPU while
  // the main thread starts the session beside it; the mixing turns convert
  // it a slice at a time instead.
  bank.beginSound(kCueSound, kCueResource, scratchStack, sampleStack, converter, cueConversion);
  makeVoices();
  // The mixer writes 2-channel float frames, which every backend asks its device for.
  return renderClient != nullptr && bytesPerFrame == kStreamBytesPerFrame;
}

void AudioEngine::run(const AudioDeviceOps& ops) {
  if (!prepare(ops)) return;
  for (;;) mixAndWait(ops);
}

uint32_t AudioEngine::waitLimitMicroseconds() const {
  const uint64_t quarter = uint64_t{bufferFrames} * kMicrosecondsPerSecond / kOutputRate / 4;
  return quarter > kLeastWaitMicroseconds ? static_cast<uint32_t>(quarter) : kLeastWaitMicroseconds;
}

// Polling the padding without a pause would keep a core busy for the life
// of the process, taken from the runtime the tool measures.
void AudioEngine::mixAndWait(const AudioDeviceOps& ops) {
  mixPass(ops);
  continueCueConversion();
  ops.waitForRoom(client, waitLimitMicroseconds());
}

void AudioEngine::continueCueConversion() {
  cueConversion.convertSlice(converter);
  if (cueConversion.converting || cueConversion.input == nullptr) return;
  // The data chunk is the scratch stack's oldest reservation and, between
  // passes, its only one.
  scratchStack.pop(cueConversion.input);
  cueConversion.input = nullptr;
}

void AudioEngine::closeDevice(const AudioDeviceOps& ops) {
  if (enumerator == nullptr && device == nullptr && client == nullptr && renderClient == nullptr) return;
  ops.close(enumerator, device, client, renderClient);
  enumerator = device = client = renderClient = nullptr;
  started = false;
}

void AudioEngine::startVoice(uint16_t sound) {
  // Numbers without a bank entry are dropped like requests beyond capacity.
  if (sound >= kBankEntries || voices.count >= voices.capacity) return;
  voices.active[voices.count] = {0, bank.entries[sound].soundLength, sound};
  ++voices.count;
}

void AudioEngine::mixPass(const AudioDeviceOps& ops) {
  uint16_t sound;
  while (requestQueue.take(&sound)) startVoice(sound);

  const uint32_t padding = ops.padding(client);
  uint32_t room = padding < bufferFrames ? bufferFrames - padding : 0;
  // Larger buffers are filled over several passes.
  const uint32_t maxFrames = kMaxPassBytes / bytesPerFrame;
  if (room > maxFrames) room = maxFrames;
  const uint16_t bytes = static_cast<uint16_t>(room * bytesPerFrame);
  float* mix = static_cast<float*>(scratchStack.push(bytes));
  std::memset(mix, 0, bytes);

  for (uint32_t ind = 0; ind < voices.count; ++ind) {
    Voice& voice = voices.active[ind];
    const uint64_t remaining = voice.length - voice.position;
    const uint64_t n = room < remaining / 2 ? room : remaining / 2;
    const float* p = bank.samplesAt(voice.sound, voice.position);
    if (p == nullptr) {
      ConsoleOut out;
      out.open();
      out.writeText("\nAudio Bank returned nullptr. Ind: ").writeNumber(ind);
      continue;
    }
    // A cue asked for before its conversion is done: convert ahead of the voice.
    if (cueConversion.converting && voice.sound == cueConversion.entry)
      cueConversion.convertUntil(voice.position / 2 + n, converter);
    voice.position += 2 * n;
    // Summed as they are: no gain, no clipping.
    for (uint64_t i = 0; i < n; ++i) {
      mix[2 * i] += p[2 * i];
      mix[2 * i + 1] += p[2 * i + 1];
    }
  }

  // Only a buffer the device handed out is released: a release without it
  // fails on every pass once the endpoint is gone, flooding the console.
  void* target = ops.getBuffer(renderClient, room);
  if (target != nullptr) {
    std::memcpy(target, mix, bytes);
    if (!ops.releaseBuffer(renderClient, room)) consoleMessage("\nCan't release buffer");
  }
  if (!started) {
    ops.start(client);
    started = true;
  }

  uint32_t kept = 0;
  for (uint32_t i = 0; i < voices.count; ++i) {
    if (voices.active[i].position < voices.active[i].length) voices.spare[kept++] = voices.active[i];
  }
  Voice* previous = voices.active;
  voices.active = voices.spare;
  voices.spare = previous;
  voices.count = kept;

  scratchStack.pop(mix);
}
