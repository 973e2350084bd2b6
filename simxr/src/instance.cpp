// Instance, system, path, string and event functions, the scenario file,
// the XR_KHR_vulkan_enable queries that need no session, and the
// XR_KHR_convert_timespec_time conversions.
#include "api.h"
#include "enum_names.h"
#include "faults.h"
#include "internal.h"
#include "util.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>

namespace simxr::api {

namespace {

constexpr XrVersion kRuntimeVersion = XR_MAKE_VERSION(0, 1, 0);
constexpr uint32_t kVendorId = 0x5158;
constexpr int64_t kNanosecondsPerSecond = 1000000000;
// XrVersion values, so they are packed with XR_MAKE_VERSION, whose bit layout differs from
// Vulkan's own version macro.
constexpr XrVersion kMinVulkanVersion = XR_MAKE_VERSION(1, 0, 0);
constexpr XrVersion kMaxVulkanVersion = XR_MAKE_VERSION(1, 3, 0);

struct Extension {
  const char* name;
  uint32_t version;
};

// Both the list that is advertised and the list xrCreateInstance accepts. An extension added here
// also needs its flag set there and a check in xrGetInstanceProcAddr before its functions can be
// obtained.
constexpr Extension kExtensions[] = {
    {XR_KHR_VULKAN_ENABLE_EXTENSION_NAME, XR_KHR_vulkan_enable_SPEC_VERSION},
    {XR_KHR_CONVERT_TIMESPEC_TIME_EXTENSION_NAME, XR_KHR_convert_timespec_time_SPEC_VERSION}};

// Shared opening of the Vulkan queries: it fills inst and checks the system id. The handle is
// checked first, so a bad instance is reported ahead of a bad system. Whether the extension was
// enabled is decided earlier, when xrGetInstanceProcAddr hands the function out.
XrResult vulkanSystemCheck(XrInstance instance, XrSystemId systemId, Instance*& inst) {
  SIMXR_TRY(lookupInstance(instance, inst));
  SIMXR_REQUIRE(isSystem(systemId), XR_ERROR_SYSTEM_INVALID);
  return XR_SUCCESS;
}

}  // namespace

}  // namespace simxr::api

namespace simxr {

namespace {
constexpr const char* kScenarioVariable = "SIMXR_SCENARIO";
}  // namespace

// Reads the scenario anew on each call. An unset or empty variable gives the default scenario,
// whereas a named file that cannot be read or parsed gives nullopt, so a mistyped path does not
// quietly run the default. injectedFault() passes false because it may come here repeatedly before
// an instance exists.
std::optional<Scenario> loadScenario(bool reportProblems) {
  const char* path = std::getenv(kScenarioVariable);
  if (!path || !*path) return defaultScenario();
  std::ifstream in(path);
  if (!in) {
    if (reportProblems) std::fprintf(stderr, "simxr: cannot read scenario file %s\n", path);
    return std::nullopt;
  }
  ParseOutcome parsed = parseScenario(in);
  if (!parsed.scenario) {
    if (reportProblems) std::fprintf(stderr, "simxr: %s:%d: %s\n", path, parsed.errorLine, parsed.error.c_str());
    return std::nullopt;
  }
  // The explicit move matters: parsed.scenario is a member, not a local variable, so a plain
  // return would copy it.
  return std::move(parsed.scenario);
}

}  // namespace simxr

namespace simxr::api {

// There are no layers to report: the count is 0 and the callback has nothing to fill in.
XrResult xrEnumerateApiLayerProperties(uint32_t capacity, uint32_t* countOutput, XrApiLayerProperties* properties) {
  return fillStructs(capacity, countOutput, properties, 0, XR_TYPE_API_LAYER_PROPERTIES,
                     [](XrApiLayerProperties&, uint32_t) {});
}

XrResult xrEnumerateInstanceExtensionProperties(const char* layerName, uint32_t capacity, uint32_t* countOutput,
                                                XrExtensionProperties* properties) {
  // Since no layers exist, asking for the extensions of a named one is an error, even if the name
  // is empty.
  SIMXR_REQUIRE(layerName == nullptr, XR_ERROR_API_LAYER_NOT_PRESENT);
  return fillStructs(capacity, countOutput, properties, static_cast<uint32_t>(std::size(kExtensions)),
                     XR_TYPE_EXTENSION_PROPERTIES, [](XrExtensionProperties& p, uint32_t i) {
                       std::snprintf(p.extensionName, sizeof(p.extensionName), "%s", kExtensions[i].name);
                       p.extensionVersion = kExtensions[i].version;
                     });
}

// Runs in three stages: check the arguments, load the scenario and its fault, then register the
// instance. Nothing is registered before the last point of failure, so an early return needs no
// cleanup; the shared_ptr frees the unfinished object. The handle is written only once the
// instance is findable.
XrResult xrCreateInstance(const XrInstanceCreateInfo* info, XrInstance* instance) {
  SIMXR_REQUIRE(typed(info, XR_TYPE_INSTANCE_CREATE_INFO) && instance, XR_ERROR_VALIDATION_FAILURE);
  SIMXR_REQUIRE(info->createFlags == 0, XR_ERROR_VALIDATION_FAILURE);
  const XrApplicationInfo& app = info->applicationInfo;
  // The names are fixed-size arrays filled in by the application, so their terminators are
  // confirmed before anything treats them as strings.
  SIMXR_REQUIRE(terminated(app.applicationName) && terminated(app.engineName), XR_ERROR_VALIDATION_FAILURE);
  SIMXR_REQUIRE(app.applicationName[0] != '\0', XR_ERROR_NAME_INVALID);
  // The patch number is ignored: 1.0.0 and 1.0.34 both pass, 1.1.0 does not.
  SIMXR_REQUIRE(XR_VERSION_MAJOR(app.apiVersion) == 1 && XR_VERSION_MINOR(app.apiVersion) == 0,
                XR_ERROR_API_VERSION_UNSUPPORTED);
  SIMXR_REQUIRE(info->enabledExtensionCount == 0 || info->enabledExtensionNames, XR_ERROR_VALIDATION_FAILURE);
  auto made = std::make_shared<Instance>();
  // The flags start from the Instance's own defaults and are only ever set here, so naming an
  // extension twice is harmless. One unknown name rejects the whole request.
  for (uint32_t i = 0; i < info->enabledExtensionCount; ++i) {
    const char* name = info->enabledExtensionNames[i];
    SIMXR_REQUIRE(name != nullptr, XR_ERROR_VALIDATION_FAILURE);
    bool known = false;
    for (const Extension& e : kExtensions) known = known || std::strcmp(e.name, name) == 0;
    SIMXR_REQUIRE(known, XR_ERROR_EXTENSION_NOT_PRESENT);
    if (std::strcmp(name, XR_KHR_VULKAN_ENABLE_EXTENSION_NAME) == 0) made->vulkanEnable = true;
    if (std::strcmp(name, XR_KHR_CONVERT_TIMESPEC_TIME_EXTENSION_NAME) == 0) made->convertTimespec = true;
  }
  std::optional<Scenario> scenario = loadScenario(true);
  SIMXR_REQUIRE(scenario.has_value(), XR_ERROR_INITIALIZATION_FAILED);
  // The scenario is only known now, so its fault for this call comes here.
  // An injected success code still makes the instance (a null handle with
  // success would leave the loader holding an instance that is not there).
  const std::optional<XrResult> fault = scenarioFault(*scenario, "xrCreateInstance");
  // A scripted failure leaves before registration, so newestInstance and the caller's handle keep
  // their values.
  if (fault && XR_FAILED(*fault)) return *fault;
  // The fault was returned by value, so it stays usable after the scenario has been moved away.
  made->scenario = std::move(*scenario);
  const uint64_t id = registerObject(made, 0);
  // From here on injectedFault() uses this instance's scenario for every wrapped call except
  // xrCreateInstance, including calls that name an older instance.
  runtime().newestInstance = id;
  *instance = handleOf<XrInstance>(id);
  return fault.value_or(XR_SUCCESS);
}

// Once the instance can no longer be found, injectedFault() stops using its scenario and turns to
// the file for calls allowed before an instance.
XrResult xrDestroyInstance(XrInstance instance) {
  Instance* inst;
  SIMXR_TRY(lookupInstance(instance, inst));
  destroyObject(inst->handle);
  return XR_SUCCESS;
}

XrResult xrGetInstanceProperties(XrInstance instance, XrInstanceProperties* properties) {
  Instance* inst;
  SIMXR_TRY(lookupInstance(instance, inst));
  SIMXR_REQUIRE(typed(properties, XR_TYPE_INSTANCE_PROPERTIES), XR_ERROR_VALIDATION_FAILURE);
  // The version is fixed, while the name comes from the scenario, so a test can pose as another
  // runtime. A name longer than the field is cut and still terminated.
  properties->runtimeVersion = kRuntimeVersion;
  std::snprintf(properties->runtimeName, sizeof(properties->runtimeName), "%s",
                inst->scenario.headset.runtimeName.c_str());
  return XR_SUCCESS;
}

// Hands over the oldest queued event. A session's state changes here, on delivery, and not when
// the event is queued, so the recorded state matches what the application has been told.
XrResult xrPollEvent(XrInstance instance, XrEventDataBuffer* eventData) {
  Instance* inst;
  SIMXR_TRY(lookupInstance(instance, inst));
  SIMXR_REQUIRE(typed(eventData, XR_TYPE_EVENT_DATA_BUFFER), XR_ERROR_VALIDATION_FAILURE);
  // Returns before eventData is written, so the caller's buffer keeps its contents when the queue
  // is empty.
  if (inst->events.empty()) return XR_EVENT_UNAVAILABLE;
  // Has to be a copy: pop_front() destroys the element, and its fields are still needed below.
  const QueuedEvent e = inst->events.front();
  inst->events.pop_front();
  // Keeps the count equal to the overflow events still waiting in the queue.
  if (e.overflow) --inst->overflowMarkers;
  std::memcpy(eventData, &e.data, sizeof(XrEventDataBuffer));
  if (e.state) {
    // The session may have been destroyed while its event was queued. The event is still
    // delivered, and only the state update is skipped.
    if (Session* s = sessionOf(e.session)) s->state = *e.state;
  }
  return XR_SUCCESS;
}

XrResult xrResultToString(XrInstance instance, XrResult value, char buffer[XR_MAX_RESULT_STRING_SIZE]) {
  Instance* inst;
  SIMXR_TRY(lookupInstance(instance, inst));
  SIMXR_REQUIRE(buffer != nullptr, XR_ERROR_VALIDATION_FAILURE);
  if (const char* name = resultName(value)) {
    std::snprintf(buffer, XR_MAX_RESULT_STRING_SIZE, "%s", name);
  } else {
    // Values without a name are sorted by sign, since success codes are zero or above: 12345 gives
    // XR_UNKNOWN_SUCCESS_12345 and -12345 gives XR_UNKNOWN_FAILURE_-12345.
    std::snprintf(buffer, XR_MAX_RESULT_STRING_SIZE, "XR_UNKNOWN_%s_%d", XR_SUCCEEDED(value) ? "SUCCESS" : "FAILURE",
                  static_cast<int>(value));
  }
  return XR_SUCCESS;
}

XrResult xrStructureTypeToString(XrInstance instance, XrStructureType value,
                                 char buffer[XR_MAX_STRUCTURE_NAME_SIZE]) {
  Instance* inst;
  SIMXR_TRY(lookupInstance(instance, inst));
  SIMXR_REQUIRE(buffer != nullptr, XR_ERROR_VALIDATION_FAILURE);
  if (const char* name = structureTypeName(value)) {
    std::snprintf(buffer, XR_MAX_STRUCTURE_NAME_SIZE, "%s", name);
  } else {
    // A structure type has no success or failure side, so the fallback holds just the number:
    // 12345 gives XR_UNKNOWN_STRUCTURE_TYPE_12345.
    std::snprintf(buffer, XR_MAX_STRUCTURE_NAME_SIZE, "XR_UNKNOWN_STRUCTURE_TYPE_%d", static_cast<int>(value));
  }
  return XR_SUCCESS;
}

XrResult xrGetSystem(XrInstance instance, const XrSystemGetInfo* getInfo, XrSystemId* systemId) {
  Instance* inst;
  SIMXR_TRY(lookupInstance(instance, inst));
  SIMXR_REQUIRE(typed(getInfo, XR_TYPE_SYSTEM_GET_INFO) && systemId, XR_ERROR_VALIDATION_FAILURE);
  // Handheld is a valid form factor that this runtime does not offer, so it gets its own error. It
  // must be tested before the next check, which would report it as an invalid argument.
  if (getInfo->formFactor == XR_FORM_FACTOR_HANDHELD_DISPLAY) return XR_ERROR_FORM_FACTOR_UNSUPPORTED;
  SIMXR_REQUIRE(getInfo->formFactor == XR_FORM_FACTOR_HEAD_MOUNTED_DISPLAY, XR_ERROR_VALIDATION_FAILURE);
  *systemId = kSystemId;
  return XR_SUCCESS;
}

XrResult xrGetSystemProperties(XrInstance instance, XrSystemId systemId, XrSystemProperties* properties) {
  Instance* inst;
  SIMXR_TRY(lookupInstance(instance, inst));
  SIMXR_REQUIRE(isSystem(systemId), XR_ERROR_SYSTEM_INVALID);
  SIMXR_REQUIRE(typed(properties, XR_TYPE_SYSTEM_PROPERTIES), XR_ERROR_VALIDATION_FAILURE);
  // The size limits come from the same scenario fields that xrEnumerateViewConfigurationViews
  // reports as each view's maximum, so the two queries agree. Both kinds of tracking are reported
  // whatever the scenario says.
  const HeadsetShape& h = inst->scenario.headset;
  properties->systemId = kSystemId;
  properties->vendorId = kVendorId;
  std::snprintf(properties->systemName, sizeof(properties->systemName), "%s", h.systemName.c_str());
  properties->graphicsProperties.maxSwapchainImageWidth = h.maxWidth;
  properties->graphicsProperties.maxSwapchainImageHeight = h.maxHeight;
  properties->graphicsProperties.maxLayerCount = kMaxLayerCount;
  properties->trackingProperties.orientationTracking = XR_TRUE;
  properties->trackingProperties.positionTracking = XR_TRUE;
  return XR_SUCCESS;
}

XrResult xrEnumerateEnvironmentBlendModes(XrInstance instance, XrSystemId systemId,
                                          XrViewConfigurationType viewConfigurationType, uint32_t capacity,
                                          uint32_t* countOutput, XrEnvironmentBlendMode* modes) {
  Instance* inst;
  SIMXR_TRY(lookupInstance(instance, inst));
  SIMXR_REQUIRE(isSystem(systemId), XR_ERROR_SYSTEM_INVALID);
  SIMXR_REQUIRE(viewConfigurationType == XR_VIEW_CONFIGURATION_TYPE_PRIMARY_STEREO,
                XR_ERROR_VIEW_CONFIGURATION_TYPE_UNSUPPORTED);
  // Opaque is the single mode offered, as on a headset that shows no surroundings.
  return fillArray(capacity, countOutput, modes, std::vector<XrEnvironmentBlendMode>{XR_ENVIRONMENT_BLEND_MODE_OPAQUE});
}

XrResult xrEnumerateViewConfigurations(XrInstance instance, XrSystemId systemId, uint32_t capacity,
                                       uint32_t* countOutput, XrViewConfigurationType* types) {
  Instance* inst;
  SIMXR_TRY(lookupInstance(instance, inst));
  SIMXR_REQUIRE(isSystem(systemId), XR_ERROR_SYSTEM_INVALID);
  return fillArray(capacity, countOutput, types,
                   std::vector<XrViewConfigurationType>{XR_VIEW_CONFIGURATION_TYPE_PRIMARY_STEREO});
}

XrResult xrGetViewConfigurationProperties(XrInstance instance, XrSystemId systemId,
                                          XrViewConfigurationType viewConfigurationType,
                                          XrViewConfigurationProperties* properties) {
  Instance* inst;
  SIMXR_TRY(lookupInstance(instance, inst));
  SIMXR_REQUIRE(isSystem(systemId), XR_ERROR_SYSTEM_INVALID);
  SIMXR_REQUIRE(typed(properties, XR_TYPE_VIEW_CONFIGURATION_PROPERTIES), XR_ERROR_VALIDATION_FAILURE);
  // The view configuration is checked after the output struct, so a call wrong in both ways gets
  // the validation error.
  SIMXR_REQUIRE(viewConfigurationType == XR_VIEW_CONFIGURATION_TYPE_PRIMARY_STEREO,
                XR_ERROR_VIEW_CONFIGURATION_TYPE_UNSUPPORTED);
  properties->viewConfigurationType = viewConfigurationType;
  properties->fovMutable = XR_FALSE;
  return XR_SUCCESS;
}

// The number of views can change between calls, which lets a scenario test the usual pattern of
// asking for the count and then for the data. With viewCount 2 and laterViewCount 3, the first
// call works with 2 views and each later one with 3.
XrResult xrEnumerateViewConfigurationViews(XrInstance instance, XrSystemId systemId,
                                           XrViewConfigurationType viewConfigurationType, uint32_t capacity,
                                           uint32_t* countOutput, XrViewConfigurationView* views) {
  Instance* inst;
  SIMXR_TRY(lookupInstance(instance, inst));
  SIMXR_REQUIRE(isSystem(systemId), XR_ERROR_SYSTEM_INVALID);
  SIMXR_REQUIRE(viewConfigurationType == XR_VIEW_CONFIGURATION_TYPE_PRIMARY_STEREO,
                XR_ERROR_VIEW_CONFIGURATION_TYPE_UNSUPPORTED);
  const HeadsetShape& h = inst->scenario.headset;
  const uint32_t count = inst->viewEnumerations == 0 ? h.viewCount : h.laterViewCount;
  // Counts each call that passes the checks above, including one that only asks for the count. It
  // is raised before the fill, so a call whose fill fails has still used up the first answer.
  ++inst->viewEnumerations;
  return fillStructs(capacity, countOutput, views, count, XR_TYPE_VIEW_CONFIGURATION_VIEW,
                     [&](XrViewConfigurationView& v, uint32_t i) {
                       // View 0 takes eyeWidth and each further view rightEyeWidth, so a scenario
                       // can make the eyes differ in width. Height, limits and sample counts are
                       // shared.
                       v.recommendedImageRectWidth = i == 0 ? h.eyeWidth : h.rightEyeWidth;
                       v.recommendedImageRectHeight = h.eyeHeight;
                       v.maxImageRectWidth = h.maxWidth;
                       v.maxImageRectHeight = h.maxHeight;
                       v.recommendedSwapchainSampleCount = h.recommendedSamples;
                       v.maxSwapchainSampleCount = h.maxSamples;
                     });
}

// The text is checked for form before it is interned, so a malformed string does not take up a
// place among the instance's paths. The output is written only on success.
XrResult xrStringToPath(XrInstance instance, const char* pathString, XrPath* path) {
  Instance* inst;
  SIMXR_TRY(lookupInstance(instance, inst));
  SIMXR_REQUIRE(pathString && path, XR_ERROR_VALIDATION_FAILURE);
  const std::string text = pathString;
  SIMXR_REQUIRE(pathStringValid(text), XR_ERROR_PATH_FORMAT_INVALID);
  const XrPath id = internPath(*inst, text);
  // A null path from internPath() is reported as the path limit being reached; the text itself has
  // already passed the format check.
  SIMXR_REQUIRE(id != XR_NULL_PATH, XR_ERROR_PATH_COUNT_EXCEEDED);
  *path = id;
  return XR_SUCCESS;
}

XrResult xrPathToString(XrInstance instance, XrPath path, uint32_t capacity, uint32_t* countOutput, char* buffer) {
  Instance* inst;
  SIMXR_TRY(lookupInstance(instance, inst));
  // Paths are looked up within this instance, so a value that it does not know ends in
  // XR_ERROR_PATH_INVALID.
  const std::string* text = pathString(*inst, path);
  SIMXR_REQUIRE(text != nullptr, XR_ERROR_PATH_INVALID);
  return fillString(capacity, countOutput, buffer, *text);
}

XrResult xrGetVulkanInstanceExtensionsKHR(XrInstance instance, XrSystemId systemId, uint32_t capacity,
                                          uint32_t* countOutput, char* buffer) {
  Instance* inst;
  SIMXR_TRY(vulkanSystemCheck(instance, systemId, inst));
  // The extension names are handed over as the one string the scenario holds, with no check
  // against what the Vulkan driver offers.
  return fillString(capacity, countOutput, buffer, inst->scenario.headset.vulkanInstanceExtensions);
}

XrResult xrGetVulkanDeviceExtensionsKHR(XrInstance instance, XrSystemId systemId, uint32_t capacity,
                                        uint32_t* countOutput, char* buffer) {
  Instance* inst;
  SIMXR_TRY(vulkanSystemCheck(instance, systemId, inst));
  return fillString(capacity, countOutput, buffer, inst->scenario.headset.vulkanDeviceExtensions);
}

// Picks the first physical device that Vulkan lists for the application's own VkInstance. The
// scenario has no part in the choice.
XrResult xrGetVulkanGraphicsDeviceKHR(XrInstance instance, XrSystemId systemId, VkInstance vkInstance,
                                      VkPhysicalDevice* vkPhysicalDevice) {
  Instance* inst;
  SIMXR_TRY(vulkanSystemCheck(instance, systemId, inst));
  SIMXR_REQUIRE(vkInstance != VK_NULL_HANDLE && vkPhysicalDevice, XR_ERROR_VALIDATION_FAILURE);
  uint32_t count = 0;
  // Rejecting a count of zero here is what guarantees that devices[0] exists below.
  SIMXR_REQUIRE(vkEnumeratePhysicalDevices(vkInstance, &count, nullptr) == VK_SUCCESS && count > 0,
                XR_ERROR_RUNTIME_FAILURE);
  std::vector<VkPhysicalDevice> devices(count);
  // Vulkan's error codes are negative and VK_INCOMPLETE is positive. Accepting any non-negative
  // result lets the call succeed if another device appeared between the two enumerations, as only
  // the first one is needed.
  SIMXR_REQUIRE(vkEnumeratePhysicalDevices(vkInstance, &count, devices.data()) >= VK_SUCCESS,
                XR_ERROR_RUNTIME_FAILURE);
  *vkPhysicalDevice = devices[0];
  return XR_SUCCESS;
}

XrResult xrGetVulkanGraphicsRequirementsKHR(XrInstance instance, XrSystemId systemId,
                                            XrGraphicsRequirementsVulkanKHR* requirements) {
  Instance* inst;
  SIMXR_TRY(vulkanSystemCheck(instance, systemId, inst));
  SIMXR_REQUIRE(typed(requirements, XR_TYPE_GRAPHICS_REQUIREMENTS_VULKAN_KHR), XR_ERROR_VALIDATION_FAILURE);
  requirements->minApiVersionSupported = kMinVulkanVersion;
  requirements->maxApiVersionSupported = kMaxVulkanVersion;
  // OpenXR requires this query before a Vulkan session is created, so it is remembered on the
  // instance. It is set last, so a rejected call does not count.
  inst->graphicsRequirementsQueried = true;
  return XR_SUCCESS;
}

XrResult xrConvertTimespecTimeToTimeKHR(XrInstance instance, const struct timespec* timespecTime, XrTime* time) {
  Instance* inst;
  SIMXR_TRY(lookupInstance(instance, inst));
  SIMXR_REQUIRE(timespecTime && time, XR_ERROR_VALIDATION_FAILURE);
  // Keeping tv_nsec below one second gives each time a single timespec form. Negative parts are
  // refused separately, even if their sum would be positive.
  SIMXR_REQUIRE(timespecTime->tv_sec >= 0 && timespecTime->tv_nsec >= 0 && timespecTime->tv_nsec < kNanosecondsPerSecond,
                XR_ERROR_TIME_INVALID);
  *time = static_cast<XrTime>(timespecTime->tv_sec) * kNanosecondsPerSecond + timespecTime->tv_nsec;
  // Zero seconds and zero nanoseconds pass the range check but give 0, which is not a valid
  // XrTime. For comparison, 5 s and 250000000 ns give 5250000000.
  SIMXR_REQUIRE(*time > 0, XR_ERROR_TIME_INVALID);
  return XR_SUCCESS;
}

XrResult xrConvertTimeToTimespecTimeKHR(XrInstance instance, XrTime time, struct timespec* timespecTime) {
  Instance* inst;
  SIMXR_TRY(lookupInstance(instance, inst));
  SIMXR_REQUIRE(timespecTime != nullptr, XR_ERROR_VALIDATION_FAILURE);
  // Besides refusing invalid times, this keeps the remainder below from being negative, since %
  // takes the sign of the dividend. 5250000000 splits into 5 s and 250000000 ns, the reverse of
  // the conversion above.
  SIMXR_REQUIRE(time > 0, XR_ERROR_TIME_INVALID);
  timespecTime->tv_sec = static_cast<time_t>(time / kNanosecondsPerSecond);
  timespecTime->tv_nsec = static_cast<long>(time % kNanosecondsPerSecond);
  return XR_SUCCESS;
}

}  // namespace simxr::api
