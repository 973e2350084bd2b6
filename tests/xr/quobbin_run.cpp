/*
 * Runs quobbin as a child process in a directory of its own and gathers what it leaves behind.
 * runQuobbin writes the configuration, builds the child's environment, forks, and reads the
 * console in a loop until the awaited text appears, the child ends, a callback gives up or the
 * time runs out. The rest of the console, the error output, the trace and the logs are read after
 * that. Recorded sound is drained by a second thread meanwhile. The functions at the end help
 * tests to query a result.
 */
#include "tests/xr/quobbin_run.h"

#include "tests/support/xvfb_server.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <poll.h>
#include <set>
#include <sstream>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace {

namespace fs = std::filesystem;

// What the audio thread writes while it sets itself up on a device that
// cannot be opened; nothing of the main thread is one of these pieces.
const std::set<std::string> kSilentAudioWrites = {"\nGetDefaultAudioEndpoint", "\n"};

// A missing file reads as empty text, so the logs of a run without validation simply come back
// empty.
std::string readFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

std::string withoutAlsaLines(const std::string& text) {
  std::istringstream in(text);
  std::string line, kept;
  while (std::getline(in, line)) {
    if (line.rfind("ALSA lib ", 0) == 0) continue;
    kept += line + "\n";
  }
  return kept;
}

// Recorded sound is converted as needed, copied raw into the pipe and then dropped by the null
// device. Otherwise the default device names hardware card 99, so that opening it fails on a
// machine without such a card.
void writeSoundConfig(const fs::path& directory, RunSound sound, const fs::path& pipe) {
  std::ofstream config(directory / "asound.conf");
  if (sound == RunSound::recorded) {
    config << "pcm.!default {\n  type plug\n  slave.pcm \"recorder\"\n}\n"
           << "pcm.recorder {\n  type file\n  slave.pcm \"sink\"\n  file \"" << pipe.string()
           << "\"\n  format \"raw\"\n}\n"
           << "pcm.sink {\n  type null\n}\n";
  } else {
    config << "pcm.!default {\n  type hw\n  card 99\n}\n";
  }
}

void writeVulkanSettings(const fs::path& directory) {
  std::ofstream settings(directory / "vk_layer_settings.txt");
  settings << "khronos_validation.debug_action = VK_DBG_LAYER_ACTION_LOG_MSG\n"
           // info only for the layer's own status message at instance creation
           << "khronos_validation.report_flags = error,warn,perf,info\n"
           << "khronos_validation.enables = VK_VALIDATION_FEATURE_ENABLE_SYNCHRONIZATION_VALIDATION_EXT\n"
           << "khronos_validation.log_filename = " << (directory / "vulkan_validation.txt").string() << "\n";
}

// The layer's log is a list of messages, each starting on an unindented
// line; its status message goes to `status`, everything else is returned.
std::string withoutStatusMessages(const std::string& log, std::string& status) {
  std::istringstream in(log);
  std::string line, kept;
  bool inStatus = false;
  while (std::getline(in, line)) {
    // An indented or empty line continues the message above it, so it leaves inStatus as it is and
    // follows that message to the same side.
    if (!line.empty() && line[0] != ' ') {
      inStatus = line.rfind("UNASSIGNED-khronos-validation-createinstance-status-message", 0) == 0;
    }
    (inStatus ? status : kept) += line + "\n";
  }
  return kept;
}

std::vector<XrCall> readCalls(const fs::path& path) {
  std::vector<XrCall> calls;
  std::ifstream in(path);
  for (std::string line; std::getline(in, line);) {
    // Only the first two commas split the line, so the last field keeps its own: "12,name,a,b"
    // gives 12, "name" and "a,b". A line with fewer than two commas is skipped.
    const size_t first = line.find(',');
    const size_t second = line.find(',', first + 1);
    if (first == std::string::npos || second == std::string::npos) continue;
    calls.push_back(
        {std::stoull(line.substr(0, first)), line.substr(first + 1, second - first - 1), line.substr(second + 1)});
  }
  return calls;
}

std::string coreValidationLayerFolder() {
  const fs::path folder = "/usr/share/openxr/1/api_layers/explicit.d";
  std::error_code error;
  // With the error argument a missing folder gives an empty walk instead of an exception, and the
  // result is then empty.
  for (const fs::directory_entry& entry : fs::directory_iterator(folder, error)) {
    if (readFile(entry.path()).find("XR_APILAYER_LUNARG_core_validation") != std::string::npos) return folder.string();
  }
  return {};
}

std::vector<std::string> childEnvironment(const RunOptions& options, const fs::path& directory, const fs::path& pipe) {
  std::vector<std::string> settings;
  for (char** entry = environ; *entry != nullptr; ++entry) settings.emplace_back(*entry);
  // Replaces an inherited setting in place, so a name does not end up in the list twice with the
  // old value found first.
  auto set = [&](const std::string& name, const std::string& value) {
    for (std::string& setting : settings) {
      if (setting.rfind(name + "=", 0) == 0) {
        setting = name + "=" + value;
        return;
      }
    }
    settings.push_back(name + "=" + value);
  };
  set("XR_RUNTIME_JSON", options.runtime ? QUOBBIN_SIMXR_MANIFEST : (directory / "no_runtime.json").string());
  set("XDG_RUNTIME_DIR", directory.string());
  set("SIMXR_UNPACED", "1");
  set("SIMXR_TRACE", (directory / "trace.csv").string());
  if (options.callLog) set("SIMXR_CALL_LOG", (directory / "calls.csv").string());
  if (options.viewLog) set("SIMXR_VIEW_LOG", (directory / "views.csv").string());
  set("SIMXR_PNG_DIR", directory.string());
  if (!options.pngFrames.empty()) set("SIMXR_PNG_FRAMES", options.pngFrames);
  if (!options.scenario.empty()) set("SIMXR_SCENARIO", (directory / "scenario.txt").string());
  set("ALSA_CONFIG_PATH", (directory / "asound.conf").string());
  writeSoundConfig(directory, options.sound, pipe);
  if (options.validation == RunValidation::both) {
    writeVulkanSettings(directory);
    set("VK_INSTANCE_LAYERS", "VK_LAYER_KHRONOS_validation");
    set("VK_LAYER_SETTINGS_PATH", directory.string());
    set("XR_ENABLE_API_LAYERS", "XR_APILAYER_LUNARG_core_validation");
    set("XR_API_LAYER_PATH", coreValidationLayerFolder());
    set("XR_CORE_VALIDATION_FILE_NAME", (directory / "xr_validation.txt").string());
  }
  // Applied last, so a run's own settings win over everything above. The split is at the first
  // equals sign; the value may contain more.
  for (const std::string& extra : options.environment) {
    const size_t equals = extra.find('=');
    set(extra.substr(0, equals), extra.substr(equals + 1));
  }
  return settings;
}

// Reads the recorded device's pipe until it closes and notes whether any
// sample was not silent.
void listenForSound(int pipe, std::atomic<bool>& heard) {
  char buffer[65536];
  for (;;) {
    const ssize_t n = read(pipe, buffer, sizeof buffer);
    // Zero means that every write end is closed, which is how this thread learns that the run is
    // over.
    if (n <= 0) break;
    // Once a sample was heard the scan stops, but the reading goes on: a full pipe would block the
    // process that plays into it.
    for (ssize_t i = 0; i < n && !heard; ++i) {
      if (buffer[i] != 0) heard = true;
    }
  }
  close(pipe);
}

}  // namespace

RunResult runQuobbin(const RunOptions& options) {
  RunResult run;
  const fs::path directory = fs::path(QUOBBIN_TEST_RUNS) / options.name;
  run.directory = directory.string();
  // An earlier run of the same name would otherwise leave a trace or logs that could be taken for
  // this run's.
  fs::remove_all(directory);
  fs::create_directories(directory);
  if (!options.scenario.empty()) std::ofstream(directory / "scenario.txt") << options.scenario;
  if (!ensureXvfb()) {
    run.problem = "no X server";
    return run;
  }

  const fs::path soundPipe = directory / "sound.raw";
  int soundRead = -1;
  int soundKeep = -1;
  if (options.sound == RunSound::recorded) {
    mkfifo(soundPipe.c_str(), 0600);
    // The reader is there before the device opens the pipe, and a write end
    // of our own keeps the reader from seeing its end before quobbin has
    // opened it.
    soundRead = open(soundPipe.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    // Not blocking was only needed to open the pipe without a writer; the listener wants reads
    // that wait for data.
    fcntl(soundRead, F_SETFL, 0);
    soundKeep = open(soundPipe.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
  }
  const std::vector<std::string> settings = childEnvironment(options, directory, soundPipe);
  std::vector<char*> environment;
  // These pointers lead into the strings of `settings`, which must stay alive and unchanged until
  // the child has called execle.
  for (const std::string& setting : settings) environment.push_back(const_cast<char*>(setting.c_str()));
  environment.push_back(nullptr);

  // A sequenced-packet socket keeps every console write a record of its own.
  int console[2];
  socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, console);
  const std::string errorsPath = (directory / "stderr.txt").string();
  const pid_t child = fork();
  // Between fork and exec the child makes only plain system calls, on strings prepared before the
  // fork. Another thread of the test process may have held a lock, such as the allocator's, that
  // nobody would release in the copy.
  if (child == 0) {
    dup2(console[1], STDOUT_FILENO);
    const int errors = open(errorsPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    dup2(errors, STDERR_FILENO);
    chdir(directory.c_str());
    execle(QUOBBIN_EXECUTABLE, QUOBBIN_EXECUTABLE, static_cast<char*>(nullptr), environment.data());
    // Reached only when the exec failed; the parent then sees an exit with 127. _exit leaves alone
    // the exit handlers and unwritten buffers copied from the test process.
    _exit(127);
  }
  // Without the parent's copy, the socket reports its end once the child's side is gone.
  close(console[1]);

  std::atomic<bool> heard = false;
  std::thread listener;
  if (soundRead >= 0) listener = std::thread(listenForSound, soundRead, std::ref(heard));

  const auto start = std::chrono::steady_clock::now();
  std::vector<char> record(65536);
  int seen = 0;             // occurrences of `until` so far
  size_t searchedUpTo = 0;  // the console before this holds no further one
  // Takes one record, which is one write of the child, and returns false when there is none to
  // take or the stream has ended.
  auto take = [&](int flags) {
    const ssize_t n = recv(console[0], record.data(), record.size(), flags);
    if (n <= 0) return false;
    std::string write(record.data(), static_cast<size_t>(n));
    run.writes.push_back(write);
    // The audio thread's set-up lines can fall anywhere between the main thread's, so without
    // recorded sound they are kept out of the console text. `writes` still has them.
    if (kSilentAudioWrites.count(write) == 0 || options.sound == RunSound::recorded) run.console += write;
    return true;
  };
  for (;;) {
    pollfd fd{console[0], POLLIN, 0};
    if (poll(&fd, 1, 50) > 0) {
      // The bound lets the callbacks and the time limit have their turn even when the child writes
      // without pause.
      for (int i = 0; i < 4096 && take(MSG_DONTWAIT); ++i) {
      }
    }
    if (options.whileWaiting) options.whileWaiting(child);
    if (options.followConsole && !options.followConsole(run.console)) {
      run.problem = "the run's driver gave up waiting for \"" + options.until + "\"";
      break;
    }
    if (!options.until.empty()) {
      // Only the new part is searched: a run may write a great deal.
      for (size_t at; (at = run.console.find(options.until, searchedUpTo)) != std::string::npos;) {
        ++seen;
        // Going on one character further lets overlapping occurrences count too, as countOf does.
        searchedUpTo = at + 1;
      }
      if (run.console.size() >= options.until.size()) {
        // Keeps back the last characters that could begin a text split over two writes. With 1000
        // characters shown and a text of 10, the next search starts at 991. The max keeps it from
        // going back to an occurrence already counted.
        searchedUpTo = std::max(searchedUpTo, run.console.size() - options.until.size() + 1);
      }
    }
    // Looked at before the child's end, so a run whose text has been read counts as reached even
    // if the child is gone by now.
    if (!options.until.empty() && seen >= options.untilCount) {
      run.reachedUntil = true;
      break;
    }
    int status = 0;
    // This also collects the child, and endedByItself then keeps the code below from signalling or
    // waiting for it again.
    if (waitpid(child, &status, WNOHANG) == child) {
      run.endedByItself = true;
      run.endStatus = status;
      break;
    }
    if (std::chrono::steady_clock::now() - start > options.limit) {
      run.problem = "quobbin did not show \"" + options.until + "\" in time";
      break;
    }
  }
  if (run.reachedUntil && options.whileRunning) options.whileRunning(child);
  // The audio thread plays at its own pace: on a loaded machine the cue may
  // still be on its way when the frames are done.
  if (run.reachedUntil && options.sound == RunSound::recorded) {
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!heard && std::chrono::steady_clock::now() < limit && waitpid(child, nullptr, WNOHANG) == 0) {
      poll(nullptr, 0, 10);
    }
  }
  if (!run.endedByItself) {
    kill(child, SIGTERM);
    waitpid(child, nullptr, 0);
  }
  // What was written before the end and not read yet.
  while (take(MSG_DONTWAIT)) {
  }
  close(console[0]);
  // Has to come before the join: as long as this write end is open, the listener's read never
  // reports the end and the join would not return.
  if (soundKeep >= 0) close(soundKeep);
  if (listener.joinable()) listener.join();
  run.cueHeard = heard;

  run.errors = withoutAlsaLines(readFile(errorsPath));
  // Fails the calling test right here, so that each test need not look for these reports; a run
  // that provokes them sets layerReportsExpected.
  if (!options.layerReportsExpected && run.errors.find(": projection view ") != std::string::npos) {
    ADD_FAILURE() << "the runtime reports projection views that do not show the located eyes:\n" << run.errors;
  }
  run.trace = readTrace((directory / "trace.csv").string());
  run.calls = readCalls(directory / "calls.csv");
  run.vulkanValidation = withoutStatusMessages(readFile(directory / "vulkan_validation.txt"), run.vulkanStatus);
  run.xrValidation = readFile(directory / "xr_validation.txt");
  return run;
}

namespace {

// A long text's start and end, where a failed run shows what went wrong.
std::string ends(const std::string& text) {
  constexpr size_t kHalf = 3000;
  // Up to 6000 characters are shown whole. Of 7000, the first and last 3000 are shown with a note
  // that 1000 are left out.
  if (text.size() <= 2 * kHalf) return text;
  return text.substr(0, kHalf) + "\n[... " + std::to_string(text.size() - 2 * kHalf) + " characters ...]\n" +
         text.substr(text.size() - kHalf);
}

}  // namespace

::testing::AssertionResult reachedUntil(const RunResult& run) {
  if (run.reachedUntil) return ::testing::AssertionSuccess();
  ::testing::AssertionResult failure = ::testing::AssertionFailure();
  failure << "the run did not reach what it waited for";
  if (!run.problem.empty()) failure << ": " << run.problem;
  // endStatus is filled only when the child ended before it was stopped, so it is not decoded
  // otherwise.
  if (run.endedByItself) {
    if (WIFEXITED(run.endStatus)) failure << "; quobbin exited with " << WEXITSTATUS(run.endStatus);
    if (WIFSIGNALED(run.endStatus)) failure << "; quobbin died of signal " << WTERMSIG(run.endStatus);
  }
  return failure << "\nconsole:" << ends(run.console) << "\nstandard error:\n" << ends(run.errors);
}

std::vector<XrCall> callsOfFrame(const RunResult& run, uint64_t frame) {
  std::vector<XrCall> calls;
  for (const XrCall& call : run.calls) {
    if (call.frame == frame) calls.push_back(call);
  }
  return calls;
}

std::string consoleFrom(const RunResult& run, const std::string& marker) {
  const size_t at = run.console.find(marker);
  // The result starts with the marker itself, and is empty when the marker never came.
  return at == std::string::npos ? std::string() : run.console.substr(at);
}

int countOf(const std::string& text, const std::string& piece) {
  int n = 0;
  // Moves on by one character, not by the piece's length: "aaa" holds "aa" twice.
  for (size_t at = text.find(piece); at != std::string::npos; at = text.find(piece, at + 1)) ++n;
  return n;
}
