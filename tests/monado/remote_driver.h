#pragma once
// The far end of Monado's remote driver: a TCP connection to its port on
// the loopback address, over which the test sends the headset's and both
// controllers' state. Monado reads one whole record at a time and hands the
// latest one to the app in every later frame.
#include <cstdint>
#include <string>

// One controller as the remote driver's wire record holds it (Monado's
// struct r_remote_controller_data, little-endian, no padding beyond its
// own).
struct RemoteController {
  float orientation[4] = {0.0f, 0.0f, 0.0f, 1.0f};  // x, y, z, w
  float position[3] = {};
  float linearVelocity[3] = {};
  float angularVelocity[3] = {};
  float handCurl[5] = {};
  float trigger = 0.0f;
  float squeeze = 0.0f;
  float squeezeForce = 0.0f;
  float thumbstick[2] = {};
  float trackpadForce = 0.0f;
  float trackpad[2] = {};
  bool handTrackingActive = false;
  bool active = false;
  bool systemClick = false;
  bool systemTouch = false;
  bool aClick = false;
  bool aTouch = false;
  bool bClick = false;
  bool bTouch = false;
  bool triggerClick = false;
  bool triggerTouch = false;
  bool thumbstickClick = false;
  bool thumbstickTouch = false;
  bool trackpadTouch = false;
  bool padding[3] = {};
};
static_assert(sizeof(RemoteController) == 120);

struct RemoteView {
  float fov[4] = {};  // left, right, up, down
  float orientation[4] = {0.0f, 0.0f, 0.0f, 1.0f};
  float position[3] = {};
  uint32_t padding = 0;
};

// Monado's struct r_remote_data.
struct RemoteState {
  uint64_t header = 0;
  RemoteView views[2] = {};
  float headOrientation[4] = {0.0f, 0.0f, 0.0f, 1.0f};
  float headPosition[3] = {};
  bool perViewDataValid = false;
  bool padding[3] = {};
  RemoteController left = {};
  RemoteController right = {};
};
static_assert(sizeof(RemoteState) == 376);

class RemoteDriver {
 public:
  ~RemoteDriver();
  // Connects to Monado's port, retrying until it listens or `seconds`
  // pass, and takes the state Monado starts from (it sends it on accept).
  bool connect(uint16_t port, int seconds);
  bool send(const RemoteState& state);
  // The state Monado sent on accept: its own starting poses.
  const RemoteState& initial() const { return m_initial; }
  const std::string& error() const { return m_error; }

 private:
  int m_socket = -1;
  RemoteState m_initial = {};
  std::string m_error;
};

// A TCP port on the loopback address that nothing listens on now.
uint16_t freeLoopbackPort();
