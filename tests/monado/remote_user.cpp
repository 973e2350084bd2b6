/*
 * Plays a user's right hand by streaming the whole controller state from a background thread. The
 * button and move calls only edit the shared state under the mutex; run() works out the current
 * position, copies the state and sends it. A failed send stores the driver's error and ends the
 * thread.
 */
#include "monado/remote_user.h"

RemoteUser::~RemoteUser() { stop(); }

bool RemoteUser::start(uint16_t port) {
  // Monado opens its port when the app creates its instance.
  if (!m_driver.connect(port, 120)) {
    m_error = m_driver.error();
    return false;
  }
  m_state = m_driver.initial();
  m_state.left.active = true;
  m_state.right.active = true;
  // A zero delta makes run() send m_from itself, so without this the grip would jump to the origin
  // on the first send.
  for (int i = 0; i < 3; ++i) m_from[i] = m_state.right.position[i];
  m_running = true;
  m_thread = std::thread([this] { run(); });
  return true;
}

void RemoteUser::stop() {
  m_running = false;
  if (m_thread.joinable()) m_thread.join();
}

void RemoteUser::setA(bool pressed) {
  std::lock_guard lock(m_mutex);
  m_state.right.aClick = pressed;
  m_state.right.aTouch = pressed;
}

void RemoteUser::setB(bool pressed) {
  std::lock_guard lock(m_mutex);
  m_state.right.bClick = pressed;
  m_state.right.bTouch = pressed;
}

void RemoteUser::move(const float (&delta)[3], std::chrono::milliseconds duration) {
  std::lock_guard lock(m_mutex);
  for (int i = 0; i < 3; ++i) {
    // A move begun during another starts from the last computed position and drops the rest of the
    // old one.
    m_from[i] = m_state.right.position[i];
    m_delta[i] = delta[i];
  }
  m_moveStart = std::chrono::steady_clock::now();
  m_moveDuration = duration;
}

void RemoteUser::rightPosition(float (&out)[3]) {
  std::lock_guard lock(m_mutex);
  for (int i = 0; i < 3; ++i) out[i] = m_state.right.position[i];
}

std::string RemoteUser::error() {
  std::lock_guard lock(m_mutex);
  return m_error;
}

void RemoteUser::run() {
  while (m_running) {
    RemoteState state;
    {
      std::lock_guard lock(m_mutex);
      const auto elapsed = std::chrono::steady_clock::now() - m_moveStart;
      // 125 ms into a 500 ms move gives 0.25; a zero duration gives 1 and avoids dividing by zero.
      const float part =
          m_moveDuration.count() <= 0 || elapsed >= m_moveDuration
              ? 1.0f
              : std::chrono::duration<float>(elapsed) / std::chrono::duration<float>(m_moveDuration);
      for (int i = 0; i < 3; ++i) m_state.right.position[i] = m_from[i] + part * m_delta[i];
      // Copied so that the send runs without holding the lock.
      state = m_state;
    }
    if (!m_driver.send(state)) {
      std::lock_guard lock(m_mutex);
      m_error = m_driver.error();
      return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
}
