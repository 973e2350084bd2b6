// Instance and system calls an app gets wrong, through the Debian loader.
#include "error_rules.h"

#include <gmock/gmock.h>

#include <cstring>
#include <string>
#include <vector>

namespace simxr_test {
namespace {

using ::testing::HasSubstr;

// Only the major and minor numbers decide. The patch number is ignored, even one above the
// versions an app would name, while 1.1 and 2.0 are refused.
TEST(InstanceCreation, AcceptsEveryPatchOfOneZeroAndRefusesOtherVersions) {
  useScenario("");
  struct Case {
    XrVersion version;
    XrResult expected;
  };
  const Case cases[] = {{XR_MAKE_VERSION(1, 0, 0), XR_SUCCESS},
                        {XR_MAKE_VERSION(1, 0, 20), XR_SUCCESS},
                        {XR_MAKE_VERSION(1, 0, 25), XR_SUCCESS},
                        {XR_MAKE_VERSION(1, 0, 40), XR_SUCCESS},
                        {XR_MAKE_VERSION(1, 1, 0), XR_ERROR_API_VERSION_UNSUPPORTED},
                        {XR_MAKE_VERSION(2, 0, 0), XR_ERROR_API_VERSION_UNSUPPORTED}};
  for (const Case& c : cases) {
    // Each case has its own harness, so an instance from one case is gone before the next is
    // created.
    Harness h;
    EXPECT_EQ(h.createInstance(c.version), c.expected) << XR_VERSION_MAJOR(c.version) << "."
                                                       << XR_VERSION_MINOR(c.version) << "."
                                                       << XR_VERSION_PATCH(c.version);
  }
}

// The broken line is the third: comment lines count, so the number in the message matches what an
// editor shows. The message must also say that the button is what was not understood.
TEST(InstanceCreation, BadScenarioLineFailsCreationAndNamesTheLine) {
  useScenario("eye 128 128\n# fine so far\nat 12 press right c\n");
  ::testing::internal::CaptureStderr();
  Harness h;
  const XrResult r = h.createInstance();
  // The captured text is taken before any check, so that stderr works again when a failure is
  // reported.
  const std::string err = ::testing::internal::GetCapturedStderr();
  // Any error code will do here; the details are expected in the message on stderr.
  EXPECT_TRUE(XR_FAILED(r));
  EXPECT_THAT(err, HasSubstr(":3:"));
  EXPECT_THAT(err, HasSubstr("button"));
}

// The create info is filled by hand, because this test needs an extension list of its own. Name
// and version are acceptable, which leaves the unknown extension as the only ground for refusal.
TEST(InstanceCreation, UnknownExtensionIsRefused) {
  useScenario("");
  auto info = xrStruct<XrInstanceCreateInfo>(XR_TYPE_INSTANCE_CREATE_INFO);
  std::strcpy(info.applicationInfo.applicationName, "simxr-test");
  info.applicationInfo.apiVersion = XR_MAKE_VERSION(1, 0, 25);
  const char* names[] = {"XR_KHR_no_such_extension"};
  info.enabledExtensionCount = 1;
  info.enabledExtensionNames = names;
  XrInstance instance = XR_NULL_HANDLE;
  EXPECT_EQ(xrCreateInstance(&info, &instance), XR_ERROR_EXTENSION_NOT_PRESENT);
}

TEST(InstanceCreation, VulkanFunctionsNeedTheExtensionEnabled) {
  useScenario("");
  Harness h;
  // The second argument leaves the Vulkan extension out. The instance is still created, but the
  // extension's functions cannot be looked up.
  ASSERT_EQ(h.createInstance(XR_MAKE_VERSION(1, 0, 25), false), XR_SUCCESS);
  PFN_xrVoidFunction f = nullptr;
  EXPECT_EQ(xrGetInstanceProcAddr(h.instance, "xrGetVulkanGraphicsRequirementsKHR", &f),
            XR_ERROR_FUNCTION_UNSUPPORTED);
  // A failed lookup must leave null, so that an app which tests only the pointer does not call it.
  EXPECT_EQ(f, nullptr);
}

// Each struct carries a type that belongs to another struct, while its other contents are
// acceptable, so the type alone causes the refusal.
TEST_F(InstanceRules, WrongStructureTypesFailValidation) {
  auto get = xrStruct<XrSystemGetInfo>(XR_TYPE_SYSTEM_PROPERTIES);
  get.formFactor = XR_FORM_FACTOR_HEAD_MOUNTED_DISPLAY;
  XrSystemId id = XR_NULL_SYSTEM_ID;
  EXPECT_EQ(xrGetSystem(h.instance, &get, &id), XR_ERROR_VALIDATION_FAILURE);
  auto props = xrStruct<XrSystemProperties>(XR_TYPE_SYSTEM_GET_INFO);
  EXPECT_EQ(xrGetSystemProperties(h.instance, h.system, &props), XR_ERROR_VALIDATION_FAILURE);
  // xrPollEvent writes the type of the event it delivers into the buffer. An app that polls again
  // without resetting the type passes in a buffer like this one.
  auto event = xrStruct<XrEventDataBuffer>(XR_TYPE_EVENT_DATA_EVENTS_LOST);
  EXPECT_EQ(xrPollEvent(h.instance, &event), XR_ERROR_VALIDATION_FAILURE);
  uint32_t count = 0;
  // The array is large enough for both views, so the error comes from the type of its elements and
  // not from the capacity.
  XrViewConfigurationView views[2] = {xrStruct<XrViewConfigurationView>(XR_TYPE_VIEW),
                                      xrStruct<XrViewConfigurationView>(XR_TYPE_VIEW)};
  EXPECT_EQ(xrEnumerateViewConfigurationViews(h.instance, h.system, XR_VIEW_CONFIGURATION_TYPE_PRIMARY_STEREO, 2,
                                              &count, views),
            XR_ERROR_VALIDATION_FAILURE);
}

// The three questions are well formed but ask for something this system does not offer: a handheld
// display, a system id that was not handed out, and a single view.
TEST_F(InstanceRules, SystemQueriesRefuseWhatTheHeadsetIsNot) {
  auto get = xrStruct<XrSystemGetInfo>(XR_TYPE_SYSTEM_GET_INFO);
  get.formFactor = XR_FORM_FACTOR_HANDHELD_DISPLAY;
  XrSystemId id = XR_NULL_SYSTEM_ID;
  EXPECT_EQ(xrGetSystem(h.instance, &get, &id), XR_ERROR_FORM_FACTOR_UNSUPPORTED);
  auto props = xrStruct<XrSystemProperties>(XR_TYPE_SYSTEM_PROPERTIES);
  EXPECT_EQ(xrGetSystemProperties(h.instance, h.system + 7, &props), XR_ERROR_SYSTEM_INVALID);
  uint32_t count = 0;
  EXPECT_EQ(xrEnumerateViewConfigurationViews(h.instance, h.system, XR_VIEW_CONFIGURATION_TYPE_PRIMARY_MONO, 0,
                                              &count, nullptr),
            XR_ERROR_VIEW_CONFIGURATION_TYPE_UNSUPPORTED);
}

TEST_F(InstanceRules, TwoCallIdiomReportsSizeAndRefusesShortBuffers) {
  // A capacity of 0 with a null array asks for the count only and succeeds.
  uint32_t count = 0;
  ASSERT_EQ(xrEnumerateViewConfigurationViews(h.instance, h.system, XR_VIEW_CONFIGURATION_TYPE_PRIMARY_STEREO, 0,
                                              &count, nullptr),
            XR_SUCCESS);
  EXPECT_EQ(count, 2u);
  XrViewConfigurationView views[2] = {xrStruct<XrViewConfigurationView>(XR_TYPE_VIEW_CONFIGURATION_VIEW),
                                      xrStruct<XrViewConfigurationView>(XR_TYPE_VIEW_CONFIGURATION_VIEW)};
  // The count is reset so that the 2 expected after the failed call must have been written by that
  // call. An app can then enlarge its buffer without asking again.
  count = 0;
  EXPECT_EQ(xrEnumerateViewConfigurationViews(h.instance, h.system, XR_VIEW_CONFIGURATION_TYPE_PRIMARY_STEREO, 1,
                                              &count, views),
            XR_ERROR_SIZE_INSUFFICIENT);
  EXPECT_EQ(count, 2u);
  ASSERT_EQ(xrEnumerateViewConfigurationViews(h.instance, h.system, XR_VIEW_CONFIGURATION_TYPE_PRIMARY_STEREO, 2,
                                              &count, views),
            XR_SUCCESS);
  // The two eyes have different sizes, so a runtime that copied the first view into the second
  // would be caught.
  EXPECT_EQ(views[0].recommendedImageRectWidth, 96u);
  EXPECT_EQ(views[1].recommendedImageRectWidth, 64u);
  EXPECT_EQ(views[1].recommendedImageRectHeight, 80u);

  const XrPath p = h.path("/user/hand/left");
  // The path has 15 characters and needs 16 bytes with its terminating zero. Eight are too few,
  // and the reported count includes the zero.
  char text[8];
  EXPECT_EQ(xrPathToString(h.instance, p, sizeof(text), &count, text), XR_ERROR_SIZE_INSUFFICIENT);
  EXPECT_EQ(count, std::strlen("/user/hand/left") + 1);
  char full[32];
  ASSERT_EQ(xrPathToString(h.instance, p, sizeof(full), &count, full), XR_SUCCESS);
  EXPECT_STREQ(full, "/user/hand/left");
  EXPECT_EQ(xrPathToString(h.instance, p + 1000, sizeof(full), &count, full), XR_ERROR_PATH_INVALID);
}

TEST_F(InstanceRules, PathStringsMustBeWellFormed) {
  // Each string breaks one rule: no leading slash, an upper-case letter, a trailing slash, an
  // empty component, a component made of dots only, a space, and a slash with no component.
  const char* bad[] = {"user/hand", "/User/hand", "/user/hand/", "/user//hand", "/user/./hand", "/user/h and", "/"};
  for (const char* text : bad) {
    XrPath p = XR_NULL_PATH;
    EXPECT_EQ(xrStringToPath(h.instance, text, &p), XR_ERROR_PATH_FORMAT_INVALID) << text;
  }
  // The same string must give the same path each time, since apps and these tests compare paths as
  // plain numbers.
  EXPECT_EQ(h.path("/user/hand/right"), h.path("/user/hand/right"));
  EXPECT_NE(h.path("/user/hand/right"), h.path("/user/hand/left"));
}

// Session creation fails in two stages. Without a graphics binding it reports an invalid device,
// and with one it reports that the graphics requirements were not queried first.
TEST_F(InstanceRules, SessionNeedsGraphicsRequirementsAndBinding) {
  auto info = xrStruct<XrSessionCreateInfo>(XR_TYPE_SESSION_CREATE_INFO);
  info.systemId = h.system;
  XrSession s = XR_NULL_HANDLE;
  EXPECT_EQ(xrCreateSession(h.instance, &info, &s), XR_ERROR_GRAPHICS_DEVICE_INVALID);
  auto binding = xrStruct<XrGraphicsBindingVulkanKHR>(XR_TYPE_GRAPHICS_BINDING_VULKAN_KHR);
  // These handles are non-null but belong to no real Vulkan object, so the call must be refused
  // before any of them is used.
  binding.instance = reinterpret_cast<VkInstance>(1);
  binding.physicalDevice = reinterpret_cast<VkPhysicalDevice>(1);
  binding.device = reinterpret_cast<VkDevice>(1);
  info.next = &binding;
  EXPECT_EQ(xrCreateSession(h.instance, &info, &s), XR_ERROR_GRAPHICS_REQUIREMENTS_CALL_MISSING);
}

}  // namespace
}  // namespace simxr_test
