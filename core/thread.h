#pragma once
// Threads and sleeping.
#include <cstdint>

using ThreadEntry = void (*)(void* parameter);

// Starts entry on a new thread with the default stack size. The thread is
// never joined; failure to start it is not reported.
void startThread(ThreadEntry entry);

void sleepMilliseconds(uint32_t milliseconds);
