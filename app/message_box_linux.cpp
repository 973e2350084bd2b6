#include "app/message_box.h"

#include <cstring>
#include <unistd.h>

// No desktop toolkit here: the box is its caption and text on standard
// error, and the caller goes on as when the user has pressed OK. Console
// messages on standard output do not end with a line feed, so the box starts
// with one of its own; it ends with one for the line-oriented writers
// (loader, layers) that share standard error.
void showMessageBox(const char* caption, const char* text) {
  char line[1024];
  size_t n = 0;
  auto put = [&](const char* piece) {
    while (*piece != 0 && n < sizeof line - 1) line[n++] = *piece++;
  };
  put("\n");
  put(caption);
  put(": ");
  put(text);
  line[n++] = '\n';
  (void)!write(STDERR_FILENO, line, n);
}
