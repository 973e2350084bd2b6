#include "core/process_exit.h"

#include <unistd.h>

// Console writes are unbuffered, so nothing is lost by skipping exit handlers.
void exitProcess(uint32_t code) { _exit(static_cast<int>(code)); }

void fatalInternalError() { _exit(1); }
