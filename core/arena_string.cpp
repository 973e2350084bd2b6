/*
 * Reserves one byte beyond the capacity for the terminator, so 65535 characters take 65536 zeroed
 * bytes.
 */
#include "core/arena_string.h"

ArenaString ArenaString::create(uint16_t characterCapacity) {
  ArenaString s;
  s.length = 0;
  s.capacity = characterCapacity;
  s.storage = ShortBuffer::create(static_cast<uint32_t>(characterCapacity) + 1);
  s.storage.clear();
  s.text = static_cast<char*>(s.storage.data());
  return s;
}
