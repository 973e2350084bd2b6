#pragma once
// Where the shader loader finds a module's bytes.
#include <cstdint>

enum class ShaderLookup { found, notFound, loadFailed };

ShaderLookup findShaderBytes(uint16_t id, const void** data, uint64_t* size);
