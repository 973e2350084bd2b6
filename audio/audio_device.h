#pragma once
// The output device as the audio engine sees it: a record of operations,
// one backend per OS (WASAPI in shared mode, ALSA), and fakes in tests.
// Handles are opaque to the engine; a null handle means the step failed.
#include "audio/mix_format.h"

#include <cstdint>

struct ConsoleOut;

// What initClient learnt about the stream.
struct ClientSetup {
  MixFormat mixFormat;     // the device's own mix format, as reported
  uint32_t streamChannels;  // the format the engine writes: always 2-channel 32-bit float
  uint32_t streamBits;
  uint32_t bufferFrames;
  void* renderClient;  // null when the stream could not be made
};

struct AudioDeviceOps {
  // COM initialisation of the calling thread; true only for a plain success.
  bool (*initializeThread)();
  void* (*createEnumerator)();
  void* (*defaultEndpoint)(void* enumerator);
  // Writes the endpoint's name as the device reports it.
  void (*writeEndpointName)(void* device, ConsoleOut& out);
  void* (*activateClient)(void* device);
  // Mix format, a 10 ms shared stream of 2-channel float at 48,000 Hz, the
  // buffer size and the render service. False when there is no mix format.
  bool (*initClient)(void* client, ClientSetup* setup);
  // Frames queued and not yet played.
  uint32_t (*padding)(void* client);
  // Room for frames (at most 8,191) to be written; null on failure.
  void* (*getBuffer)(void* renderClient, uint32_t frames);
  bool (*releaseBuffer)(void* renderClient, uint32_t frames);
  void (*start)(void* client);
  // Blocks until the device wants more frames or microseconds have passed,
  // whichever comes first; returns at once when it already has room.
  void (*waitForRoom)(void* client, uint32_t microseconds);
  // Stops the stream and gives back what the steps above made; any handle
  // may be null (its step failed or never ran).
  void (*close)(void* enumerator, void* device, void* client, void* renderClient);
};

// The backend of this OS.
const AudioDeviceOps& platformAudioDevice();
