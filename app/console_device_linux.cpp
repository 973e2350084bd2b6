#include "app/console_device.h"

#include "app/utf8_from_utf16.h"

#include <cerrno>
#include <cstdint>
#include <unistd.h>

// A handle is a file descriptor; standard output is descriptor 1.
namespace {

int descriptorOf(ConsoleHandle handle) { return static_cast<int>(reinterpret_cast<intptr_t>(handle)); }

void writeAll(int fd, const char* bytes, uint32_t count) {
  while (count > 0) {
    const ssize_t n = write(fd, bytes, count);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;  // a failed console write is ignored
    bytes += n;
    count -= static_cast<uint32_t>(n);
  }
}

}  // namespace

ConsoleHandle consoleStandardOutput() { return reinterpret_cast<ConsoleHandle>(static_cast<intptr_t>(STDOUT_FILENO)); }

// A writer that was never opened has a null handle and writes nothing, as
// a console write to a null handle fails.
void consoleWriteNarrow(ConsoleHandle handle, const char* text, uint32_t count) {
  if (handle == nullptr) return;
  if (count == 0) {
    (void)!write(descriptorOf(handle), text, 0);
    return;
  }
  writeAll(descriptorOf(handle), text, count);
}

void consoleWriteWide(ConsoleHandle handle, const char16_t* text, uint32_t count) {
  if (handle == nullptr) return;
  if (count == 0) {
    (void)!write(descriptorOf(handle), text, 0);
    return;
  }
  uint32_t position = 0;
  char piece[kUtf8PieceSize];
  while (position < count) writeAll(descriptorOf(handle), piece, utf8PieceFromUtf16(text, count, &position, piece));
}
