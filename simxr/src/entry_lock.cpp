#include "entry_lock.h"

#include <thread>

namespace simxr {

namespace {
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

void sleepUnlocked(std::chrono::steady_clock::time_point until) {
  std::unique_lock<std::mutex>& lock = currentLock();
  lock.unlock();
  std::this_thread::sleep_until(until);
  lock.lock();
}

}  // namespace simxr
