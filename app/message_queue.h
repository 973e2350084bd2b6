#pragma once
// The main thread's window message queue.
#include <cstdint>

// Storage for one platform message, reused for every message.
struct WindowMessage {
  alignas(8) unsigned char storage[64];
};

// Takes the next message present, from any window and the whole range,
// without waiting; false when the queue is empty.
bool takeWindowMessage(WindowMessage& message);

// Translates and dispatches a taken message to its window procedure.
void dispatchWindowMessage(WindowMessage& message);

bool isQuitMessage(const WindowMessage& message);

// The exit code a quit message carries.
int32_t quitMessageCode(const WindowMessage& message);

// Posts the quit message to the calling thread's queue.
void postQuitMessage(int32_t exitCode);
