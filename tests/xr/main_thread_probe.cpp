/*
 * Samples the system call a process's main thread is in, through the kernel's proc files. A first
 * loop waits for the sleep to show up, then a fixed number of looks are counted.
 */
#include "tests/xr/main_thread_probe.h"

#include <chrono>
#include <fcntl.h>
#include <fstream>
#include <string>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

namespace {

struct SystemCall {
  long number = -1;
  unsigned long long arguments[3] = {};
};

// The file gives the call number in decimal and the arguments in hexadecimal. For a thread on a
// core it holds a word instead, so the parse fails and the number stays unlike clock_nanosleep's.
SystemCall currentSystemCall(const std::string& path) {
  std::ifstream in(path);
  SystemCall call;
  in >> call.number >> std::hex >> call.arguments[0] >> call.arguments[1] >> call.arguments[2];
  return call;
}

}  // namespace

SleepSamples sampleMainThreadSleep(pid_t pid, int samples) {
  SleepSamples result;
  const std::string syscallPath = "/proc/" + std::to_string(pid) + "/syscall";
  const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (currentSystemCall(syscallPath).number != SYS_clock_nanosleep && std::chrono::steady_clock::now() < limit) {
  }
  // clock_nanosleep(clock, flags, request, remaining): the request is read
  // from the thread's memory.
  const int memory = open(("/proc/" + std::to_string(pid) + "/mem").c_str(), O_RDONLY);
  for (int i = 0; i < samples; ++i) {
    const SystemCall call = currentSystemCall(syscallPath);
    ++result.taken;
    if (call.number != SYS_clock_nanosleep) continue;
    ++result.sleeping;
    timespec asked{};
    // The thread may have woken since the look above; a request that cannot be read still counts
    // as sleeping, just not as 20 ms.
    if (memory >= 0 && pread(memory, &asked, sizeof asked, static_cast<off_t>(call.arguments[2])) == sizeof asked &&
        asked.tv_sec == 0 && asked.tv_nsec == 20000000) {
      ++result.sleepingFor20Ms;
    }
  }
  if (memory >= 0) close(memory);
  return result;
}
