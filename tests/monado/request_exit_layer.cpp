// XR_APILAYER_QUOBBIN_test_request_exit: a test-only OpenXR API layer that
// asks the runtime to end the app's session, as a runtime's own user
// interface would. Monado in-process never ends a session by itself. Once
// the file named by QUOBBIN_TEST_REQUEST_EXIT exists, the layer calls
// xrRequestExitSession for the app's session, once, at the app's next
// xrPollEvent; everything else passes through unchanged.
#include "tracelayer/src/loader_layer_interface.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <sys/stat.h>

namespace {

// State shared by the hooks below. The next pointers are filled while the instance is created and
// are read without the lock; the mutex guards session and requested, which the hooks change later.
struct Layer {
  std::mutex mutex;
  PFN_xrGetInstanceProcAddr next = nullptr;
  PFN_xrCreateSession nextCreateSession = nullptr;
  PFN_xrPollEvent nextPollEvent = nullptr;
  PFN_xrRequestExitSession nextRequestExitSession = nullptr;
  XrSession session = XR_NULL_HANDLE;
  bool requested = false;
};

Layer& layer() {
  static Layer state;
  return state;
}

// Looks the file up anew on each call, so it can be created while the app runs. Its contents do
// not matter, and with the variable unset the answer is always no.
bool exitAsked() {
  const char* file = std::getenv("QUOBBIN_TEST_REQUEST_EXIT");
  struct stat info;
  return file != nullptr && stat(file, &info) == 0;
}

XrResult XRAPI_CALL createSession(XrInstance instance, const XrSessionCreateInfo* info, XrSession* session) {
  Layer& l = layer();
  const XrResult result = l.nextCreateSession(instance, info, session);
  // A failed call leaves no usable handle, so only a created session is remembered. A later
  // session replaces the earlier one, but requested is not reset.
  if (XR_SUCCEEDED(result)) {
    std::lock_guard lock(l.mutex);
    l.session = *session;
  }
  return result;
}

XrResult XRAPI_CALL pollEvent(XrInstance instance, XrEventDataBuffer* event) {
  Layer& l = layer();
  XrSession session = XR_NULL_HANDLE;
  {
    std::lock_guard lock(l.mutex);
    // The file is checked last, so once the request is made no poll touches the file system for it
    // again. Setting requested under the lock keeps two polls at the same time from both asking.
    if (!l.requested && l.session != XR_NULL_HANDLE && exitAsked()) {
      l.requested = true;
      session = l.session;
    }
  }
  // The local handle is set only in the poll that claimed the request, and the call down the chain
  // runs after the lock is released. Its result is only logged: a failed request is not repeated.
  if (session != XR_NULL_HANDLE) {
    const XrResult result = l.nextRequestExitSession(session);
    std::fprintf(stderr, "XR_APILAYER_QUOBBIN_test_request_exit: xrRequestExitSession returned %d\n",
                 static_cast<int>(result));
  }
  return l.nextPollEvent(instance, event);
}

XrResult XRAPI_CALL getInstanceProcAddr(XrInstance instance, const char* name, PFN_xrVoidFunction* function) {
  Layer& l = layer();
  if (std::strcmp(name, "xrGetInstanceProcAddr") == 0) {
    *function = reinterpret_cast<PFN_xrVoidFunction>(getInstanceProcAddr);
    return XR_SUCCESS;
  }
  if (std::strcmp(name, "xrCreateSession") == 0) {
    *function = reinterpret_cast<PFN_xrVoidFunction>(createSession);
    return XR_SUCCESS;
  }
  if (std::strcmp(name, "xrPollEvent") == 0) {
    *function = reinterpret_cast<PFN_xrVoidFunction>(pollEvent);
    return XR_SUCCESS;
  }
  // Names that are not hooked resolve further down the chain, so the app gets those functions
  // without this layer in between.
  return l.next(instance, name, function);
}

XrResult XRAPI_CALL createApiLayerInstance(const XrInstanceCreateInfo* info, const XrApiLayerCreateInfo* layerInfo,
                                           XrInstance* instance) {
  Layer& l = layer();
  if (layerInfo == nullptr || layerInfo->nextInfo == nullptr) return XR_ERROR_INITIALIZATION_FAILED;
  // Each layer finds its own entry at the head of nextInfo. The copy moves the head one entry on;
  // passing layerInfo itself would hand the next layer this layer's entry again.
  XrApiLayerCreateInfo nextInfo = *layerInfo;
  nextInfo.nextInfo = layerInfo->nextInfo->next;
  l.next = layerInfo->nextInfo->nextGetInstanceProcAddr;
  const XrResult result = layerInfo->nextInfo->nextCreateApiLayerInstance(info, &nextInfo, instance);
  if (XR_FAILED(result)) return result;
  // Looked up only now because these functions belong to an instance, which exists only after the
  // call above succeeded.
  l.next(*instance, "xrCreateSession", reinterpret_cast<PFN_xrVoidFunction*>(&l.nextCreateSession));
  l.next(*instance, "xrPollEvent", reinterpret_cast<PFN_xrVoidFunction*>(&l.nextPollEvent));
  l.next(*instance, "xrRequestExitSession", reinterpret_cast<PFN_xrVoidFunction*>(&l.nextRequestExitSession));
  return result;
}

}  // namespace

extern "C" XrResult XRAPI_CALL xrNegotiateLoaderApiLayerInterface(const XrNegotiateLoaderInfo* loaderInfo,
                                                                  const char* /*layerName*/,
                                                                  XrNegotiateApiLayerRequest* request) {
  // The loader's supported range must include the one interface version this layer was built with;
  // otherwise the layer declines before writing anything to request.
  if (loaderInfo == nullptr || request == nullptr ||
      loaderInfo->structType != XR_LOADER_INTERFACE_STRUCT_LOADER_INFO ||
      request->structType != XR_LOADER_INTERFACE_STRUCT_API_LAYER_REQUEST ||
      loaderInfo->minInterfaceVersion > XR_CURRENT_LOADER_API_LAYER_VERSION ||
      loaderInfo->maxInterfaceVersion < XR_CURRENT_LOADER_API_LAYER_VERSION) {
    return XR_ERROR_INITIALIZATION_FAILED;
  }
  request->layerInterfaceVersion = XR_CURRENT_LOADER_API_LAYER_VERSION;
  request->layerApiVersion = XR_CURRENT_API_VERSION;
  request->getInstanceProcAddr = getInstanceProcAddr;
  request->createApiLayerInstance = createApiLayerInstance;
  return XR_SUCCESS;
}
