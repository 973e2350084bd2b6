#include "core/executable_resources.h"

#include "core/executable_resources_table_linux.h"

// The bytes are part of the image, so there is nothing to load: a resource
// is either in the table or not.
ResourceLookup findRawResource(uint16_t id, const uint8_t** data, uint64_t* size) {
  for (uint32_t i = 0; i < kEmbeddedResourceCount; ++i) {
    const EmbeddedResource& resource = kEmbeddedResources[i];
    if (resource.id != id) continue;
    *data = resource.begin;
    *size = static_cast<uint64_t>(resource.end - resource.begin);
    return ResourceLookup::found;
  }
  return ResourceLookup::notFound;
}
