#pragma once
// Fixed-capacity text on the main short arena, NUL-terminated, zero-filled
// when made. Released last made, first released.
#include "core/arena_buffers.h"

#include <cstdint>

struct ArenaString {
  uint16_t length;
  uint16_t capacity;  // characters, without the terminator
  ShortBuffer storage;
  char* text;

  static ArenaString create(uint16_t characterCapacity);
  char* data() { return text; }
  void setLength(uint16_t n) { length = n; }
  void release() { storage.release(); }
};
