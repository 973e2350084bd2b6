// The layer's versions of the functions it intercepts. Each passes the call
// on unchanged and returns the next layer's result; around the call it
// records what the trace needs.
#pragma once

#include "xr_headers.h"

// Instance and session.
XrResult XRAPI_CALL traceDestroyInstance(XrInstance instance);
XrResult XRAPI_CALL traceCreateSession(XrInstance instance, const XrSessionCreateInfo* info, XrSession* session);
XrResult XRAPI_CALL traceDestroySession(XrSession session);
XrResult XRAPI_CALL traceEndSession(XrSession session);

// Swapchains.
XrResult XRAPI_CALL traceCreateSwapchain(XrSession session, const XrSwapchainCreateInfo* info, XrSwapchain* swapchain);
XrResult XRAPI_CALL traceDestroySwapchain(XrSwapchain swapchain);
XrResult XRAPI_CALL traceEnumerateSwapchainImages(XrSwapchain swapchain, uint32_t capacity, uint32_t* count,
                                                  XrSwapchainImageBaseHeader* images);
XrResult XRAPI_CALL traceAcquireSwapchainImage(XrSwapchain swapchain, const XrSwapchainImageAcquireInfo* info,
                                               uint32_t* index);
XrResult XRAPI_CALL traceReleaseSwapchainImage(XrSwapchain swapchain, const XrSwapchainImageReleaseInfo* info);

// Frames.
XrResult XRAPI_CALL traceWaitFrame(XrSession session, const XrFrameWaitInfo* info, XrFrameState* state);
// Ties the frame to the latest wait; the row takes its display time from that wait when it is
// still known.
XrResult XRAPI_CALL traceBeginFrame(XrSession session, const XrFrameBeginInfo* info);
// Queues one row per call for a known session, failed calls included. A row whose pixels are still
// being copied is written by a later wait or end, or when the session is forgotten.
XrResult XRAPI_CALL traceEndFrame(XrSession session, const XrFrameEndInfo* info);
// Keeps what the app was given, for comparison with what it submits.
XrResult XRAPI_CALL traceLocateViews(XrSession session, const XrViewLocateInfo* info, XrViewState* viewState,
                                     uint32_t capacity, uint32_t* count, XrView* views);

// Input.
XrResult XRAPI_CALL traceStringToPath(XrInstance instance, const char* text, XrPath* path);
// Stores path handles only; their texts come from traceStringToPath.
XrResult XRAPI_CALL traceSuggestInteractionProfileBindings(XrInstance instance,
                                                          const XrInteractionProfileSuggestedBinding* suggested);
// Judges the space by the bindings known at this moment, so a space created before its action's
// bindings were suggested is not recorded.
XrResult XRAPI_CALL traceCreateActionSpace(XrSession session, const XrActionSpaceCreateInfo* info, XrSpace* space);
XrResult XRAPI_CALL traceDestroySpace(XrSpace space);
// Repeated reads of a button within a frame overwrite each other.
XrResult XRAPI_CALL traceGetActionStateBoolean(XrSession session, const XrActionStateGetInfo* info,
                                               XrActionStateBoolean* state);
// Makes a second call to the next layer when the late-pose setting replaces the time.
XrResult XRAPI_CALL traceLocateSpace(XrSpace space, XrSpace baseSpace, XrTime time, XrSpaceLocation* location);
