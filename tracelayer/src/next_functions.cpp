/*
 * Resolves the functions to which the layer's hooks forward their calls. Every name goes through
 * the one xrGetInstanceProcAddr handed in, and the result is cast to the type of the field that
 * receives it. The lookups form one && chain that ends at the first failure, so a table is
 * complete only when loadNextFunctions returned true.
 */
#include "next_functions.h"

namespace {

// Pfn is deduced from the field, and the cast compiles for any name, so nothing but care keeps
// name and field matched.
template <typename Pfn>
bool lookUp(XrInstance instance, PFN_xrGetInstanceProcAddr next, const char* name, Pfn& out) {
  PFN_xrVoidFunction function = nullptr;
  // Success with a null pointer also counts as missing; `out` is then not written.
  if (XR_FAILED(next(instance, name, &function)) || function == nullptr) return false;
  out = reinterpret_cast<Pfn>(function);
  return true;
}

}  // namespace

bool loadNextFunctions(XrInstance instance, PFN_xrGetInstanceProcAddr next, NextFunctions& out) {
  // After a failure the entries from the failed one onward are therefore null, not stale.
  out = {};
  out.getInstanceProcAddr = next;
  return lookUp(instance, next, "xrDestroyInstance", out.destroyInstance) &&
         lookUp(instance, next, "xrCreateSession", out.createSession) &&
         lookUp(instance, next, "xrDestroySession", out.destroySession) &&
         lookUp(instance, next, "xrEndSession", out.endSession) &&
         lookUp(instance, next, "xrCreateSwapchain", out.createSwapchain) &&
         lookUp(instance, next, "xrDestroySwapchain", out.destroySwapchain) &&
         lookUp(instance, next, "xrEnumerateSwapchainImages", out.enumerateSwapchainImages) &&
         lookUp(instance, next, "xrAcquireSwapchainImage", out.acquireSwapchainImage) &&
         lookUp(instance, next, "xrReleaseSwapchainImage", out.releaseSwapchainImage) &&
         lookUp(instance, next, "xrWaitFrame", out.waitFrame) &&
         lookUp(instance, next, "xrBeginFrame", out.beginFrame) && lookUp(instance, next, "xrEndFrame", out.endFrame) &&
         lookUp(instance, next, "xrLocateViews", out.locateViews) &&
         lookUp(instance, next, "xrLocateSpace", out.locateSpace) &&
         lookUp(instance, next, "xrStringToPath", out.stringToPath) &&
         lookUp(instance, next, "xrSuggestInteractionProfileBindings", out.suggestInteractionProfileBindings) &&
         lookUp(instance, next, "xrCreateActionSpace", out.createActionSpace) &&
         lookUp(instance, next, "xrDestroySpace", out.destroySpace) &&
         lookUp(instance, next, "xrGetActionStateBoolean", out.getActionStateBoolean);
}
