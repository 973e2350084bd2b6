#include "audio/request_queue.h"

namespace {

uint8_t nextSlot(uint8_t index) { return static_cast<uint8_t>((index + 1) % kRequestSlots); }

}  // namespace

void RequestQueue::put(uint16_t sound) {
  const uint8_t write = writeIndex.load(std::memory_order_relaxed);
  const uint8_t next = nextSlot(write);
  if (next == readIndex.load(std::memory_order_acquire)) return;
  entries[write] = sound;
  // Publishes the entry written above.
  writeIndex.store(next, std::memory_order_release);
}

bool RequestQueue::take(uint16_t* sound) {
  const uint8_t read = readIndex.load(std::memory_order_relaxed);
  if (read == writeIndex.load(std::memory_order_acquire)) return false;
  *sound = entries[read];
  // The slot may be reused once the reader has moved past it.
  readIndex.store(nextSlot(read), std::memory_order_release);
  return true;
}
