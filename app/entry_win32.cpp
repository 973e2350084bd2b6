// Process entry of the console-subsystem executable.
#include "app/app_main.h"

#include <windows.h>

// UTF-16 text is handed to the wide calls as it is.
static_assert(sizeof(wchar_t) == sizeof(char16_t));

namespace {

// The command line without the program name (quoted or not) and the blanks
// after it.
const wchar_t* argumentsAfterProgramName(const wchar_t* line) {
  if (*line == L'"') {
    ++line;
    while (*line != 0 && *line != L'"') ++line;
    if (*line == L'"') ++line;
  } else {
    while (*line != 0 && *line != L' ' && *line != L'\t') ++line;
  }
  while (*line == L' ' || *line == L'\t') ++line;
  return line;
}

}  // namespace

int wmain() {
  STARTUPINFOW startup{};
  GetStartupInfoW(&startup);
  const int showState = (startup.dwFlags & STARTF_USESHOWWINDOW) != 0 ? startup.wShowWindow : SW_SHOWDEFAULT;
  const wchar_t* arguments = argumentsAfterProgramName(GetCommandLineW());
  return appMain(GetModuleHandleW(nullptr), nullptr, reinterpret_cast<const char16_t*>(arguments), showState);
}
