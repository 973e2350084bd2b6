// The OpenXR instance and the head-mounted system, made once at start-up.
#include "app/console_out.h"
#include "core/arena_array.h"
#include "xr/xr_context.h"
#include "xr/xr_result_report.h"
#include "xr/xr_text.h"
#include "xr/xr_two_call.h"
#include "xr/xr_version_text.h"

namespace {

// Creates the instance, then asks it for a head-mounted system, and prints what the runtime says
// about both. The results stay in m_instance, m_systemId and m_systemAvailable; the last is the
// gate that pollEvent and createSession test before they touch the runtime. The layer and
// extension lists are fetched through the two-call helper, checked for a changed count and
// released again, without influencing what is enabled. Failures are reported on the console and
// not returned to the caller.
constexpr XrVersion kApiVersion = XR_MAKE_VERSION(1, 0, 25);
constexpr uint32_t kApplicationVersion = 1;
constexpr uint32_t kEngineVersion = 0;

struct InstanceFailureName {
  XrResult result;
  const char* text;
};

// The names of instance-creation failures are the system's own: there is
// no instance yet to ask for them.
constexpr InstanceFailureName kInstanceFailureNames[] = {
    {XR_ERROR_VALIDATION_FAILURE, "XR_ERROR_VALIDATION_FAILURE"},
    {XR_ERROR_RUNTIME_FAILURE, "XR_ERROR_RUNTIME_FAILURE"},
    {XR_ERROR_OUT_OF_MEMORY, "XR_ERROR_OUT_OF_MEMORY"},
    {XR_ERROR_API_VERSION_UNSUPPORTED, "XR_ERROR_API_VERSION_UNSUPPORTED"},
    {XR_ERROR_INITIALIZATION_FAILED, "XR_ERROR_INITIALIZATION_FAILED"},
    {XR_ERROR_EXTENSION_NOT_PRESENT, "XR_ERROR_EXTENSION_NOT_PRESENT"},
    {XR_ERROR_LIMIT_REACHED, "XR_ERROR_LIMIT_REACHED"},
    {XR_ERROR_API_LAYER_NOT_PRESENT, "XR_ERROR_API_LAYER_NOT_PRESENT"},
    {XR_ERROR_NAME_INVALID, "XR_ERROR_NAME_INVALID"},
    {XR_ERROR_RUNTIME_UNAVAILABLE, "XR_ERROR_RUNTIME_UNAVAILABLE"},
};

// A linear search of the table; a result that is not listed gets the fallback text, so the caller
// can print the return value without a null check.
const char* instanceFailureName(XrResult result) {
  for (const InstanceFailureName& entry : kInstanceFailureNames) {
    if (entry.result == result) return entry.text;
  }
  return "UNKNOWN ERROR.";
}

// Both enumerations only check that the runtime's two answers agree.
constexpr TwoCallTexts kUnchecked = {nullptr, nullptr};

// The lambda gives the OpenXR function the shape the helper calls. A differing count is only
// reported: the records are returned either way, and the caller has to release them.
ArenaArray<XrApiLayerProperties> enumerateApiLayers() {
  const TwoCallList<XrApiLayerProperties> layers = enumerateTwoCall<XrApiLayerProperties>(
      [](uint32_t capacity, uint32_t* count, XrApiLayerProperties* records) {
        return xrEnumerateApiLayerProperties(capacity, count, records);
      },
      kUnchecked, XR_TYPE_API_LAYER_PROPERTIES);
  if (layers.returned != layers.asked) consoleMessage("\nDiff number of layers");
  return layers.records;
}

ArenaArray<XrExtensionProperties> enumerateInstanceExtensions() {
  const TwoCallList<XrExtensionProperties> extensions = enumerateTwoCall<XrExtensionProperties>(
      [](uint32_t capacity, uint32_t* count, XrExtensionProperties* records) {
        // The null layer name asks for the extensions of the runtime and of implicitly enabled
        // layers, not those of one named layer.
        return xrEnumerateInstanceExtensionProperties(nullptr, capacity, count, records);
      },
      kUnchecked, XR_TYPE_EXTENSION_PROPERTIES);
  if (extensions.returned != extensions.asked) consoleMessage("\nDiff number of ext");
  return extensions.records;
}

}  // namespace

// The order matters: the system is looked up through m_instance, which createInstance fills.
void XrContext::initialize() {
  createInstance();
  getSystem();
}

void XrContext::createInstance() {
  ArenaArray<XrApiLayerProperties> layers = enumerateApiLayers();
  ArenaArray<XrExtensionProperties> extensions = enumerateInstanceExtensions();

  XrApplicationInfo application{};
  copyXrText(application.applicationName, "OpenXR Quobbin");
  application.applicationVersion = kApplicationVersion;
  copyXrText(application.engineName, "No Engine");
  application.engineVersion = kEngineVersion;
  // The version is packed as 16 bits major, 16 bits minor and 32 bits patch, so 1.0.25 becomes
  // 0x0001000000000019. A runtime that does not support it fails the creation with
  // XR_ERROR_API_VERSION_UNSUPPORTED.
  application.apiVersion = kApiVersion;
  ConsoleOut version;
  version.open();
  version.writeText("\nOpenXR API ver: ");
  writeXrVersion(version, application.apiVersion);

  // The functions in XrVulkanFunctions and the Vulkan binding given to xrCreateSession belong to
  // this extension, so it must be enabled here, at instance creation.
  const char* const enabledExtensions[] = {XR_KHR_VULKAN_ENABLE_EXTENSION_NAME};
  XrInstanceCreateInfo info{};
  info.type = XR_TYPE_INSTANCE_CREATE_INFO;
  info.applicationInfo = application;
  info.enabledExtensionCount = 1;
  info.enabledExtensionNames = enabledExtensions;
  const XrResult created = xrCreateInstance(&info, &m_instance);
  // Does not go through xrSucceeded, because that report looks the name up with m_instance, which
  // does not exist after this failure.
  if (XR_FAILED(created)) {
    m_instance = XR_NULL_HANDLE;
    ConsoleOut out;
    out.open();
    out.writeText("\nFailed to create OpenXR instance. ").writeText(instanceFailureName(created));
  }

  XrInstanceProperties properties{};
  properties.type = XR_TYPE_INSTANCE_PROPERTIES;
  if (xrSucceeded(xrGetInstanceProperties(m_instance, &properties), "\nFailed to get OpenXR instance props. ")) {
    terminateXrText(properties.runtimeName);
    ConsoleOut out;
    out.open();
    out.writeText("\nRuntime: ").writeText(properties.runtimeName).writeText(", ver: ");
    writeXrVersion(out, properties.runtimeVersion);
  }

  // Released in the reverse order of their creation.
  extensions.release();
  layers.release();
}

void XrContext::getSystem() {
  XrSystemGetInfo info{};
  info.type = XR_TYPE_SYSTEM_GET_INFO;
  info.formFactor = XR_FORM_FACTOR_HEAD_MOUNTED_DISPLAY;
  // Without a system the flag stays false, and later event polling and session creation return at
  // once.
  if (!xrSucceeded(xrGetSystem(m_instance, &info, &m_systemId), "\nFailed to get OpenXR system. ")) {
    m_systemAvailable = false;
    return;
  }
  m_systemAvailable = true;

  XrSystemProperties properties{};
  properties.type = XR_TYPE_SYSTEM_PROPERTIES;
  // The properties serve only the console report, so a failure here leaves m_systemAvailable true
  // and the system in use.
  if (!xrSucceeded(xrGetSystemProperties(m_instance, m_systemId, &properties),
                   "\nFailed to get OpenXR system props. ")) {
    return;
  }
  terminateXrText(properties.systemName);
  ConsoleOut out;
  out.open();
  out.writeText("\nSystem: ")
      .writeText(properties.systemName)
      .writeText("\nSwapchain: ")
      .writeNumber(static_cast<double>(properties.graphicsProperties.maxSwapchainImageWidth))
      .writeText("x")
      .writeNumber(static_cast<double>(properties.graphicsProperties.maxSwapchainImageHeight))
      .writeText(", max layers: ")
      .writeNumber(static_cast<double>(properties.graphicsProperties.maxLayerCount))
      .writeText("\nTracking: Orientation ")
      .writeNumber(static_cast<double>(properties.trackingProperties.orientationTracking))
      .writeText(", Position ")
      .writeNumber(static_cast<double>(properties.trackingProperties.positionTracking));
}
