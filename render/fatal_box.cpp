/*
 * Shows the given text in a message box under the shared fatal-error caption.
 */
#include "render/fatal_box.h"

#include "app/message_box.h"

void fatalBox(const char* text) { showMessageBox(kFatalErrorCaption, text); }
