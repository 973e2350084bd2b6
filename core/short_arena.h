#pragma once
// Last-in-first-out allocator over one region, with a fixed entry table.
#include <cstdint>

struct ShortArenaEntry {
  uint8_t* address;
  uint64_t size;  // bytes reserved; 0 for the entry holding the next free address
};

struct ShortArena {
  ShortArenaEntry* table;
  uint8_t* end;       // first address after the region
  uint32_t capacity;  // entries in the table
  uint32_t top;       // entry holding the next free address

  void init(ShortArenaEntry* entryTable, uint32_t entryCount, uint8_t* start, uint8_t* regionEnd);
  // n usable bytes, 16-byte aligned when the region start is.
  void* push(uint64_t n);
  // Gives back the most recent live reservation, which must begin at address.
  void pop(void* address);
};

// Reserved size of a request: the next multiple of 16 strictly above n.
constexpr uint64_t arenaRoundedSize(uint64_t n) { return (n / 16 + 1) * 16; }
