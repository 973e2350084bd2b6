#pragma once
// The process-wide arena, made once per test process the way start-up makes it.
#include "core/memory_arena.h"

inline void ensureMemoryArena() {
  static bool made = false;
  if (!made) {
    gMemoryArena.init(40, 40);
    made = true;
  }
}
