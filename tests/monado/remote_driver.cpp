/*
 * Plays the client's end of Monado's remote driver over loopback TCP. A port from freeLoopbackPort
 * goes into Monado's configuration, connect retries until Monado listens there and takes in the
 * two states it sends first, and send then writes whole state records. The calls share one socket,
 * negative while there is none to close, and leave the text of a failure in m_error.
 */
#include "monado/remote_driver.h"

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace {

// "mndrmt3\0" read as a little-endian 64-bit number.
constexpr char kHeader[8] = {'m', 'n', 'd', 'r', 'm', 't', '3', '\0'};

sockaddr_in loopback(uint16_t port) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(port);
  return address;
}

// recv may deliver fewer bytes than asked for, so this loops until size bytes have arrived. An end
// of the stream before that counts as failure.
bool readAll(int socket, void* data, size_t size) {
  auto* at = static_cast<uint8_t*>(data);
  while (size > 0) {
    const ssize_t n = recv(socket, at, size, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    at += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

}  // namespace

RemoteDriver::~RemoteDriver() {
  if (m_socket >= 0) close(m_socket);
}

// The deadline is checked after a failed try, so even 0 seconds gives one attempt. It covers the
// connecting, not the reads that follow.
bool RemoteDriver::connect(uint16_t port, int seconds) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  const sockaddr_in address = loopback(port);
  for (;;) {
    m_socket = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (::connect(m_socket, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) break;
    // Saved first, because close may overwrite errno.
    const int error = errno;
    close(m_socket);
    m_socket = -1;
    if (std::chrono::steady_clock::now() > deadline) {
      m_error = "Monado's remote driver never listened on 127.0.0.1:" + std::to_string(port) + " (" +
                std::strerror(error) + ")";
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  const int on = 1;
  // Sends each small record at once instead of holding it back to merge with later ones.
  setsockopt(m_socket, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
  // The state it resets to, then its latest one (their header is not set).
  RemoteState latest;
  // The order matters: the first record is kept as m_initial, the second is read only to take it
  // off the stream.
  if (!readAll(m_socket, &m_initial, sizeof m_initial) || !readAll(m_socket, &latest, sizeof latest)) {
    m_error = "Monado's remote driver closed the connection before it sent its state";
    return false;
  }
  return true;
}

bool RemoteDriver::send(const RemoteState& state) {
  // The header is set on a copy, leaving the caller's state untouched. The bytes go out as they
  // lie in memory, so RemoteState's layout has to match the driver's record.
  RemoteState record = state;
  std::memcpy(&record.header, kHeader, sizeof kHeader);
  const auto* at = reinterpret_cast<const uint8_t*>(&record);
  size_t left = sizeof record;
  while (left > 0) {
    // MSG_NOSIGNAL makes a broken connection an error return; otherwise SIGPIPE could end the test
    // process.
    const ssize_t n = ::send(m_socket, at, left, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      m_error = std::string("the connection to Monado's remote driver broke: ") + std::strerror(errno);
      return false;
    }
    at += n;
    left -= static_cast<size_t>(n);
  }
  return true;
}

uint16_t freeLoopbackPort() {
  const int probe = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  // Port 0 lets the kernel choose; getsockname then tells which port it took, and closing the
  // probe leaves that port for Monado to bind.
  sockaddr_in address = loopback(0);
  socklen_t length = sizeof address;
  bind(probe, reinterpret_cast<const sockaddr*>(&address), sizeof address);
  getsockname(probe, reinterpret_cast<sockaddr*>(&address), &length);
  close(probe);
  return ntohs(address.sin_port);
}
