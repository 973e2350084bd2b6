// XR_APILAYER_QUOBBIN_trace: the loader's entry into the layer, instance
// creation down the chain, and the layer's xrGetInstanceProcAddr.
#include "hooks.h"
#include "layer_state.h"
#include "loader_layer_interface.h"

#include <cstdlib>
#include <cstring>
#include <string_view>

namespace {

// Compared with the name the loader asks for during negotiation, and must stay equal to it.
constexpr const char* kLayerName = "XR_APILAYER_QUOBBIN_trace";
constexpr const char* kLatePoseEnvironment = "QUOBBIN_LAYER_TEST_LATE_POSE";

// Pairs a name as the app asks for it with the function handed out in its place.
struct Intercept {
  const char* name;
  PFN_xrVoidFunction function;
};

// Erases the signature, so the compiler cannot notice a hook whose parameters differ from those of
// the OpenXR function it stands for.
template <typename F>
PFN_xrVoidFunction asVoid(F f) {
  return reinterpret_cast<PFN_xrVoidFunction>(f);
}

// A hook without an entry here is not reached through traceGetInstanceProcAddr: the app gets the
// next layer's function instead. xrGetInstanceProcAddr itself is handled apart from the table.
const Intercept kIntercepts[] = {
    {"xrDestroyInstance", asVoid(traceDestroyInstance)},
    {"xrCreateSession", asVoid(traceCreateSession)},
    {"xrDestroySession", asVoid(traceDestroySession)},
    {"xrEndSession", asVoid(traceEndSession)},
    {"xrCreateSwapchain", asVoid(traceCreateSwapchain)},
    {"xrDestroySwapchain", asVoid(traceDestroySwapchain)},
    {"xrEnumerateSwapchainImages", asVoid(traceEnumerateSwapchainImages)},
    {"xrAcquireSwapchainImage", asVoid(traceAcquireSwapchainImage)},
    {"xrReleaseSwapchainImage", asVoid(traceReleaseSwapchainImage)},
    {"xrWaitFrame", asVoid(traceWaitFrame)},
    {"xrBeginFrame", asVoid(traceBeginFrame)},
    {"xrEndFrame", asVoid(traceEndFrame)},
    {"xrLocateViews", asVoid(traceLocateViews)},
    {"xrStringToPath", asVoid(traceStringToPath)},
    {"xrSuggestInteractionProfileBindings", asVoid(traceSuggestInteractionProfileBindings)},
    {"xrCreateActionSpace", asVoid(traceCreateActionSpace)},
    {"xrDestroySpace", asVoid(traceDestroySpace)},
    {"xrGetActionStateBoolean", asVoid(traceGetActionStateBoolean)},
    {"xrLocateSpace", asVoid(traceLocateSpace)},
};

// Unset, empty and exactly "0" mean off; any other text means on, even "false" or "00".
bool settingOn(const char* name) {
  const char* value = std::getenv(name);
  return value && *value && std::string_view(value) != "0";
}

XrResult XRAPI_CALL traceGetInstanceProcAddr(XrInstance instance, const char* name, PFN_xrVoidFunction* function);

XrResult XRAPI_CALL traceCreateApiLayerInstance(const XrInstanceCreateInfo* info, const XrApiLayerCreateInfo* layerInfo,
                                                XrInstance* instance) {
  // Both pointers are needed further down: one creates the instance, the other finds the next
  // layer's functions.
  if (!layerInfo || !layerInfo->nextInfo || !layerInfo->nextInfo->nextCreateApiLayerInstance ||
      !layerInfo->nextInfo->nextGetInstanceProcAddr)
    return XR_ERROR_INITIALIZATION_FAILED;
  // The next layer gets the chain from its own entry on.
  XrApiLayerCreateInfo nextLayerInfo = *layerInfo;
  nextLayerInfo.nextInfo = layerInfo->nextInfo->next;
  const PFN_xrGetInstanceProcAddr nextGetProcAddr = layerInfo->nextInfo->nextGetInstanceProcAddr;
  const XrResult result = layerInfo->nextInfo->nextCreateApiLayerInstance(info, &nextLayerInfo, instance);
  // Nothing has been stored yet, so a failure below leaves the layer's state as it was.
  if (XR_FAILED(result)) return result;
  LayerState& state = layerState();
  std::lock_guard<std::mutex> hold(state.lock);
  if (!loadNextFunctions(*instance, nextGetProcAddr, state.next)) {
    // Without every entry the layer cannot pass calls on: undo the instance.
    PFN_xrDestroyInstance destroy = nullptr;
    // Asked from the chain directly, because the table that failed to load may lack this very
    // entry.
    nextGetProcAddr(*instance, "xrDestroyInstance", reinterpret_cast<PFN_xrVoidFunction*>(&destroy));
    if (destroy) destroy(*instance);
    *instance = XR_NULL_HANDLE;
    return XR_ERROR_INITIALIZATION_FAILED;
  }
  state.instance = *instance;
  // Read once per instance, so a change of the environment takes effect at the next instance
  // creation.
  state.latePose = settingOn(kLatePoseEnvironment);
  if (state.latePose) noteOnce("test setting " + std::string(kLatePoseEnvironment) +
                               ": the app gets the right grip of the previous display time");
  return result;
}

// Lets the next layer answer first and then replaces the answer for the names the layer
// intercepts. Other names keep the next layer's pointer, so calls to those functions do not pass
// through this layer.
XrResult XRAPI_CALL traceGetInstanceProcAddr(XrInstance instance, const char* name, PFN_xrVoidFunction* function) {
  if (!name || !function) return XR_ERROR_VALIDATION_FAILURE;
  PFN_xrGetInstanceProcAddr next = nullptr;
  {
    LayerState& state = layerState();
    std::lock_guard<std::mutex> hold(state.lock);
    next = state.next.getInstanceProcAddr;
  }
  // Null before an instance was created and again after it was destroyed, when there is no chain
  // to ask.
  if (!next) return XR_ERROR_HANDLE_INVALID;
  // The next layer decides whether the function exists for this instance.
  const XrResult result = next(instance, name, function);
  if (XR_FAILED(result)) return result;
  for (const Intercept& intercept : kIntercepts)
    if (std::strcmp(intercept.name, name) == 0) *function = intercept.function;
  // Handing out the layer's own version keeps later lookups here; with the next layer's, functions
  // looked up through it would come back without their hooks.
  if (std::strcmp(name, "xrGetInstanceProcAddr") == 0) *function = asVoid(traceGetInstanceProcAddr);
  return result;
}

}  // namespace

extern "C" XrResult XRAPI_CALL xrNegotiateLoaderApiLayerInterface(const XrNegotiateLoaderInfo* loaderInfo,
                                                                  const char* layerName,
                                                                  XrNegotiateApiLayerRequest* request) {
  // Type, version and size must match exactly, because the fields after them are read and written
  // by the layout this layer was built with.
  if (!loaderInfo || !request || loaderInfo->structType != XR_LOADER_INTERFACE_STRUCT_LOADER_INFO ||
      loaderInfo->structVersion != XR_LOADER_INFO_STRUCT_VERSION ||
      loaderInfo->structSize != sizeof(XrNegotiateLoaderInfo) ||
      request->structType != XR_LOADER_INTERFACE_STRUCT_API_LAYER_REQUEST ||
      request->structVersion != XR_API_LAYER_INFO_STRUCT_VERSION ||
      request->structSize != sizeof(XrNegotiateApiLayerRequest))
    return XR_ERROR_INITIALIZATION_FAILED;
  // A missing name is accepted; only a different one is refused.
  if (layerName && std::strcmp(layerName, kLayerName) != 0) return XR_ERROR_INITIALIZATION_FAILED;
  // The layer's interface version must lie within the loader's range, and major version 1 within
  // its API range. API versions 1.0 to 1.1 pass; a range that starts at 2.0 fails.
  if (loaderInfo->minInterfaceVersion > XR_CURRENT_LOADER_API_LAYER_VERSION ||
      loaderInfo->maxInterfaceVersion < XR_CURRENT_LOADER_API_LAYER_VERSION ||
      XR_VERSION_MAJOR(loaderInfo->minApiVersion) > 1 || XR_VERSION_MAJOR(loaderInfo->maxApiVersion) < 1)
    return XR_ERROR_INITIALIZATION_FAILED;
  // The request is filled in only after all checks have passed, so a refused loader finds it
  // unchanged.
  request->layerInterfaceVersion = XR_CURRENT_LOADER_API_LAYER_VERSION;
  request->layerApiVersion = XR_CURRENT_API_VERSION;
  request->getInstanceProcAddr = traceGetInstanceProcAddr;
  request->createApiLayerInstance = traceCreateApiLayerInstance;
  return XR_SUCCESS;
}

XrResult XRAPI_CALL traceDestroyInstance(XrInstance instance) {
  PFN_xrDestroyInstance next = nullptr;
  {
    LayerState& state = layerState();
    std::lock_guard<std::mutex> hold(state.lock);
    // Copied before the sessions are forgotten, so that the call down can be made without the
    // lock.
    next = state.next.destroyInstance;
    // The runtime destroys the instance's sessions with it; the layer's
    // Vulkan objects go first, while the app's device still exists.
    while (!state.sessions.empty()) forgetSession(state, state.sessions.begin()->first);
    // Paths, actions and spaces end with the instance. Entries left behind could be mistaken for
    // those of a later instance whose handles have the same values.
    state.paths.clear();
    state.bindings.clear();
    state.actionSpaces.clear();
  }
  if (!next) return XR_ERROR_HANDLE_INVALID;
  const XrResult result = next(instance);
  LayerState& state = layerState();
  std::lock_guard<std::mutex> hold(state.lock);
  // The function table is cleared only after a successful destroy of the instance it belongs to;
  // after a failed one the app can still make calls, and they need it.
  if (XR_SUCCEEDED(result) && state.instance == instance) {
    state.instance = XR_NULL_HANDLE;
    state.next = {};
  }
  return result;
}
