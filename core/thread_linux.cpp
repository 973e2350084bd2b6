/*
 * Starts detached POSIX threads, passing the entry itself as the thread argument, and sleeps in
 * milliseconds.
 */
#include "core/thread.h"

#include <cerrno>
#include <ctime>
#include <pthread.h>

namespace {

void* runEntry(void* entry) {
  reinterpret_cast<ThreadEntry>(entry)(nullptr);
  return nullptr;
}

}  // namespace

void startThread(ThreadEntry entry) {
  pthread_t thread;
  if (pthread_create(&thread, nullptr, runEntry, reinterpret_cast<void*>(entry)) == 0) pthread_detach(thread);
}

void sleepMilliseconds(uint32_t milliseconds) {
  timespec remaining{static_cast<time_t>(milliseconds / 1000), static_cast<long>(milliseconds % 1000) * 1000000L};
  // A signal ends nanosleep early with the unslept time in remaining, so the loop sleeps only the
  // rest.
  while (nanosleep(&remaining, &remaining) != 0 && errno == EINTR) {
  }
}
