#include "render/shader_bytes.h"

// Until the executable carries its shader modules, none is found.
ShaderLookup findShaderBytes(uint16_t, const void** data, uint64_t* size) {
  *data = nullptr;
  *size = 0;
  return ShaderLookup::notFound;
}
