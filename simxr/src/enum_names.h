// Names of OpenXR enumerants, from the single list in openxr_reflection.h.
#pragma once

#include <openxr/openxr.h>

#include <optional>
#include <string_view>

namespace simxr {

// nullptr when the value is not a core enumerant of these headers.
const char* resultName(XrResult value);
const char* structureTypeName(XrStructureType value);
std::optional<XrResult> resultFromName(std::string_view name);

}  // namespace simxr
