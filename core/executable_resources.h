#pragma once
// Raw-data resources of the executable's own image, found by integer id.
// The bytes stay valid and unchanged for the whole process.
#include <cstdint>

enum class ResourceLookup { found, notFound, loadFailed };

// On found, data and size describe the resource; otherwise they are left as
// they were. Reports nothing: callers write their own messages.
ResourceLookup findRawResource(uint16_t id, const uint8_t** data, uint64_t* size);
