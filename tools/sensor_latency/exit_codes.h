#pragma once
// The tool's exit codes, one for each way a measurement can fail.
enum ExitCode {
  kExitMeasured = 0,
  kExitUsage = 1,
  kExitNotAudio = 2,
  kExitUnsupported = 3,    // sample rate or channel count outside what is read
  kExitBadChannel = 4,     // a named channel does not exist
  kExitRateTooLow = 5,     // the display's pulses are too short for the sample rate
  kExitUnusable = 6,       // a channel needed is silent or clipped throughout
  kExitNoChannels = 7,     // the channels cannot be told apart: name them
  kExitNoTrial = 8,
  kExitCannotWrite = 9,
  kExitNoDevice = 10,      // --live: the capture device cannot be opened
};
