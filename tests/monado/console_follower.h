#pragma once
// A user of the headset who follows quobbin's console: each step waits for
// a text on it, then acts. Given to RunOptions::followConsole.
#include "monado/monado_run.h"
#include "monado/remote_user.h"
#include "tests/xr/quobbin_run.h"

#include <chrono>
#include <functional>
#include <string>
#include <vector>

using Clock = std::chrono::steady_clock;

// One thing the user does once the console shows `text` for the `count`th
// time and at least `pause` has passed since the step before. An action
// that returns false is tried again on the next pass.
struct UserStep {
  std::string text;
  int count;
  std::chrono::milliseconds pause;
  std::function<bool()> action;
};

// Runs the steps in order from the console of every pass of the run's wait.
class ConsoleFollower {
 public:
  explicit ConsoleFollower(std::vector<UserStep> steps) : m_steps(std::move(steps)) {}
  // False once the run cannot go on: no session, or the user is gone.
  bool operator()(const std::string& console) {
    if (sessionFailed(console) || !m_problem.empty()) return false;
    while (m_next < m_steps.size()) {
      const UserStep& step = m_steps[m_next];
      if (countOf(console, step.text) < step.count || Clock::now() - m_last < step.pause) return true;
      if (!step.action()) return true;
      m_last = Clock::now();
      ++m_next;
    }
    return true;
  }
  void giveUp(const std::string& problem) { m_problem = problem; }
  const std::string& problem() const { return m_problem; }
  const std::string& waitingFor() const {
    static const std::string none = "nothing";
    return m_next < m_steps.size() ? m_steps[m_next].text : none;
  }

 private:
  std::vector<UserStep> m_steps;
  size_t m_next = 0;
  Clock::time_point m_last = Clock::now();
  std::string m_problem;
};

// An action that is done the first time.
inline std::function<bool()> once(std::function<void()> action) {
  return [action = std::move(action)] {
    action();
    return true;
  };
}

// Why a run did not reach what it waited for: the run's problem, the step
// the user was at, Monado's and quobbin's failure lines, the console.
inline std::string whyNotReached(const RunResult& run, const ConsoleFollower& follow) {
  return run.problem + "; the user waited for \"" + follow.waitingFor() + "\"\n" + whyMonadoFailed(run) +
         "console:" + run.console;
}

// The first step of a run on Monado: once the session is focused the user
// takes the controllers (Monado's port is open by then).
inline UserStep takeControllers(RemoteUser& user, uint16_t port, ConsoleFollower& follow) {
  return {"\nOpenXR Session State Change: [5] Focused", 1, std::chrono::milliseconds(0),
          once([&user, port, &follow] {
            if (!user.start(port)) follow.giveUp(user.error());
          })};
}
