#pragma once
// Fixed-capacity array on the main short arena. No growth: a push that does
// not fit is dropped. Released last made, first released.
#include "core/arena_buffers.h"

#include <cstdint>

template <typename T>
struct ArenaArray {
  uint32_t count;
  uint32_t capacity;
  ShortBuffer storage;
  T* items;

  static ArenaArray create(uint32_t elementCapacity) {
    ArenaArray array;
    array.count = 0;
    array.capacity = elementCapacity;
    array.storage = ShortBuffer::create(static_cast<uint64_t>(elementCapacity) * sizeof(T));
    array.items = static_cast<T*>(array.storage.data());
    return array;
  }

  // Zeroes all capacity elements, also those never pushed.
  void clear() {
    storage.clear();
    count = 0;
  }

  void push(const T& value) {
    if (count + 1 > capacity) return;
    items[count] = value;
    ++count;
  }

  T* at(uint32_t i) { return items + i; }
  T* data() { return items; }
  uint32_t size() const { return count; }
  void release() { storage.release(); }
};
