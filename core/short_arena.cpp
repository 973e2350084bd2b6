/*
 * Stack allocator in which table[top] holds the next free address: push sizes that entry and opens
 * the one above it, pop steps back onto it.
 */
#include "core/short_arena.h"

#include "app/fatal_exit.h"
#include "core/process_exit.h"

void ShortArena::init(ShortArenaEntry* entryTable, uint32_t entryCount, uint8_t* start, uint8_t* regionEnd) {
  table = entryTable;
  capacity = entryCount;
  end = regionEnd;
  top = 0;
  table[0] = {start, 0};
}

void* ShortArena::push(uint64_t n) {
  const uint64_t size = arenaRoundedSize(n);
  ShortArenaEntry& e = table[top];
  e.size = size;
  ++top;
  // Checked before table[top] is written. One entry is needed for the next free address, so 128
  // entries carry at most 127 live reservations.
  if (top >= capacity) fatalInternalError();
  const uintptr_t next = reinterpret_cast<uintptr_t>(e.address) + size;
  table[top] = {reinterpret_cast<uint8_t*>(next), 0};
  if (reinterpret_cast<uintptr_t>(end) < next) {
    // Memory beyond the region is never handed out.
    fatalExit("Don't have enough short mem.");
  }
  return e.address;
}

void ShortArena::pop(void* address) {
  if (top == 0 || address != table[top - 1].address) fatalInternalError();
  ShortArenaEntry& e = table[top - 1];
  e.size = 0;
  --top;
}
