/*
 * Passes each text to the handle that open fetched, as one unbuffered console call; numbers are
 * formatted on the stack first and then take the narrow path.
 */
#include "app/console_out.h"

#include "app/number_format.h"

namespace {

template <typename Char>
uint32_t cappedLength(const Char* text) {
  // Text beyond 2048 units is cut, and nothing past that point is read.
  uint32_t n = 0;
  while (n < kConsoleMaxWrite && text[n] != 0) ++n;
  return n;
}

}  // namespace

void ConsoleOut::open() { handle = consoleStandardOutput(); }

ConsoleOut& ConsoleOut::writeText(const char* text) {
  consoleWriteNarrow(handle, text, cappedLength(text));
  return *this;
}

ConsoleOut& ConsoleOut::writeWide(const char16_t* text) {
  consoleWriteWide(handle, text, cappedLength(text));
  return *this;
}

ConsoleOut& ConsoleOut::writeNumber(double x) {
  char text[kNumberTextSize];
  formatNumber(x, text);
  return writeText(text);
}

void consoleMessage(const char* text) {
  ConsoleOut out;
  out.open();
  out.writeText(text);
}
