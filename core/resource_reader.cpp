/*
 * Hands out the bytes of one embedded resource in sequence: open points the reader at them, then
 * read and skip advance one shared cursor that stops at the size.
 */
#include "core/resource_reader.h"

#include "app/console_out.h"
#include "core/executable_resources.h"

#include <cstring>

void ResourceReader::open(uint16_t id) {
  // Cleared before the lookup, so a failed open leaves no bytes of an earlier resource readable.
  size = 0;
  cursor = 0;
  data = nullptr;
  const uint8_t* bytes = nullptr;
  uint64_t length = 0;
  const ResourceLookup result = findRawResource(id, &bytes, &length);
  if (result == ResourceLookup::found) {
    size = length;
    data = bytes;
    return;
  }
  // The shader loader's texts, also for resources that are not shaders.
  consoleMessage(result == ResourceLookup::notFound ? "\nFailed to open shader file" : "\nError during LoadResource");
}

void ResourceReader::read(void* destination, uint64_t n) {
  if (cursor + n > size) n = size - cursor;
  if (n == 0) return;
  std::memcpy(destination, data + cursor, n);
  cursor += n;
}

void ResourceReader::skip(uint32_t n) {
  cursor += n;
  if (cursor > size) cursor = size;
}
