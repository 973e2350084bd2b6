#pragma once
// The audio engine, run on the audio thread for the life of the process.
struct AudioEngine {
  unsigned char reserved;
};
