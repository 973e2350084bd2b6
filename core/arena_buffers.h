#pragma once
// Handles to reservations of the main short arena and of the long arena.
#include <cstdint>

struct ShortBuffer {
  void* storage;
  uint32_t size;  // bytes asked for, not rounded; 0 while storage is null

  // n is 64-bit so that an oversized request exhausts the region instead of
  // wrapping round to a small reservation.
  static ShortBuffer create(uint64_t n);
  void* data() const { return storage; }
  void clear();
  // Buffers are released in the reverse order of their creation.
  void release();
};

struct LongBuffer {
  void* storage;
  uint32_t size;  // bytes reserved, after rounding
  uint32_t serial;

  static LongBuffer create(uint32_t n);
  void* data() const { return storage; }
  void clear();
};
