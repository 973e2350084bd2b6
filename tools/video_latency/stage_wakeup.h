#pragma once
// Waiting for another thread's progress without a system call per frame: a
// waiter spins a moment on the shared counters, then sleeps; a notifier
// touches the mutex and the condition variable only while someone sleeps.
// The counters a waiter checks are atomics written before notify().
#include <atomic>
#include <condition_variable>
#include <mutex>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

class StageWakeup {
 public:
  // Returns once ready() holds (ready reads atomics only).
  template <typename Ready>
  void wait(Ready ready) {
    for (int i = 0; i < kSpins; ++i) {
      if (ready()) return;
      relax();
    }
    std::unique_lock<std::mutex> lock(mutex_);
    // Counted before ready() is looked at again: a notifier that comes after
    // the counters changed sees the sleeper (both are sequentially consistent).
    sleepers_.fetch_add(1);
    while (!ready()) woken_.wait(lock);
    sleepers_.fetch_sub(1);
  }
  // After the counters changed: wakes one sleeper, or every one (closing).
  void notify(bool all = false) {
    if (sleepers_.load() == 0) return;
    std::lock_guard<std::mutex> lock(mutex_);
    if (all)
      woken_.notify_all();
    else
      woken_.notify_one();
  }

 private:
  // A few microseconds: long enough to catch a frame that is nearly there,
  // short beside a frame's decoding.
  static constexpr int kSpins = 256;
  static void relax() {
#if defined(__x86_64__) || defined(__i386__)
    _mm_pause();
#endif
  }
  std::atomic<int> sleepers_{0};
  std::mutex mutex_;
  std::condition_variable woken_;
};
