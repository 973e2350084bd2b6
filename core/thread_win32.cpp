#include "core/thread.h"

#include <windows.h>

namespace {

DWORD WINAPI runEntry(LPVOID entry) {
  reinterpret_cast<ThreadEntry>(entry)(nullptr);
  return 0;
}

}  // namespace

// Default security, default stack, no creation flags; the handle is not kept.
void startThread(ThreadEntry entry) { CreateThread(nullptr, 0, runEntry, reinterpret_cast<LPVOID>(entry), 0, nullptr); }

void sleepMilliseconds(uint32_t milliseconds) { Sleep(milliseconds); }
