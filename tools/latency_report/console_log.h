#pragma once
// What the app's console output says about its measurements: how often a
// test started, and the drift and threshold texts of each analysis, in order.
#include <cstddef>
#include <string>
#include <vector>

struct ConsoleLog {
  size_t starts = 0;
  std::vector<std::string> maxDelta;  // number texts as printed
  std::vector<std::string> requiredMove;
};

ConsoleLog readConsoleLog(const std::string& text);

extern const char* const kStartMessage;
extern const char* const kMaxDeltaMessage;
extern const char* const kRequiredMoveMessage;
