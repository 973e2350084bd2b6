/*
 * Searches the app's console text for three fixed messages: it counts the first and collects the
 * number text that directly follows each of the other two. Both lists keep the order of the text,
 * so entry i belongs to the i-th printing of its message.
 */
#include "console_log.h"

#include <cstring>

const char* const kStartMessage = "\nPlace the controllers on a static surface.";
const char* const kMaxDeltaMessage = "\nMax Delta from Initial Position: ";
const char* const kRequiredMoveMessage = "\nRequired Move: ";

namespace {

constexpr const char* kNumberCharacters = "0123456789.-~";

std::vector<size_t> occurrences(const std::string& text, const char* what) {
  std::vector<size_t> at;
  for (size_t p = text.find(what); p != std::string::npos; p = text.find(what, p + 1)) at.push_back(p);
  return at;
}

// The number text right after each occurrence of a message.
std::vector<std::string> numbersAfter(const std::string& text, const char* message) {
  std::vector<std::string> numbers;
  for (size_t at : occurrences(text, message)) {
    const size_t begin = at + std::strlen(message);
    // A message with no number character right after it still adds an entry, an empty string, so
    // the indices of later entries do not shift.
    const size_t end = text.find_first_not_of(kNumberCharacters, begin);
    numbers.push_back(text.substr(begin, end == std::string::npos ? std::string::npos : end - begin));
  }
  return numbers;
}

}  // namespace

ConsoleLog readConsoleLog(const std::string& text) {
  ConsoleLog log;
  log.starts = occurrences(text, kStartMessage).size();
  log.maxDelta = numbersAfter(text, kMaxDeltaMessage);
  log.requiredMove = numbersAfter(text, kRequiredMoveMessage);
  return log;
}
