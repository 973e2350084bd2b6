#pragma once
// Console writer: narrow text, UTF-16 text and numbers in the system's own
// number format. Made on the stack per message; holds only the handle.
#include "app/console_device.h"

#include <cstdint>

constexpr uint32_t kConsoleMaxWrite = 2048;

struct ConsoleOut {
  ConsoleHandle handle = nullptr;

  void open();
  ConsoleOut& writeText(const char* text);
  ConsoleOut& writeWide(const char16_t* text);
  ConsoleOut& writeNumber(double x);
};

// A message of one piece on standard output: the common way to report a
// fixed text and go on.
void consoleMessage(const char* text);
