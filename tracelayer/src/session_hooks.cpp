// Sessions: the Vulkan device and queue of the graphics binding, the trace
// file, and the end of both.
#include "hooks.h"
#include "layer_state.h"

namespace {

// Structures in a next chain all begin with type and next, so each can be read as
// XrBaseInStructure and cast once its type matches. Null when the chain holds no Vulkan binding.
const XrGraphicsBindingVulkanKHR* vulkanBinding(const XrSessionCreateInfo& info) {
  for (auto* p = static_cast<const XrBaseInStructure*>(info.next); p; p = p->next)
    if (p->type == XR_TYPE_GRAPHICS_BINDING_VULKAN_KHR) return reinterpret_cast<const XrGraphicsBindingVulkanKHR*>(p);
  return nullptr;
}

}  // namespace

// The session handle exists only after the next layer has made it, so the record is added
// afterwards. Trouble with the reader or the trace file does not change the result the app gets.
XrResult XRAPI_CALL traceCreateSession(XrInstance instance, const XrSessionCreateInfo* info, XrSession* session) {
  const NextFunctions next = nextFunctions();
  if (!next.createSession) return XR_ERROR_HANDLE_INVALID;
  const XrResult result = next.createSession(instance, info, session);
  if (XR_FAILED(result) || !info || !session) return result;
  LayerState& state = layerState();
  std::lock_guard<std::mutex> hold(state.lock);
  SessionRecord& record = state.sessions[*session];
  if (const XrGraphicsBindingVulkanKHR* binding = vulkanBinding(*info)) {
    record.vulkan = true;
    createPixelReader(record.reader, *binding);
    if (!pixelReaderReady(record.reader))
      noteOnce("could not make the Vulkan objects for reading the eye images: the colour cells stay empty");
  } else {
    noteOnce("the session has no Vulkan graphics binding: the colour cells stay empty");
  }
  // Opened with or without a working reader, since the other columns do not need Vulkan.
  openTraceFile(record.trace);
  return result;
}

XrResult XRAPI_CALL traceEndSession(XrSession session) {
  const NextFunctions next = nextFunctions();
  if (!next.endSession) return XR_ERROR_HANDLE_INVALID;
  const XrResult result = next.endSession(session);
  LayerState& state = layerState();
  std::lock_guard<std::mutex> hold(state.lock);
  // Runs whatever the call returned; a session without a record is skipped.
  if (SessionRecord* record = sessionRecord(state, session)) flushTraceRows(*record, true);
  return result;
}

XrResult XRAPI_CALL traceDestroySession(XrSession session) {
  const NextFunctions next = nextFunctions();
  if (!next.destroySession) return XR_ERROR_HANDLE_INVALID;
  {
    // The layer's Vulkan objects go while the app's device surely exists.
    LayerState& state = layerState();
    // The inner scope lets go of the lock before the next layer's destroy call runs.
    std::lock_guard<std::mutex> hold(state.lock);
    forgetSession(state, session);
  }
  return next.destroySession(session);
}
