// WASAPI backend: the default render endpoint in shared mode through COM.
// The engine mixes 2-channel float at 48,000 Hz; a device whose mix format
// is anything else gets that stream converted by the shared-mode engine
// (AUTOCONVERTPCM), so the cue is never played in a format it is not in.
//
// The stream is event-driven: the audio engine signals an event each time
// a period's room is free, and the mixing thread sleeps on it, with a
// high-resolution timer beside it so that a wait never lasts longer than
// the engine's limit. A client that refuses the event is paced by the timer.
#include "app/console_out.h"
#include "audio/audio_device.h"

#include <windows.h>
#include <audioclient.h>
#include <mmdeviceapi.h>
#include <mmreg.h>
#include <objbase.h>
#include <propidl.h>

#include <cstring>
#include <initializer_list>

namespace {

// Defined here so the build does not depend on which GUIDs the import
// libraries happen to carry.
constexpr CLSID kClsidDeviceEnumerator = {0xBCDE0395, 0xE52F, 0x467C, {0x8E, 0x3D, 0xC4, 0x57, 0x92, 0x91, 0x69, 0x2E}};
constexpr IID kIidDeviceEnumerator = {0xA95664D2, 0x9614, 0x4F35, {0xA7, 0x46, 0xDE, 0x8D, 0xB6, 0x36, 0x17, 0xE6}};
constexpr IID kIidAudioClient = {0x1CB9AD4C, 0xDBFA, 0x4C32, {0xB1, 0x78, 0xC2, 0xF5, 0x68, 0xA7, 0x03, 0xB2}};
constexpr IID kIidRenderClient = {0xF294ACFC, 0x3146, 0x4483, {0xA7, 0xBF, 0xAD, 0xDC, 0xA7, 0xC2, 0x60, 0xE2}};
constexpr GUID kSubtypeFloat = {0x00000003, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}};
constexpr PROPERTYKEY kFriendlyName = {{0xA45C254E, 0xDF1C, 0x4EFD, {0x80, 0x20, 0x67, 0xD1, 0x46, 0xA8, 0x50, 0xE0}}, 14};

constexpr REFERENCE_TIME kBufferDuration = 100000;  // 10 ms in 100 ns units
constexpr WORD kStreamChannels = 2;
constexpr DWORD kStreamRate = 48000;
constexpr WORD kStreamBits = 32;
constexpr WORD kExtensibleExtraBytes = 22;
constexpr DWORD kConvertingFlags = AUDCLNT_STREAMFLAGS_AUTOCONVERTPCM | AUDCLNT_STREAMFLAGS_SRC_DEFAULT_QUALITY;
constexpr LONGLONG kHundredNanosecondsPerMicrosecond = 10;
constexpr DWORD kMicrosecondsPerMillisecond = 1000;
#ifndef CREATE_WAITABLE_TIMER_HIGH_RESOLUTION
#define CREATE_WAITABLE_TIMER_HIGH_RESOLUTION 0x00000002
#endif

// The stream's event and the wait's timer; null when they could not be made.
HANDLE gRoomEvent;
HANDLE gWaitTimer;

// Without the high-resolution flag (before Windows 10 1803) a timer keeps
// the system tick, which is coarser than a quarter of the buffer.
HANDLE makeWaitTimer() {
  HANDLE timer = CreateWaitableTimerExW(nullptr, nullptr, CREATE_WAITABLE_TIMER_HIGH_RESOLUTION, TIMER_ALL_ACCESS);
  if (timer == nullptr) timer = CreateWaitableTimerW(nullptr, FALSE, nullptr);
  return timer;
}

bool isStereoFloat48k(const WAVEFORMATEX& format) {
  if (format.nChannels != kStreamChannels || format.nSamplesPerSec != kStreamRate || format.wBitsPerSample != kStreamBits)
    return false;
  if (format.wFormatTag == WAVE_FORMAT_IEEE_FLOAT) return true;
  if (format.wFormatTag != WAVE_FORMAT_EXTENSIBLE || format.cbSize < kExtensibleExtraBytes) return false;
  const WAVEFORMATEXTENSIBLE& extensible = reinterpret_cast<const WAVEFORMATEXTENSIBLE&>(format);
  return IsEqualGUID(extensible.SubFormat, kSubtypeFloat);
}

WAVEFORMATEXTENSIBLE stereoFloat48k() {
  WAVEFORMATEXTENSIBLE format;
  std::memset(&format, 0, sizeof format);
  format.Format.wFormatTag = WAVE_FORMAT_EXTENSIBLE;
  format.Format.nChannels = kStreamChannels;
  format.Format.nSamplesPerSec = kStreamRate;
  format.Format.wBitsPerSample = kStreamBits;
  format.Format.nBlockAlign = kStreamChannels * kStreamBits / 8;
  format.Format.nAvgBytesPerSec = kStreamRate * format.Format.nBlockAlign;
  format.Format.cbSize = kExtensibleExtraBytes;
  format.Samples.wValidBitsPerSample = kStreamBits;
  format.dwChannelMask = SPEAKER_FRONT_LEFT | SPEAKER_FRONT_RIGHT;
  format.SubFormat = kSubtypeFloat;
  return format;
}

bool initializeThread() { return CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED) == S_OK; }

void* createEnumerator() {
  void* enumerator = nullptr;
  if (CoCreateInstance(kClsidDeviceEnumerator, nullptr, CLSCTX_ALL, kIidDeviceEnumerator, &enumerator) != S_OK)
    return nullptr;
  return enumerator;
}

void* defaultEndpoint(void* enumerator) {
  IMMDevice* device = nullptr;
  if (static_cast<IMMDeviceEnumerator*>(enumerator)->GetDefaultAudioEndpoint(eRender, eConsole, &device) != S_OK)
    return nullptr;
  return device;
}

void writeEndpointName(void* handle, ConsoleOut& out) {
  IMMDevice* device = static_cast<IMMDevice*>(handle);
  IPropertyStore* store = nullptr;
  if (device->OpenPropertyStore(STGM_READ, &store) != S_OK || store == nullptr) return;
  PROPVARIANT name;
  PropVariantInit(&name);
  store->GetValue(kFriendlyName, &name);
  if (name.vt == VT_LPWSTR && name.pwszVal != nullptr) out.writeWide(reinterpret_cast<const char16_t*>(name.pwszVal));
  PropVariantClear(&name);
  store->Release();
}

void* activateClient(void* handle) {
  void* client = nullptr;
  if (static_cast<IMMDevice*>(handle)->Activate(kIidAudioClient, CLSCTX_ALL, nullptr, &client) != S_OK) return nullptr;
  return client;
}

bool initClient(void* handle, ClientSetup* setup) {
  IAudioClient* client = static_cast<IAudioClient*>(handle);
  WAVEFORMATEX* format = nullptr;
  if (client->GetMixFormat(&format) != S_OK || format == nullptr) return false;
  // A plain wave format is shorter than the 40 bytes kept.
  size_t available = sizeof(WAVEFORMATEX) + format->cbSize;
  if (available > sizeof(MixFormat)) available = sizeof(MixFormat);
  std::memcpy(&setup->mixFormat, format, available);

  const WAVEFORMATEXTENSIBLE converted = stereoFloat48k();
  const bool native = isStereoFloat48k(*format);
  const WAVEFORMATEX* stream = native ? format : &converted.Format;
  const DWORD flags = native ? 0 : kConvertingFlags;
  gRoomEvent = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  HRESULT initialized = E_FAIL;
  bool evented = false;
  if (gRoomEvent != nullptr) {
    initialized = client->Initialize(AUDCLNT_SHAREMODE_SHARED, flags | AUDCLNT_STREAMFLAGS_EVENTCALLBACK, kBufferDuration,
                                     0, stream, nullptr);
    evented = SUCCEEDED(initialized) && SUCCEEDED(client->SetEventHandle(gRoomEvent));
  }
  if (!evented && gRoomEvent != nullptr) {
    CloseHandle(gRoomEvent);
    gRoomEvent = nullptr;
  }
  // A client that refuses the event is initialised without it.
  if (FAILED(initialized))
    initialized = client->Initialize(AUDCLNT_SHAREMODE_SHARED, flags, kBufferDuration, 0, stream, nullptr);
  gWaitTimer = makeWaitTimer();
  if (!native && FAILED(initialized)) {
    // Shared mode cannot convert: say so; without a render client the
    // engine stays silent rather than play the cue garbled.
    consoleMessage("\nAudio device cannot take 2 ch, 32 bit, 48000 Hz; no sound");
  }
  UINT32 frames = 0;
  client->GetBufferSize(&frames);
  void* render = nullptr;
  client->GetService(kIidRenderClient, &render);
  CoTaskMemFree(format);

  setup->streamChannels = kStreamChannels;
  setup->streamBits = kStreamBits;
  setup->bufferFrames = frames;
  setup->renderClient = render;
  return true;
}

uint32_t padding(void* handle) {
  UINT32 frames = 0;
  static_cast<IAudioClient*>(handle)->GetCurrentPadding(&frames);
  return frames;
}

void* getBuffer(void* handle, uint32_t frames) {
  BYTE* data = nullptr;
  if (static_cast<IAudioRenderClient*>(handle)->GetBuffer(frames, &data) != S_OK) return nullptr;
  return data;
}

bool releaseBuffer(void* handle, uint32_t frames) {
  return SUCCEEDED(static_cast<IAudioRenderClient*>(handle)->ReleaseBuffer(frames, 0));
}

void start(void* handle) { static_cast<IAudioClient*>(handle)->Start(); }

void waitForRoom(void*, uint32_t microseconds) {
  HANDLE handles[2];
  DWORD count = 0;
  if (gRoomEvent != nullptr) handles[count++] = gRoomEvent;
  LARGE_INTEGER due;
  due.QuadPart = -LONGLONG{microseconds} * kHundredNanosecondsPerMicrosecond;  // relative
  if (gWaitTimer != nullptr && SetWaitableTimer(gWaitTimer, &due, 0, nullptr, nullptr, FALSE))
    handles[count++] = gWaitTimer;
  // The timeout only guards against a timer that never fires.
  const DWORD milliseconds = microseconds / kMicrosecondsPerMillisecond + 1;
  if (count == 0) {
    Sleep(milliseconds);
    return;
  }
  WaitForMultipleObjects(count, handles, FALSE, milliseconds);
}

// COM stays initialised: that belongs to the thread, not to the device.
void close(void* enumerator, void* device, void* client, void* renderClient) {
  if (renderClient != nullptr) static_cast<IAudioRenderClient*>(renderClient)->Release();
  if (client != nullptr) {
    static_cast<IAudioClient*>(client)->Stop();
    static_cast<IAudioClient*>(client)->Release();
  }
  if (device != nullptr) static_cast<IMMDevice*>(device)->Release();
  if (enumerator != nullptr) static_cast<IMMDeviceEnumerator*>(enumerator)->Release();
  for (HANDLE* handle : {&gRoomEvent, &gWaitTimer}) {
    if (*handle != nullptr) CloseHandle(*handle);
    *handle = nullptr;
  }
}

const AudioDeviceOps kWasapiDevice = {
    initializeThread, createEnumerator, defaultEndpoint, writeEndpointName, activateClient, initClient,
    padding,          getBuffer,        releaseBuffer,   start,             waitForRoom,       close,
};

}  // namespace

const AudioDeviceOps& platformAudioDevice() { return kWasapiDevice; }
