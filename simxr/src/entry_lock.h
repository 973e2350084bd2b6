// The one lock every API call runs under. A call that must wait in real
// time (xrWaitFrame) releases it meanwhile: through sleepUnlocked(), or by
// waiting on frameBegun() with currentLock().
#pragma once

#include <chrono>
#include <cstdint>
#include <condition_variable>
#include <mutex>

namespace simxr {

std::mutex& runtimeMutex();
std::condition_variable& frameBegun();

class LockScope {
 public:
  explicit LockScope(std::unique_lock<std::mutex>& lock);
  ~LockScope();
  LockScope(const LockScope&) = delete;
  LockScope& operator=(const LockScope&) = delete;

 private:
  std::unique_lock<std::mutex>* previous_;
};

// The calling thread's lock; valid only inside an API call.
std::unique_lock<std::mutex>& currentLock();

// Sleeps, without the lock, until the runtime clock (nowTime) reads until.
void sleepUnlocked(int64_t until);

}  // namespace simxr
