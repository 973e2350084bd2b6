#pragma once
// The audio engine: plays the bank's sounds on the default output device,
// mixed as stereo float at 48,000 Hz. Runs on the audio thread for the life
// of the process; the main thread only calls requestCue.
#include "audio/audio_bank.h"
#include "audio/mix_format.h"
#include "audio/request_queue.h"
#include "audio/sound_conversion.h"
#include "audio/tq_resampler.h"
#include "audio/voice_list.h"
#include "core/short_arena.h"
#include "resources/resource_ids.h"

#include <cstdint>

struct AudioDeviceOps;

constexpr uint32_t kAudioStackBytes = 10485760;  // each of the two stacks' regions
constexpr uint32_t kAudioStackEntries = 64;
constexpr uint16_t kCueSound = 1;
constexpr uint16_t kCueResource = RESOURCE_CUE_SOUND;

struct AudioEngine {
  // Device handles, opaque here: COM interface pointers on Windows, the PCM
  // on Linux. Null when the step that makes them failed.
  void* enumerator;
  void* device;
  void* client;
  void* renderClient;
  uint32_t bufferFrames;  // endpoint buffer size in frames
  MixFormat mixFormat;    // the device's mix format
  tqResampler converter;
  uint32_t bytesPerFrame;  // of the stream the engine writes
  ShortArena scratchStack;  // working storage of one pass and of bank loading
  ShortArena sampleStack;   // decoded sounds and the voice arrays; never popped
  AudioBank bank;
  // The cue's samples, converted a slice a turn after set-up; its data
  // chunk lies at the bottom of scratchStack until the last slice.
  SoundConversion cueConversion;
  RequestQueue requestQueue;  // play requests from the main thread
  VoiceList voices;
  bool started;  // the client has been started (after the first pass)

  // Main thread: asks the audio thread to play a sound; returns at once.
  void requestCue(uint16_t sound);

  // Audio thread: set-up, then the endless mixing loop. Returns only when
  // set-up could not make the device's stream.
  void run(const AudioDeviceOps& ops);

  // The pieces of run, in order; prepare runs all of set-up and returns
  // whether the mixing loop can run.
  bool prepare(const AudioDeviceOps& ops);
  bool setUp(const AudioDeviceOps& ops);
  void openDevice(const AudioDeviceOps& ops);
  bool initClient(const AudioDeviceOps& ops);
  void printFormat();
  void makeVoices();
  // One pass of the loop: take requests, mix into the device's room, hand it over.
  void mixPass(const AudioDeviceOps& ops);
  // One turn of the endless loop: a pass, a slice of the cue's conversion
  // while it lasts, then a wait for the device's room that never lasts
  // longer than waitLimitMicroseconds.
  void mixAndWait(const AudioDeviceOps& ops);
  // One slice of the cue's conversion; after the last, its input goes back
  // to scratchStack. Never while a pass holds its mix buffer.
  void continueCueConversion();
  // A quarter of the device buffer: a request waits at most this long
  // before a pass takes it.
  uint32_t waitLimitMicroseconds() const;
  void startVoice(uint16_t sound);
  // The pair of openDevice and initClient: the device's handles go back and
  // are null afterwards. The mixing loop never ends, so the process itself
  // never closes; a harness that plays through the engine does.
  void closeDevice(const AudioDeviceOps& ops);
};
