#pragma once
// Bump allocator that never takes anything back. Safe to call from the
// main and the audio thread at once.
#include <cstdint>

struct LongArenaEntry {
  uint8_t* address;
  uint64_t size;
  uint64_t serial;
};

struct LongArena {
  LongArenaEntry* table;
  uint8_t* end;       // first address after the region
  uint32_t count;     // reservations made so far
  uint32_t capacity;  // entries in the table
  uint64_t serial;    // serial of the last reservation, 0 before the first

  void init(LongArenaEntry* entryTable, uint32_t entryCount, uint8_t* start, uint8_t* regionEnd);
  LongArenaEntry allocate(uint64_t n);
};
