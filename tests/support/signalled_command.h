#pragma once
// The run command (scripts/run.sh) as a terminal starts it, for the tests
// that end it from outside: in a process group of its own, without DISPLAY,
// its output in a file, and a marker in its environment by which every
// process it starts is found. The run waits until the console Quobbin
// writes into the command's --out folder shows a text, then sends the
// signal and waits for the command's end.
#include "tests/support/file_text.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

struct CommandStart {
  std::string folder = {};                     // --out; emptied first
  std::vector<std::string> environment = {};   // NAME=VALUE settings added
  std::vector<std::string> unset = {};         // names taken out besides DISPLAY
  std::vector<std::string> arguments = {};     // after --binary-dir and --out
  std::string until = {};                      // the console text that ends the wait
  // Called with the console on every pass of the wait (every 20 ms); false
  // ends the wait at once.
  std::function<bool(const std::string& console)> followConsole = {};
  // Called once the wait is over, before the signal.
  std::function<void()> waitEnded = {};
  bool ctrlC = false;  // SIGINT to the command's process group, as a terminal sends it; else SIGTERM to the command
  // Only so that a hang fails instead of blocking the suite.
  std::chrono::seconds limit = std::chrono::seconds(120);
};

struct SignalledCommand {
  std::string until;
  bool reached = false;       // the console showed `until` while the command ran
  bool ended = false;         // the command ended by itself before that
  bool quobbinRan = false;    // Quobbin or its X server ran when the signal went
  int status = 0;             // the command's waitpid status
  std::string printed;        // what the command wrote
  std::string console;        // Quobbin's console at the end
  std::vector<std::string> left;  // marked processes after the command's end, as "name pid"
};

// The processes whose environment holds the line `marker`, as "name pid".
inline std::vector<std::string> markedProcesses(const std::string& marker) {
  namespace fs = std::filesystem;
  std::vector<std::string> found;
  std::error_code error;
  for (const fs::directory_entry& entry : fs::directory_iterator("/proc", error)) {
    std::string environment = fileText(entry.path() / "environ");
    std::replace(environment.begin(), environment.end(), '\0', '\n');
    if (("\n" + environment).find("\n" + marker + "\n") == std::string::npos) continue;
    found.push_back(fs::read_symlink(entry.path() / "exe", error).filename().string() + " " +
                    entry.path().filename().string());
  }
  return found;
}

inline SignalledCommand runCommandUntilSignal(const CommandStart& start) {
  namespace fs = std::filesystem;
  SignalledCommand run;
  run.until = start.until;
  fs::remove_all(start.folder);
  fs::create_directories(start.folder);
  const std::string marker = "QUOBBIN_COMMAND_TEST=" + start.folder;
  const std::string output = (fs::path(start.folder) / "command_output.txt").string();
  const std::string console = (fs::path(start.folder) / "console.txt").string();
  const std::string script = QUOBBIN_SOURCE_DIR "/scripts/run.sh";
  std::vector<const char*> arguments = {"bash", script.c_str(), "--binary-dir", QUOBBIN_BINARY_DIR,
                                        "--out", start.folder.c_str()};
  for (const std::string& argument : start.arguments) arguments.push_back(argument.c_str());
  arguments.push_back(nullptr);

  const pid_t command = fork();
  if (command == 0) {
    setpgid(0, 0);
    putenv(const_cast<char*>(marker.c_str()));
    // The command starts an X server of its own.
    unsetenv("DISPLAY");
    for (const std::string& name : start.unset) unsetenv(name.c_str());
    for (const std::string& setting : start.environment) putenv(const_cast<char*>(setting.c_str()));
    freopen(output.c_str(), "w", stdout);
    dup2(STDOUT_FILENO, STDERR_FILENO);
    freopen("/dev/null", "r", stdin);
    execv("/bin/bash", const_cast<char* const*>(arguments.data()));
    _exit(127);
  }
  if (command < 0) return run;
  setpgid(command, command);

  const auto limit = std::chrono::steady_clock::now() + start.limit;
  while (!run.reached && !run.ended && std::chrono::steady_clock::now() < limit) {
    const std::string seen = fileText(console);
    if (start.followConsole && !start.followConsole(seen)) break;
    run.reached = seen.find(start.until) != std::string::npos;
    run.ended = waitpid(command, &run.status, WNOHANG) == command;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  if (start.waitEnded) start.waitEnded();
  if (!run.ended) {
    if (run.reached) {
      for (const std::string& process : markedProcesses(marker)) {
        if (process.rfind("quobbin ", 0) == 0 || process.rfind("Xvfb ", 0) == 0) run.quobbinRan = true;
      }
      if (start.ctrlC) {
        kill(-command, SIGINT);
      } else {
        kill(command, SIGTERM);
      }
    } else {
      kill(-command, SIGKILL);
    }
    waitpid(command, &run.status, 0);
  }
  run.printed = fileText(output);
  run.console = fileText(console);
  run.left = markedProcesses(marker);
  // They would outlive the test.
  for (const std::string& process : run.left) kill(std::stoi(process.substr(process.find(' ') + 1)), SIGKILL);
  return run;
}

// For ASSERT_TRUE: the console showed what the run waited for; otherwise
// what the command and Quobbin wrote.
inline ::testing::AssertionResult reachedBeforeTheSignal(const SignalledCommand& run) {
  if (run.reached) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << (run.ended ? "the command ended before the console showed \""
                                                     : "the console did not show \"")
                                       << run.until << "\"" << (run.ended ? "" : " in time") << ":\n"
                                       << run.printed << "\nconsole:" << run.console;
}
