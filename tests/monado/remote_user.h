#pragma once
// A user holding the right controller of Monado's remote driver: presses
// and releases its buttons and moves it, while a thread of its own sends
// the whole state every 2 ms, so a movement reaches Monado as a steady
// motion and not as one jump per test step.
#include "monado/remote_driver.h"

#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>

class RemoteUser {
 public:
  ~RemoteUser();
  bool start(uint16_t port);
  void stop();
  void setA(bool pressed);
  void setB(bool pressed);
  // Moves the right grip by `delta` (metres, OpenXR axes) at a steady
  // speed over `duration`, from where it is now.
  void move(const float (&delta)[3], std::chrono::milliseconds duration);
  // The right grip where it was last sent.
  void rightPosition(float (&out)[3]);
  std::string error();

 private:
  void run();

  RemoteDriver m_driver;
  std::mutex m_mutex;
  RemoteState m_state = {};
  float m_from[3] = {};
  float m_delta[3] = {};
  std::chrono::steady_clock::time_point m_moveStart = {};
  std::chrono::milliseconds m_moveDuration = {};
  std::string m_error;
  std::atomic<bool> m_running = false;
  std::thread m_thread;
};
