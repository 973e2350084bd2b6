// The next layer's (or the runtime's) entry points of every function the
// trace layer intercepts, looked up once when the instance is made.
#pragma once

#include "xr_headers.h"

struct NextFunctions {
  PFN_xrGetInstanceProcAddr getInstanceProcAddr;
  PFN_xrDestroyInstance destroyInstance;
  PFN_xrCreateSession createSession;
  PFN_xrDestroySession destroySession;
  PFN_xrEndSession endSession;
  PFN_xrCreateSwapchain createSwapchain;
  PFN_xrDestroySwapchain destroySwapchain;
  PFN_xrEnumerateSwapchainImages enumerateSwapchainImages;
  PFN_xrAcquireSwapchainImage acquireSwapchainImage;
  PFN_xrReleaseSwapchainImage releaseSwapchainImage;
  PFN_xrWaitFrame waitFrame;
  PFN_xrBeginFrame beginFrame;
  PFN_xrEndFrame endFrame;
  PFN_xrLocateViews locateViews;
  PFN_xrLocateSpace locateSpace;
  PFN_xrStringToPath stringToPath;
  PFN_xrSuggestInteractionProfileBindings suggestInteractionProfileBindings;
  PFN_xrCreateActionSpace createActionSpace;
  PFN_xrDestroySpace destroySpace;
  PFN_xrGetActionStateBoolean getActionStateBoolean;
};

// Fills every entry through the next xrGetInstanceProcAddr; false when one
// of them is missing.
bool loadNextFunctions(XrInstance instance, PFN_xrGetInstanceProcAddr next, NextFunctions& out);
