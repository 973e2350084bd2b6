/*
 * Expands the OpenXR reflection lists into switches from value to name and a chain of comparisons
 * from name to value, so both directions follow the same headers.
 */
#include "enum_names.h"

#include <openxr/openxr_reflection.h>

namespace simxr {

#define SIMXR_ENUM_CASE(name, value) \
  case name:                         \
    return #name;

const char* resultName(XrResult value) {
  switch (value) {
    XR_LIST_ENUM_XrResult(SIMXR_ENUM_CASE) default : return nullptr;
  }
}

const char* structureTypeName(XrStructureType value) {
  switch (value) {
    XR_LIST_ENUM_XrStructureType(SIMXR_ENUM_CASE) default : return nullptr;
  }
}

#undef SIMXR_ENUM_CASE

// Only the full, case-sensitive spelling matches, such as XR_SUCCESS.
std::optional<XrResult> resultFromName(std::string_view name) {
#define SIMXR_ENUM_MATCH(enumName, value) \
  if (name == #enumName) return enumName;
  XR_LIST_ENUM_XrResult(SIMXR_ENUM_MATCH)
#undef SIMXR_ENUM_MATCH
  return std::nullopt;
}

}  // namespace simxr
