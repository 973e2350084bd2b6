#include "core/long_arena.h"

#include "app/fatal_exit.h"
#include "core/process_exit.h"
#include "core/short_arena.h"

#include <atomic>

namespace {

// Reservations of the two threads must not interleave; they are rare and
// short, so a spin lock is enough and needs no OS object.
std::atomic_flag allocationLock = ATOMIC_FLAG_INIT;

struct LockGuard {
  LockGuard() {
    while (allocationLock.test_and_set(std::memory_order_acquire)) {
    }
  }
  ~LockGuard() { allocationLock.clear(std::memory_order_release); }
};

}  // namespace

void LongArena::init(LongArenaEntry* entryTable, uint32_t entryCount, uint8_t* start, uint8_t* regionEnd) {
  table = entryTable;
  capacity = entryCount;
  end = regionEnd;
  count = 0;
  serial = 0;
  table[0] = {start, 0, 0};
}

LongArenaEntry LongArena::allocate(uint64_t n) {
  LockGuard guard;
  const uint64_t size = arenaRoundedSize(n);
  LongArenaEntry& e = table[count];
  e.size = size;
  ++serial;
  e.serial = serial;
  ++count;
  if (count >= capacity) fatalInternalError();
  const uintptr_t next = reinterpret_cast<uintptr_t>(e.address) + size;
  table[count] = {reinterpret_cast<uint8_t*>(next), 0, 0};
  if (reinterpret_cast<uintptr_t>(end) < next) {
    fatalExit("Don't have enough long mem.");
  }
  return e;
}
