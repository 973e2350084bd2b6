/*
 * Looks a resource up in the running executable in three steps, find, load and lock, and writes
 * the outputs only once loading has succeeded.
 */
#include "core/executable_resources.h"

#include <windows.h>

ResourceLookup findRawResource(uint16_t id, const uint8_t** data, uint64_t* size) {
  // No module handle: the executable itself.
  HRSRC info = FindResourceW(nullptr, MAKEINTRESOURCEW(id), MAKEINTRESOURCEW(10));  // RT_RCDATA
  if (info == nullptr) return ResourceLookup::notFound;
  HGLOBAL loaded = LoadResource(nullptr, info);
  if (loaded == nullptr) return ResourceLookup::loadFailed;
  *size = SizeofResource(nullptr, info);
  *data = static_cast<const uint8_t*>(LockResource(loaded));
  return ResourceLookup::found;
}
