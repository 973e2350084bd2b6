#pragma once
// The end of the process after a failed step it cannot go on without: the
// "Fatal Error" box with the given text, then exit code 1 once it is closed.
[[noreturn]] void fatalExit(const char* text);
