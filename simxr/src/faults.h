// Scripted fault injection: a named function returns a chosen XrResult.
#pragma once

#include <openxr/openxr.h>

#include <optional>

namespace simxr {

// The injected result for this call, if the newest instance's scenario has one.
std::optional<XrResult> injectedFault(const char* function);

}  // namespace simxr
