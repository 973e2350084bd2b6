#pragma once
// What quobbin's main thread is doing, as the kernel shows it: tests look
// at the loop's sleep without timing anything.
#include <sys/types.h>

// A loop that sleeps is found in its sleep most of the time, even on a
// loaded machine where a woken thread may wait for a core; a loop that does
// not sleep is never found there. Tests ask for at least half.
struct SleepSamples {
  int taken = 0;
  int sleeping = 0;         // the main thread was in clock_nanosleep
  int sleepingFor20Ms = 0;  // ... and had asked for exactly 20 ms
};

// Waits until the main thread is first seen sleeping (start-up may still
// run after its last console line), then samples its system call.
SleepSamples sampleMainThreadSleep(pid_t pid, int samples);
