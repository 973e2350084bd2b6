// Starts an OpenXR app on the simulated headset and watches the headset's
// trace while it runs: the time from the start of the process to the first
// frame it submitted with a layer (with the CPU time each of its threads
// spent until then), and its resident memory when the trace reaches given
// frames (with its minor faults and the CPU time of each of its threads). Ends the app (SIGTERM) once the trace reaches the
// last frame asked for.
//
// usage: bench-launch --trace FILE --until FRAME [--memory-at F1,F2,...]
//                     [--calls FILE] [--log FILE] [--keep-stdin] -- PROGRAM [ARGS...]
//
// The trace is read every millisecond, so the start-up time is the time at
// which the row of the first submitted frame was seen, and a memory reading
// is taken within a millisecond of the trace reaching its frame (the frame
// actually seen is printed with it). --calls follows the headset's call log
// (SIMXR_CALL_LOG) the same way and prints when each OpenXR function first
// returned: the start-up's steps, to a millisecond. --keep-stdin gives the app a standard
// input that stays open while it runs (hello_xr quits when its input ends).
// Prints key=value lines on standard output.
#include <sys/types.h>
#include <sys/wait.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

int usage() {
  std::fprintf(stderr,
               "usage: bench-launch --trace FILE --until FRAME [--memory-at F1,F2,...] [--calls FILE] [--log FILE] "
               "[--keep-stdin] "
               "-- PROGRAM [ARGS...]\n");
  return 2;
}

// Resident set size of a process in KiB; 0 when it cannot be read.
long residentKib(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmRSS:", 0) == 0) return std::strtol(line.c_str() + 6, nullptr, 10);
  }
  return 0;
}

// The fields of a /proc stat file after its "(comm)": state is [0], so
// minflt is [7], utime [11] and stime [12].
std::vector<std::string> statFields(const std::string& path, std::string* comm) {
  std::ifstream file(path);
  std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  const size_t open = text.find('('), close = text.rfind(')');
  std::vector<std::string> fields;
  if (open == std::string::npos || close == std::string::npos) return fields;
  if (comm) *comm = text.substr(open + 1, close - open - 1);
  std::stringstream in(text.substr(close + 1));
  for (std::string f; in >> f;) fields.push_back(f);
  return fields;
}

// Nanoseconds a thread has run, from its schedstat (exact, where stat's
// clock ticks miss a thread that runs often and briefly); -1 without one.
double runNanoseconds(const std::string& task) {
  std::ifstream file(task + "/schedstat");
  double ns = -1;
  if (!(file >> ns)) return -1;
  return ns;
}

// The process's minor faults so far and each thread's CPU time in
// microseconds, as key=value lines for the reading named at (a frame, or
// "startup" at the first submitted frame).
void printCounters(pid_t pid, const std::string& at) {
  const std::string proc = "/proc/" + std::to_string(pid);
  const std::vector<std::string> process = statFields(proc + "/stat", nullptr);
  if (process.size() > 12) std::printf("minflt_at_%s=%s\n", at.c_str(), process[7].c_str());
  const double tick = 1e6 / static_cast<double>(sysconf(_SC_CLK_TCK));
  for (const auto& entry : std::filesystem::directory_iterator(proc + "/task")) {
    std::string comm;
    const std::vector<std::string> thread = statFields(entry.path().string() + "/stat", &comm);
    if (thread.size() <= 12) continue;
    for (char& c : comm) if (c == ' ' || c == '=') c = '_';
    const double ns = runNanoseconds(entry.path().string());
    const double us = ns >= 0 ? ns / 1000
                              : (std::strtod(thread[11].c_str(), nullptr) + std::strtod(thread[12].c_str(), nullptr)) * tick;
    std::printf("cpu_us_at_%s_%s_%s=%.0f\n", at.c_str(), entry.path().filename().c_str(), comm.c_str(), us);
  }
}

// Reads the lines appended to a file since the last call.
class LineFollower {
 public:
  explicit LineFollower(std::string path) : path_(std::move(path)) {}

  // Calls line(text) for each new complete line.
  template <typename Line>
  void poll(Line line) {
    const int fd = open(path_.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return;
    if (lseek(fd, offset_, SEEK_SET) == offset_) {
      char chunk[65536];
      for (;;) {
        const ssize_t n = read(fd, chunk, sizeof chunk);
        if (n <= 0) break;
        offset_ += n;
        pending_.append(chunk, static_cast<size_t>(n));
      }
    }
    close(fd);
    size_t start = 0;
    for (size_t end; (end = pending_.find('\n', start)) != std::string::npos; start = end + 1) {
      line(pending_.substr(start, end - start));
    }
    pending_.erase(0, start);
  }

 private:
  std::string path_;
  off_t offset_ = 0;
  std::string pending_;
};

// Reads the rows the headset has appended to its trace since the last call.
class TraceFollower {
 public:
  explicit TraceFollower(std::string path) : lines_(std::move(path)) {}

  // Calls row(frame, layers) for each new complete row.
  template <typename Row>
  void poll(Row row) {
    lines_.poll([&](const std::string& text) { line(text, row); });
  }

 private:
  template <typename Row>
  void line(const std::string& text, Row row) {
    std::vector<std::string> fields;
    std::stringstream in(text);
    for (std::string field; std::getline(in, field, ',');) fields.push_back(field);
    if (frameColumn_ < 0) {
      for (size_t i = 0; i < fields.size(); ++i) {
        if (fields[i] == "frame") frameColumn_ = static_cast<int>(i);
        if (fields[i] == "layer_count") layerColumn_ = static_cast<int>(i);
      }
      return;
    }
    if (static_cast<int>(fields.size()) <= std::max(frameColumn_, layerColumn_)) return;
    row(std::strtoull(fields[frameColumn_].c_str(), nullptr, 10), std::atoi(fields[layerColumn_].c_str()));
  }

  LineFollower lines_;
  int frameColumn_ = -1;
  int layerColumn_ = -1;
};

}  // namespace

int main(int argc, char** argv) {
  std::string trace, calls, log = "/dev/null";
  unsigned long long until = 0;
  std::vector<unsigned long long> memoryAt;
  bool keepStdin = false;
  int program = -1;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--" && i + 1 < argc) {
      program = i + 1;
      break;
    }
    if (arg == "--keep-stdin") {
      keepStdin = true;
    } else if (i + 1 < argc && arg == "--trace") {
      trace = argv[++i];
    } else if (i + 1 < argc && arg == "--calls") {
      calls = argv[++i];
    } else if (i + 1 < argc && arg == "--until") {
      until = std::strtoull(argv[++i], nullptr, 10);
    } else if (i + 1 < argc && arg == "--log") {
      log = argv[++i];
    } else if (i + 1 < argc && arg == "--memory-at") {
      std::stringstream list(argv[++i]);
      for (std::string f; std::getline(list, f, ',');) memoryAt.push_back(std::strtoull(f.c_str(), nullptr, 10));
    } else {
      return usage();
    }
  }
  if (trace.empty() || until == 0 || program < 0) return usage();
  unlink(trace.c_str());
  if (!calls.empty()) unlink(calls.c_str());

  int input[2];
  if (pipe2(input, O_CLOEXEC) != 0) return 1;
  const auto start = Clock::now();
  const pid_t child = fork();
  if (child == 0) {
    const int out = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    dup2(out, STDOUT_FILENO);
    dup2(out, STDERR_FILENO);
    if (keepStdin) dup2(input[0], STDIN_FILENO);
    execvp(argv[program], argv + program);
    _exit(127);
  }
  close(input[0]);
  std::printf("pid=%d\n", static_cast<int>(child));

  TraceFollower follower(trace);
  LineFollower callFollower(calls);
  std::set<std::string> callsSeen;
  bool submitted = false;
  double startupMs = 0.0;
  unsigned long long lastFrame = 0;
  size_t nextMemory = 0;
  int status = 0;
  bool ended = false;
  while (lastFrame < until) {
    if (!calls.empty()) {
      callFollower.poll([&](const std::string& text) {
        const size_t first = text.find(','), second = text.find(',', first + 1);
        if (first == std::string::npos || second == std::string::npos) return;
        const std::string function = text.substr(first + 1, second - first - 1);
        if (!callsSeen.insert(function).second) return;
        std::printf("call_ms_%s=%.1f\n", function.c_str(),
                    std::chrono::duration<double, std::milli>(Clock::now() - start).count());
      });
    }
    follower.poll([&](unsigned long long frame, int layers) {
      if (!submitted && layers > 0) {
        submitted = true;
        startupMs = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
        // Where the start-up's time went: each thread's CPU until then.
        printCounters(child, "startup");
      }
      lastFrame = frame;
    });
    while (nextMemory < memoryAt.size() && lastFrame >= memoryAt[nextMemory]) {
      std::printf("rss_kib_at_%llu=%ld\nrss_frame_seen_%llu=%llu\n", memoryAt[nextMemory], residentKib(child),
                  memoryAt[nextMemory], lastFrame);
      printCounters(child, std::to_string(memoryAt[nextMemory]));
      ++nextMemory;
    }
    if (waitpid(child, &status, WNOHANG) == child) {
      ended = true;
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  if (!ended) {
    kill(child, SIGTERM);
    waitpid(child, &status, 0);
  }
  close(input[1]);
  std::printf("frames=%llu\n", lastFrame);
  if (submitted) std::printf("startup_ms=%.1f\n", startupMs);
  if (ended) {
    std::fprintf(stderr, "bench-launch: %s ended by itself at frame %llu (status %d); its output is in %s\n",
                 argv[program], lastFrame, status, log.c_str());
    return 1;
  }
  return 0;
}
