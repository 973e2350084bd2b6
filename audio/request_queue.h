#pragma once
// Single-producer, single-consumer ring of sound requests: the main thread
// writes, the audio thread takes. No lock and no waiting on either side.
#include <atomic>
#include <cstdint>

constexpr uint8_t kRequestSlots = 32;

struct RequestQueue {
  std::atomic<uint8_t> writeIndex;  // written by the main thread only
  std::atomic<uint8_t> readIndex;   // written by the audio thread only
  uint16_t entries[kRequestSlots];

  // Main thread. Dropped when 31 requests are pending, since one more
  // would make the ring look empty.
  void put(uint16_t sound);
  // Audio thread. False when nothing is pending.
  bool take(uint16_t* sound);
};

static_assert(std::atomic<uint8_t>::is_always_lock_free);
static_assert(sizeof(RequestQueue) == 2 + 2 * kRequestSlots);
