#pragma once
// The audio engine, run on the audio thread for the life of the process.
#include "audio/request_queue.h"

#include <cstdint>

struct AudioEngine {
  RequestQueue requestQueue;  // play requests from the main thread

  // Main thread: asks the audio thread to play a sound; returns at once.
  void requestCue(uint16_t sound);
};
