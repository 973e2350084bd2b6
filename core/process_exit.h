#pragma once
// Ending the process from inside.
#include <cstdint>

// Orderly end with an exit code, as after a fatal start-up box.
[[noreturn]] void exitProcess(uint32_t code);

// Immediate end without any message: a broken rule of the allocators' callers.
[[noreturn]] void fatalInternalError();
