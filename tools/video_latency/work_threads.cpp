/*
 * Counts the cores the scheduler allows the caller, and runs numbered jobs on threads that live
 * for one call and draw their indexes from a shared atomic counter.
 */
#include "work_threads.h"

#include <sched.h>

#include <algorithm>
#include <atomic>
#include <thread>
#include <vector>

int usableCores() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) == 0) return std::max(1, CPU_COUNT(&set));
  return std::max(1, static_cast<int>(std::thread::hardware_concurrency()));
}

void runEach(size_t count, int threads, const std::function<void(size_t)>& job) {
  std::atomic<size_t> nextJob{0};
  auto work = [&] {
    for (size_t i = nextJob++; i < count; i = nextJob++) job(i);
  };
  // The caller works too: 8 threads for 3 jobs start 2 helpers, and no jobs start none.
  const size_t helpers = std::min(count, static_cast<size_t>(std::max(1, threads))) - (count > 0 ? 1 : 0);
  std::vector<std::thread> pool;
  for (size_t h = 0; h < helpers; ++h) pool.emplace_back(work);
  work();
  for (std::thread& t : pool) t.join();
}
