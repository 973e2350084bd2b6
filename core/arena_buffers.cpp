/*
 * Turns reservations from the arenas held by gMemoryArena into small handles, so gMemoryArena.init
 * must have run before any create here.
 */
#include "core/arena_buffers.h"

#include "core/long_arena.h"
#include "core/memory_arena.h"
#include "core/short_arena.h"

#include <cstring>

ShortBuffer ShortBuffer::create(uint64_t n) {
  ShortBuffer buffer{nullptr, 0};
  buffer.storage = gMemoryArena.shortArena->push(n);
  if (buffer.storage != nullptr) buffer.size = static_cast<uint32_t>(n);
  return buffer;
}

void ShortBuffer::clear() { std::memset(storage, 0, size); }

void ShortBuffer::release() { gMemoryArena.shortArena->pop(storage); }

LongBuffer LongBuffer::create(uint32_t n) {
  LongBuffer buffer{nullptr, 0, 0};
  const LongArenaEntry e = gMemoryArena.longArena->allocate(n);
  if (e.address != nullptr) {
    buffer.storage = e.address;
    // The arena's entry holds the rounded size, so clear also zeroes the padding beyond the n
    // bytes asked for.
    buffer.size = static_cast<uint32_t>(e.size);
    buffer.serial = static_cast<uint32_t>(e.serial);
  }
  return buffer;
}

void LongBuffer::clear() { std::memset(storage, 0, size); }
