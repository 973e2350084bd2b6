#include "core/process_exit.h"

#include <windows.h>

void exitProcess(uint32_t code) { ExitProcess(code); }

void fatalInternalError() {
  TerminateProcess(GetCurrentProcess(), 1);
  ExitProcess(1);  // not reached; TerminateProcess on the own process does not return
}
