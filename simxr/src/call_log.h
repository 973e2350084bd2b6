// The app's calls in order, for tests that check what a frame did: with
// SIMXR_CALL_LOG set, one line per call, "FRAME,FUNCTION,RESULT".
#pragma once

#include <openxr/openxr.h>

namespace simxr {

// FRAME is the frame the call belongs to: that of the latest xrWaitFrame,
// or for xrWaitFrame the frame it starts (0 before the first one).
void logCall(const char* function, XrResult result);

}  // namespace simxr
