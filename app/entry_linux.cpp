// Process entry: the arguments after the program name become one UTF-16
// command line, as a Windows program receives it.
#include "app/app_main.h"

#include <cstdint>

namespace {

constexpr uint32_t kCommandLineUnits = 4096;
char16_t commandLine[kCommandLineUnits];

// Each byte of an argument becomes one unit: the command line is handed on
// but never interpreted, so its characters need not survive.
void joinArguments(int argc, char** argv) {
  uint32_t n = 0;
  for (int i = 1; i < argc; ++i) {
    if (i > 1 && n < kCommandLineUnits - 1) commandLine[n++] = u' ';
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(argv[i]); *p != 0 && n < kCommandLineUnits - 1;
         ++p) {
      commandLine[n++] = static_cast<char16_t>(*p);
    }
  }
  commandLine[n] = 0;
}

}  // namespace

int main(int argc, char** argv) {
  joinArguments(argc, argv);
  return appMain(nullptr, nullptr, commandLine, 0);
}
