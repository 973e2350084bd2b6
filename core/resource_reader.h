#pragma once
// Sequential reader over one raw-data resource of the executable. Owns
// nothing: the bytes belong to the executable's image.
#include <cstdint>

struct ResourceReader {
  uint64_t size;         // 0 when the resource was not found or not loaded
  uint64_t cursor;       // bytes consumed so far; never above size
  const uint8_t* data;   // null when empty

  // Writes "\nFailed to open shader file" or "\nError during LoadResource"
  // and leaves the reader empty when the resource cannot be had.
  void open(uint16_t id);
  // Copies up to n bytes; a read past the end copies what is left.
  void read(void* destination, uint64_t n);
  // Stops at the end.
  void skip(uint32_t n);
};
