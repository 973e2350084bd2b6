// Odd headsets and hostile runtimes as the scenario scripts them: failing
// instance creation, names that fill their arrays, odd view counts, and
// Vulkan extension lists past 1,024 characters.
#include "error_rules.h"

#include <gmock/gmock.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace simxr_test {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

// Puts a scenario in place, creates an instance through the OpenXR loader and compares what an app
// would see with what was scripted. useScenario() has to come before the instance is created,
// since the script also governs creation. Tests of creation itself use this helper, which clears
// the handle first so that a non-null value afterwards must have been written by the call; the
// others use Harness, which also supplies the system and the Vulkan objects. Calls that fill
// arrays follow OpenXR's two steps: ask for the count with capacity 0, then pass a buffer.
XrResult createPlainInstance(XrInstance& instance) {
  auto info = xrStruct<XrInstanceCreateInfo>(XR_TYPE_INSTANCE_CREATE_INFO);
  std::strcpy(info.applicationInfo.applicationName, "simxr-test");
  info.applicationInfo.apiVersion = XR_MAKE_VERSION(1, 0, 25);
  const char* names[] = {XR_KHR_VULKAN_ENABLE_EXTENSION_NAME};
  info.enabledExtensionCount = 1;
  info.enabledExtensionNames = names;
  instance = XR_NULL_HANDLE;
  return xrCreateInstance(&info, &instance);
}

TEST(InstanceCreation, ScriptedFailuresComeThroughTheLoaderUnchanged) {
  // Names and numbers, listed codes and codes no name stands for.
  struct Case {
    const char* result;
    XrResult expected;
  };
  const Case cases[] = {
      {"XR_ERROR_VALIDATION_FAILURE", XR_ERROR_VALIDATION_FAILURE},
      {"XR_ERROR_RUNTIME_FAILURE", XR_ERROR_RUNTIME_FAILURE},
      {"XR_ERROR_OUT_OF_MEMORY", XR_ERROR_OUT_OF_MEMORY},
      {"XR_ERROR_API_VERSION_UNSUPPORTED", XR_ERROR_API_VERSION_UNSUPPORTED},
      {"XR_ERROR_INITIALIZATION_FAILED", XR_ERROR_INITIALIZATION_FAILED},
      {"-9", XR_ERROR_EXTENSION_NOT_PRESENT},
      {"-10", XR_ERROR_LIMIT_REACHED},
      {"XR_ERROR_API_LAYER_NOT_PRESENT", XR_ERROR_API_LAYER_NOT_PRESENT},
      {"XR_ERROR_NAME_INVALID", XR_ERROR_NAME_INVALID},
      {"XR_ERROR_RUNTIME_UNAVAILABLE", XR_ERROR_RUNTIME_UNAVAILABLE},
      {"-8", XR_ERROR_FEATURE_UNSUPPORTED},
      {"-5", static_cast<XrResult>(-5)},
      {"-123456", static_cast<XrResult>(-123456)},
  };
  for (const Case& c : cases) {
    useScenario(std::string("fault xrCreateInstance ") + c.result + " always\n");
    XrInstance instance;
    EXPECT_EQ(createPlainInstance(instance), c.expected) << c.result;
    EXPECT_EQ(instance, XR_NULL_HANDLE) << c.result;
  }
  // Nothing was left behind: the next creation works.
  useScenario("");
  XrInstance instance;
  ASSERT_EQ(createPlainInstance(instance), XR_SUCCESS);
  EXPECT_EQ(xrDestroyInstance(instance), XR_SUCCESS);
}

TEST(InstanceCreation, AScriptedSuccessCodeStillMakesTheInstanceAndTheLoaderReportsSuccess) {
  useScenario("fault xrCreateInstance XR_SESSION_LOSS_PENDING always\n");
  XrInstance instance;
  ASSERT_EQ(createPlainInstance(instance), XR_SUCCESS);
  ASSERT_NE(instance, XR_NULL_HANDLE);
  auto props = xrStruct<XrInstanceProperties>(XR_TYPE_INSTANCE_PROPERTIES);
  // A query through the handle shows that it belongs to a live instance, not just that it is
  // non-null.
  EXPECT_EQ(xrGetInstanceProperties(instance, &props), XR_SUCCESS);
  EXPECT_EQ(xrDestroyInstance(instance), XR_SUCCESS);
}

TEST(InstanceCreation, AFailingExtensionListHidesTheRuntimesExtensions) {
  // The loader lists only its own extensions then, and refuses ours.
  useScenario("fault xrEnumerateInstanceExtensionProperties XR_ERROR_RUNTIME_FAILURE always\n");
  uint32_t count = 0;
  ASSERT_EQ(xrEnumerateInstanceExtensionProperties(nullptr, 0, &count, nullptr), XR_SUCCESS);
  std::vector<XrExtensionProperties> props(count, xrStruct<XrExtensionProperties>(XR_TYPE_EXTENSION_PROPERTIES));
  ASSERT_EQ(xrEnumerateInstanceExtensionProperties(nullptr, count, &count, props.data()), XR_SUCCESS);
  for (const XrExtensionProperties& p : props) EXPECT_STRNE(p.extensionName, XR_KHR_VULKAN_ENABLE_EXTENSION_NAME);
  XrInstance instance;
  EXPECT_EQ(createPlainInstance(instance), XR_ERROR_EXTENSION_NOT_PRESENT);
  useScenario("");
  ASSERT_EQ(xrEnumerateInstanceExtensionProperties(nullptr, 0, &count, nullptr), XR_SUCCESS);
  props.assign(count, xrStruct<XrExtensionProperties>(XR_TYPE_EXTENSION_PROPERTIES));
  ASSERT_EQ(xrEnumerateInstanceExtensionProperties(nullptr, count, &count, props.data()), XR_SUCCESS);
  // Copying into strings makes std::find compare text; the raw names are character arrays.
  std::vector<std::string> names;
  for (const XrExtensionProperties& p : props) names.push_back(p.extensionName);
  EXPECT_NE(std::find(names.begin(), names.end(), XR_KHR_VULKAN_ENABLE_EXTENSION_NAME), names.end());
  EXPECT_NE(std::find(names.begin(), names.end(), XR_KHR_CONVERT_TIMESPEC_TIME_EXTENSION_NAME), names.end());
}

struct Names {
  std::string runtime;
  std::string system;
};

// The names are copied into strings before h goes out of scope, so the result does not depend on
// the instance.
Names namesUnder(const std::string& scenario) {
  useScenario(scenario);
  Harness h;
  EXPECT_EQ(h.createInstance(), XR_SUCCESS);
  auto instance = xrStruct<XrInstanceProperties>(XR_TYPE_INSTANCE_PROPERTIES);
  EXPECT_EQ(xrGetInstanceProperties(h.instance, &instance), XR_SUCCESS);
  auto system = xrStruct<XrSystemProperties>(XR_TYPE_SYSTEM_PROPERTIES);
  EXPECT_EQ(xrGetSystemProperties(h.instance, h.system, &system), XR_SUCCESS);
  return {instance.runtimeName, system.systemName};
}

TEST(HostileHeadset, NamesCanFillTheirArrays) {
  const Names names = namesUnder("runtime_name long\nsystem_name long\n");
  // The array's last place is for the terminator, which leaves 127 characters. The prefix "simxr "
  // takes 6 of them and the other 121 are digits that repeat from 0 to 9. Counted from zero the
  // last digit is number 120, and 120 modulo 10 is 0.
  EXPECT_EQ(names.runtime.size(), XR_MAX_RUNTIME_NAME_SIZE - 1);
  EXPECT_EQ(names.runtime.substr(0, 17), "simxr 01234567890");
  EXPECT_EQ(names.runtime.back(), '0');  // character 127: the 121st digit
  // The longer prefix has 24 characters, which leaves 255 - 24 = 231 digits; the last has index
  // 230, so it is a 0 again.
  EXPECT_EQ(names.system.size(), XR_MAX_SYSTEM_NAME_SIZE - 1);
  EXPECT_EQ(names.system.substr(0, 27), "simxr simulated headset 012");
  EXPECT_EQ(names.system.back(), '0');  // character 255: the 231st digit
}

TEST(HostileHeadset, NamesCanBeAnyText) {
  const Names names = namesUnder("runtime_name Acme  VR   Runtime\nsystem_name Headset 9000\n");
  // Runs of spaces in the scenario line come out as single spaces.
  EXPECT_EQ(names.runtime, "Acme VR Runtime");
  EXPECT_EQ(names.system, "Headset 9000");
}

TEST(HostileHeadset, ViewCountsOfTheFirstAndOfLaterCalls) {
  struct Case {
    const char* scenario;
    uint32_t first;   // count the first call (capacity 0) reports
    uint32_t second;  // count the second call, with room for `first`, reports
    XrResult secondResult;
  };
  // One number holds for both calls; two numbers give the first call's count and the later one.
  // With "views 2 3" the app makes room for 2 and is told 3; with "views 3 1" it has room for 3
  // and gets 1.
  const Case cases[] = {
      {"", 2, 2, XR_SUCCESS},
      {"views 1\n", 1, 1, XR_SUCCESS},
      {"views 3\n", 3, 3, XR_SUCCESS},
      {"views 0\n", 0, 0, XR_SUCCESS},
      {"views 2 3\n", 2, 3, XR_ERROR_SIZE_INSUFFICIENT},
      {"views 3 1\n", 3, 1, XR_SUCCESS},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.scenario);
    useScenario(std::string("eye 64 48\nright_eye_width 40\n") + c.scenario);
    Harness h;
    ASSERT_EQ(h.createInstance(), XR_SUCCESS);
    uint32_t count = 99;
    ASSERT_EQ(xrEnumerateViewConfigurationViews(h.instance, h.system, XR_VIEW_CONFIGURATION_TYPE_PRIMARY_STEREO, 0,
                                                &count, nullptr),
              XR_SUCCESS);
    EXPECT_EQ(count, c.first);
    std::vector<XrViewConfigurationView> views(c.first,
                                               xrStruct<XrViewConfigurationView>(XR_TYPE_VIEW_CONFIGURATION_VIEW));
    // For "views 0" the capacity is 0 again, so this is a second size query and the loop below
    // does nothing.
    EXPECT_EQ(xrEnumerateViewConfigurationViews(h.instance, h.system, XR_VIEW_CONFIGURATION_TYPE_PRIMARY_STEREO,
                                                c.first, &count, views.data()),
              c.secondResult);
    EXPECT_EQ(count, c.second);
    // After XR_ERROR_SIZE_INSUFFICIENT there are no views to compare, though count still tells the
    // size needed.
    if (c.secondResult == XR_SUCCESS) {
      for (uint32_t i = 0; i < c.second; ++i) {
        // Views after the first take the right eye's width, so the third view of "views 3" is 40
        // wide too.
        EXPECT_EQ(views[i].recommendedImageRectWidth, i == 0 ? 64u : 40u) << i;
        EXPECT_EQ(views[i].recommendedImageRectHeight, 48u) << i;
      }
    }
  }
}

std::string extensionText(Harness& h, const char* function, uint32_t capacity, XrResult& result, uint32_t& count) {
  // The device function has the same parameters and result type, so one pointer type serves both
  // names.
  auto get = h.proc<PFN_xrGetVulkanInstanceExtensionsKHR>(function);
  std::string text(capacity, '\0');
  result = get(h.instance, h.system, capacity, &count, capacity ? text.data() : nullptr);
  // c_str() cuts the text at its first null, so 1023 characters in a buffer of 1024 give a size of
  // 1023; capacity 0 gives an empty string.
  return text.c_str();
}

TEST(HostileHeadset, PaddedVulkanListsAreExactlyAsLongAndHoldOnlyRealNames) {
  struct Case {
    const char* which;
    const char* function;
    uint32_t length;
  };
  // The lengths sit on both sides of a 1,024-character buffer: 1023 plus the terminator fits
  // exactly, while 1024 needs 1025 and does not fit.
  const Case cases[] = {{"instance", "xrGetVulkanInstanceExtensionsKHR", 1023},
                        {"instance", "xrGetVulkanInstanceExtensionsKHR", 1024},
                        {"instance", "xrGetVulkanInstanceExtensionsKHR", 1025},
                        {"device", "xrGetVulkanDeviceExtensionsKHR", 1023},
                        {"device", "xrGetVulkanDeviceExtensionsKHR", 1024},
                        {"device", "xrGetVulkanDeviceExtensionsKHR", 2000}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.which) + " " + std::to_string(c.length));
    useScenario(std::string("vulkan_extensions_pad ") + c.which + " " + std::to_string(c.length) + "\n");
    Harness h;
    ASSERT_EQ(h.createInstance(), XR_SUCCESS);
    XrResult r;
    uint32_t count = 0;
    extensionText(h, c.function, 0, r, count);
    ASSERT_EQ(r, XR_SUCCESS);
    EXPECT_EQ(count, c.length + 1) << "the count includes the terminator";
    // An app whose buffer holds 1,024 characters gets them only when they fit.
    extensionText(h, c.function, 1024, r, count);
    EXPECT_EQ(r, c.length + 1 <= 1024 ? XR_SUCCESS : XR_ERROR_SIZE_INSUFFICIENT);
    const std::string text = extensionText(h, c.function, c.length + 1, r, count);
    ASSERT_EQ(r, XR_SUCCESS);
    EXPECT_EQ(text.size(), c.length);
    // Single spaces between names and none at the ends mean that splitting at spaces yields no
    // empty name.
    EXPECT_THAT(text, Not(HasSubstr("  ")));
    EXPECT_NE(text.front(), ' ');
    EXPECT_NE(text.back(), ' ');
  }
}

TEST(HostileHeadset, AnAppThatPassesEveryPaddedNameToVulkanStillGetsItsSession) {
  // The harness hands Vulkan every word of both lists, repeats included.
  useScenario("vulkan_extensions_pad instance 1500\nvulkan_extensions_pad device 3000\n");
  Harness h;
  ASSERT_EQ(h.createInstance(), XR_SUCCESS);
  // Vulkan refuses to create an instance or device with an extension name it does not support, so
  // success here means the padded names were accepted.
  EXPECT_EQ(h.createSession(), XR_SUCCESS);
  EXPECT_NE(h.vk.instance, VK_NULL_HANDLE);
  EXPECT_NE(h.vk.device, VK_NULL_HANDLE);
}

TEST(HostileHeadset, RuntimeClockConvertsBothWaysWithItsExtension) {
  useScenario("");
  {
    // This block ends before h creates its instance, so the two harnesses do not exist at the same
    // time.
    Harness plain;
    ASSERT_EQ(plain.createInstance(), XR_SUCCESS);
    PFN_xrVoidFunction f = nullptr;
    EXPECT_EQ(xrGetInstanceProcAddr(plain.instance, "xrConvertTimespecTimeToTimeKHR", &f),
              XR_ERROR_FUNCTION_UNSUPPORTED);
  }
  Harness h;
  ASSERT_EQ(h.createInstance(XR_MAKE_VERSION(1, 0, 25), true, true), XR_SUCCESS);
  auto toTimespec = h.proc<PFN_xrConvertTimeToTimespecTimeKHR>("xrConvertTimeToTimespecTimeKHR");
  ASSERT_NE(toTimespec, nullptr);
  timespec before{};
  clock_gettime(CLOCK_MONOTONIC, &before);
  const XrTime now = h.runtimeNow();
  // The clock was read before runtimeNow(), so on the same monotonic clock the runtime's time
  // cannot be earlier. The cast makes the product 64 bits wide: 2 s and 5 ns give 2000000005.
  EXPECT_GE(now, static_cast<XrTime>(before.tv_sec) * 1000000000 + before.tv_nsec);
  timespec back{};
  ASSERT_EQ(toTimespec(h.instance, now, &back), XR_SUCCESS);
  EXPECT_EQ(static_cast<XrTime>(back.tv_sec) * 1000000000 + back.tv_nsec, now);
  // Valid OpenXR times are positive, so 0 is refused.
  EXPECT_EQ(toTimespec(h.instance, 0, &back), XR_ERROR_TIME_INVALID);
}

}  // namespace
}  // namespace simxr_test
