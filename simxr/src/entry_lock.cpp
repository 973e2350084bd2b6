/*
 * Owns the process-wide mutex and condition variable, plus a per-thread pointer to the lock of the
 * running call. LockScope sets and restores that pointer, which lets sleepUnlocked() release the
 * lock without having it passed down.
 */
#include "entry_lock.h"

#include <cerrno>
#include <ctime>

namespace simxr {

namespace {
constexpr int64_t kNanosecondsPerSecond = 1000000000;
thread_local std::unique_lock<std::mutex>* tCurrent = nullptr;
}  // namespace

std::mutex& runtimeMutex() {
  static std::mutex m;
  return m;
}

std::condition_variable& frameBegun() {
  static std::condition_variable cv;
  return cv;
}

LockScope::LockScope(std::unique_lock<std::mutex>& lock) : previous_(tCurrent) { tCurrent = &lock; }

LockScope::~LockScope() { tCurrent = previous_; }

std::unique_lock<std::mutex>& currentLock() { return *tCurrent; }

void sleepUnlocked(int64_t until) {
  std::unique_lock<std::mutex>& lock = currentLock();
  lock.unlock();
  timespec at{};
  at.tv_sec = static_cast<time_t>(until / kNanosecondsPerSecond);
  at.tv_nsec = static_cast<long>(until % kNanosecondsPerSecond);
  // The deadline is absolute, so resuming after a signal does not lengthen the wait.
  while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &at, nullptr) == EINTR) {
  }
  lock.lock();
}

}  // namespace simxr
