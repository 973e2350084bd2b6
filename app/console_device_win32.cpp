#include "app/console_device.h"

#include "app/utf8_from_utf16.h"

#include <windows.h>

// UTF-16 text is handed to the wide calls as it is.
static_assert(sizeof(wchar_t) == sizeof(char16_t));

// The console calls accept console handles only. When standard output is a
// file or a pipe they fail, and the same text goes out as a file write
// (UTF-8 for wide text) so that no measurement of a redirected run is lost.

ConsoleHandle consoleStandardOutput() { return GetStdHandle(STD_OUTPUT_HANDLE); }

void consoleWriteNarrow(ConsoleHandle handle, const char* text, uint32_t count) {
  DWORD written = 0;
  if (WriteConsoleA(handle, text, count, &written, nullptr)) return;
  WriteFile(handle, text, count, &written, nullptr);
}

void consoleWriteWide(ConsoleHandle handle, const char16_t* text, uint32_t count) {
  DWORD written = 0;
  if (WriteConsoleW(handle, reinterpret_cast<const wchar_t*>(text), count, &written, nullptr)) return;
  if (count == 0) {
    WriteFile(handle, text, 0, &written, nullptr);
    return;
  }
  uint32_t position = 0;
  char piece[kUtf8PieceSize];
  while (position < count) {
    const uint32_t bytes = utf8PieceFromUtf16(text, count, &position, piece);
    WriteFile(handle, piece, bytes, &written, nullptr);
  }
}
