/*
 * Waits for the box to close, then ends the process.
 */
#include "app/fatal_exit.h"

#include "app/message_box.h"
#include "core/process_exit.h"

void fatalExit(const char* text) {
  showMessageBox(kFatalErrorCaption, text);
  exitProcess(1);
}
