// The runtime's door: loader negotiation and xrGetInstanceProcAddr. Every
// function handed out is wrapped so that it runs under the runtime lock,
// honours scripted faults and never lets an exception cross the C boundary.
#include "api.h"
#include "call_log.h"
#include "entry_lock.h"
#include "faults.h"
#include "loader_interface.h"
#include "objects.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>

namespace simxr {

namespace {

// Carries a string literal as a template argument, which a plain const char* to a literal cannot
// do. N counts the terminating zero, so text is a complete C string.
template <std::size_t N>
struct FixedName {
  char text[N];
  constexpr FixedName(const char (&s)[N]) { std::copy_n(s, N, text); }
};

// Settles what a call returns when a fault may be scripted for it. With no fault the body's result
// stands; a replacing fault returns without running the body. Otherwise the body runs and the
// injected code takes the place of its success only: XR_SUCCESS becomes the injected code, while
// XR_ERROR_HANDLE_INVALID from the body is passed on.
template <class F>
XrResult answered(const char* name, F&& body) {
  const std::optional<XrResult> fault = injectedFault(name);
  if (!fault) return body();
  if (!faultDoesTheWork(*fault)) return *fault;
  // Must outlive the call to body(), which may ask injectedSuccess() for this code.
  InjectedSuccessScope injected(*fault);
  const XrResult own = body();
  return XR_FAILED(own) ? own : *fault;
}

// Holds the runtime lock from the fault lookup to the log entry, so both see the same state as the
// body. The mutex is not recursive: a body must not call another wrapped entry point. An exception
// from the body skips logCall and becomes an error code.
template <class F>
XrResult guarded(const char* name, F&& body) {
  std::unique_lock<std::mutex> lock(runtimeMutex());
  // Declared after the lock, so it is destroyed first and the thread's pointer never outlives the
  // lock it points to.
  LockScope scope(lock);
  try {
    const XrResult result = answered(name, body);
    logCall(name, result);
    return result;
  } catch (const std::bad_alloc&) {
    // This handler has to precede the std::exception one, which would also catch std::bad_alloc.
    return XR_ERROR_OUT_OF_MEMORY;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "simxr: %s failed: %s\n", name, e.what());
    return XR_ERROR_RUNTIME_FAILURE;
  }
}

template <FixedName Name, auto Fn>
struct Entry;

// Gives each pair of name and function its own static function with the same parameters. It needs
// no captured state, so its plain address can be handed to a C caller.
template <FixedName Name, class... Args, XrResult (*Fn)(Args...)>
struct Entry<Name, Fn> {
  static XRAPI_ATTR XrResult XRAPI_CALL call(Args... args) {
    return guarded(Name.text, [&] { return Fn(args...); });
  }
};

struct NamedFunction {
  const char* name;
  PFN_xrVoidFunction function;
};

// The same identifier supplies the lookup key, the name used for faults and logging, and the api
// function, so they cannot drift apart.
#define SIMXR_ENTRY(name) {#name, reinterpret_cast<PFN_xrVoidFunction>(&Entry<#name, &api::name>::call)},

const NamedFunction kGlobalFunctions[] = {SIMXR_GLOBAL_FUNCTIONS(SIMXR_ENTRY)};
const NamedFunction kCoreFunctions[] = {SIMXR_CORE_FUNCTIONS(SIMXR_ENTRY)};
const NamedFunction kVulkanEnableFunctions[] = {SIMXR_VULKAN_ENABLE_FUNCTIONS(SIMXR_ENTRY)};
const NamedFunction kConvertTimespecFunctions[] = {SIMXR_CONVERT_TIMESPEC_FUNCTIONS(SIMXR_ENTRY)};

#undef SIMXR_ENTRY

template <std::size_t N>
PFN_xrVoidFunction lookup(const NamedFunction (&table)[N], const char* name) {
  for (const NamedFunction& f : table)
    if (std::strcmp(f.name, name) == 0) return f.function;
  return nullptr;
}

}  // namespace

namespace api {

// Searches the tables in order of what they demand: global functions need no instance, core
// functions a live one, extension functions a live one with the extension enabled. The output is
// cleared first, so each later error leaves it null.
XrResult xrGetInstanceProcAddr(XrInstance instance, const char* name, PFN_xrVoidFunction* function) {
  if (!name || !function) return XR_ERROR_VALIDATION_FAILURE;
  *function = nullptr;
  if (PFN_xrVoidFunction f = lookup(kGlobalFunctions, name)) {
    *function = f;
    return XR_SUCCESS;
  }
  if (instance == XR_NULL_HANDLE) {
    // Only the global functions may be asked for without an instance.
    const bool known = lookup(kCoreFunctions, name) || lookup(kVulkanEnableFunctions, name) ||
                       lookup(kConvertTimespecFunctions, name);
    return known ? XR_ERROR_HANDLE_INVALID : XR_ERROR_FUNCTION_UNSUPPORTED;
  }
  // Reached only for names that are not global, so a stale handle does not stop a global function
  // from being found.
  const Instance* inst = find<Instance>(idOf(instance));
  if (!inst) return XR_ERROR_HANDLE_INVALID;
  if (PFN_xrVoidFunction f = lookup(kCoreFunctions, name)) {
    *function = f;
    return XR_SUCCESS;
  }
  // Extension functions only for an instance that enabled the extension.
  PFN_xrVoidFunction f = nullptr;
  if (inst->vulkanEnable) f = lookup(kVulkanEnableFunctions, name);
  if (!f && inst->convertTimespec) f = lookup(kConvertTimespecFunctions, name);
  *function = f;
  return f ? XR_SUCCESS : XR_ERROR_FUNCTION_UNSUPPORTED;
}

}  // namespace api

}  // namespace simxr

extern "C" XrResult xrNegotiateLoaderRuntimeInterface(const XrNegotiateLoaderInfo* loaderInfo,
                                                      XrNegotiateRuntimeRequest* runtimeRequest) {
  if (!loaderInfo || loaderInfo->structType != XR_LOADER_INTERFACE_STRUCT_LOADER_INFO ||
      loaderInfo->structVersion != XR_LOADER_INFO_STRUCT_VERSION ||
      loaderInfo->structSize != sizeof(XrNegotiateLoaderInfo))
    return XR_ERROR_INITIALIZATION_FAILED;
  if (!runtimeRequest || runtimeRequest->structType != XR_LOADER_INTERFACE_STRUCT_RUNTIME_REQUEST ||
      runtimeRequest->structVersion != XR_RUNTIME_INFO_STRUCT_VERSION ||
      runtimeRequest->structSize != sizeof(XrNegotiateRuntimeRequest))
    return XR_ERROR_INITIALIZATION_FAILED;
  // Interface version 1; API 1.0 (the loader ignores the patch number).
  if (loaderInfo->minInterfaceVersion > XR_CURRENT_LOADER_RUNTIME_VERSION ||
      loaderInfo->maxInterfaceVersion < XR_CURRENT_LOADER_RUNTIME_VERSION)
    return XR_ERROR_INITIALIZATION_FAILED;
  // Both ends of the loader's range lose their patch number before the comparison. A range of
  // 1.0.5 to 1.0.30 becomes 1.0.0 to 1.0.0 and is accepted, though 1.0.5 is above ours; a minimum
  // of 1.1.0 is refused.
  const XrVersion ours = XR_MAKE_VERSION(1, 0, 0);
  const auto majorMinor = [](XrVersion v) { return XR_MAKE_VERSION(XR_VERSION_MAJOR(v), XR_VERSION_MINOR(v), 0); };
  if (majorMinor(loaderInfo->minApiVersion) > ours || majorMinor(loaderInfo->maxApiVersion) < ours)
    return XR_ERROR_INITIALIZATION_FAILED;
  runtimeRequest->runtimeInterfaceVersion = XR_CURRENT_LOADER_RUNTIME_VERSION;
  runtimeRequest->runtimeApiVersion = XR_CURRENT_API_VERSION;
  // Taken from the table so that the loader gets the wrapped function, with lock and faults, and
  // not the bare api one. The cast restores the type that the table erased.
  runtimeRequest->getInstanceProcAddr =
      reinterpret_cast<PFN_xrGetInstanceProcAddr>(simxr::lookup(simxr::kCoreFunctions, "xrGetInstanceProcAddr"));
  return XR_SUCCESS;
}
