#pragma once
// The report of a failed OpenXR call: its fixed text, then the runtime's
// name for the result (empty when the name cannot be had).
#include <openxr/openxr.h>

void reportXrResult(const char* text, XrResult result);

// The common case: reports the call when it failed, and says whether it
// succeeded (qualified successes count as success).
bool xrSucceeded(XrResult result, const char* failureText);
