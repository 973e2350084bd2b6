#pragma once
// The process's standard output as the console writer sees it: one write call
// per piece of text, no buffering.
#include <cstdint>

using ConsoleHandle = void*;

ConsoleHandle consoleStandardOutput();
void consoleWriteNarrow(ConsoleHandle handle, const char* text, uint32_t count);
void consoleWriteWide(ConsoleHandle handle, const char16_t* text, uint32_t count);
