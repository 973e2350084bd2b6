// The runtime's answers to an app that gets the OpenXR rules wrong, driven
// through the Debian loader.
#include "xr_session_harness.h"

#include <gtest/gtest.h>
#include <openxr/openxr_reflection.h>

#include <cstring>
#include <string>
#include <vector>

namespace simxr_test {
namespace {

// Makes calls that break an OpenXR rule and checks the exact result code, then often makes the
// correct call to show that the refusal did no harm. Two fixtures build on each other: one has an
// instance and system, the other adds a session that is not yet begun. Tests that render drain the
// state events, begin the session and then wait for, begin and end frames. The scenario fixes the
// numbers the tests expect: a left eye of 96 by 80, a right eye 64 wide and three swapchain
// images.
constexpr const char* kStereoScenario = "eye 96 80\nright_eye_width 64\nimages 3\n";

class InstanceRules : public ::testing::Test {
 protected:
  void SetUp() override {
    useScenario(kStereoScenario);
    ASSERT_EQ(h.createInstance(), XR_SUCCESS);
  }
  Harness h;
};

// Leaves the session created but not begun, with its state events still queued, so that a test can
// check the calls that come too early.
class SessionRules : public InstanceRules {
 protected:
  void SetUp() override {
    InstanceRules::SetUp();
    // Set before the session is created. It stays set for the rest of the process; the display
    // time test below relies on it.
    setenv("SIMXR_UNPACED", "1", 1);
    ASSERT_EQ(h.createSession(), XR_SUCCESS);
  }
  // Needs h.drainStates() first: the runtime refuses to begin until the app has polled the READY
  // event.
  void begin() {
    auto info = xrStruct<XrSessionBeginInfo>(XR_TYPE_SESSION_BEGIN_INFO);
    info.primaryViewConfigurationType = XR_VIEW_CONFIGURATION_TYPE_PRIMARY_STEREO;
    ASSERT_EQ(xrBeginSession(h.session, &info), XR_SUCCESS);
  }
  // Two array layers, one for each eye, of 64 by 64. The layer checks in EndFrameChecksLayers are
  // built on these sizes.
  XrSwapchain makeSwapchain(int64_t format = VK_FORMAT_R8G8B8A8_SRGB) {
    auto info = xrStruct<XrSwapchainCreateInfo>(XR_TYPE_SWAPCHAIN_CREATE_INFO);
    info.usageFlags = XR_SWAPCHAIN_USAGE_COLOR_ATTACHMENT_BIT;
    info.format = format;
    info.sampleCount = 1;
    info.width = 64;
    info.height = 64;
    info.faceCount = 1;
    info.arraySize = 2;
    info.mipCount = 1;
    XrSwapchain sc = XR_NULL_HANDLE;
    EXPECT_EQ(xrCreateSwapchain(h.session, &info, &sc), XR_SUCCESS);
    return sc;
  }
};

TEST(InstanceCreation, AcceptsEveryPatchOfOneZeroAndRefusesOtherVersions) {
  useScenario("");
  struct Case {
    XrVersion version;
    XrResult expected;
  };
  // Only major and minor decide: 1.0.40 is accepted although its patch is higher than the others,
  // while 1.1.0 is refused.
  const Case cases[] = {{XR_MAKE_VERSION(1, 0, 0), XR_SUCCESS},
                        {XR_MAKE_VERSION(1, 0, 20), XR_SUCCESS},
                        {XR_MAKE_VERSION(1, 0, 25), XR_SUCCESS},
                        {XR_MAKE_VERSION(1, 0, 40), XR_SUCCESS},
                        {XR_MAKE_VERSION(1, 1, 0), XR_ERROR_API_VERSION_UNSUPPORTED},
                        {XR_MAKE_VERSION(2, 0, 0), XR_ERROR_API_VERSION_UNSUPPORTED}};
  for (const Case& c : cases) {
    // A new harness for each case, so no handle carries over from the case before.
    Harness h;
    EXPECT_EQ(h.createInstance(c.version), c.expected) << XR_VERSION_MAJOR(c.version) << "."
                                                       << XR_VERSION_MINOR(c.version) << "."
                                                       << XR_VERSION_PATCH(c.version);
  }
}

TEST(InstanceCreation, BadScenarioLineFailsCreationAndNamesTheLine) {
  useScenario("eye 128 128\n# fine so far\nat 12 press right c\n");
  ::testing::internal::CaptureStderr();
  Harness h;
  const XrResult r = h.createInstance();
  // Taken before the checks, so that stderr is restored and the text can be printed with a
  // failure.
  const std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_TRUE(XR_FAILED(r));
  EXPECT_NE(err.find(":3:"), std::string::npos) << err;
  EXPECT_NE(err.find("button"), std::string::npos) << err;
}

TEST(InstanceCreation, UnknownExtensionIsRefused) {
  useScenario("");
  auto info = xrStruct<XrInstanceCreateInfo>(XR_TYPE_INSTANCE_CREATE_INFO);
  std::strcpy(info.applicationInfo.applicationName, "simxr-test");
  info.applicationInfo.apiVersion = XR_MAKE_VERSION(1, 0, 25);
  // The name is well formed but belongs to no extension, so the refusal is about support and not
  // about syntax.
  const char* names[] = {"XR_KHR_no_such_extension"};
  info.enabledExtensionCount = 1;
  info.enabledExtensionNames = names;
  XrInstance instance = XR_NULL_HANDLE;
  EXPECT_EQ(xrCreateInstance(&info, &instance), XR_ERROR_EXTENSION_NOT_PRESENT);
}

TEST(InstanceCreation, VulkanFunctionsNeedTheExtensionEnabled) {
  useScenario("");
  Harness h;
  // The false leaves the Vulkan extension out of the instance; the instance itself must still be
  // created.
  ASSERT_EQ(h.createInstance(XR_MAKE_VERSION(1, 0, 25), false), XR_SUCCESS);
  PFN_xrVoidFunction f = nullptr;
  EXPECT_EQ(xrGetInstanceProcAddr(h.instance, "xrGetVulkanGraphicsRequirementsKHR", &f),
            XR_ERROR_FUNCTION_UNSUPPORTED);
  // f was null before the call, so this shows that no function pointer was handed out along with
  // the error.
  EXPECT_EQ(f, nullptr);
}

// Each structure carries a real type value that belongs to a different structure, while the
// handles are good, so the type is the only thing to object to.
TEST_F(InstanceRules, WrongStructureTypesFailValidation) {
  auto get = xrStruct<XrSystemGetInfo>(XR_TYPE_SYSTEM_PROPERTIES);
  get.formFactor = XR_FORM_FACTOR_HEAD_MOUNTED_DISPLAY;
  XrSystemId id = XR_NULL_SYSTEM_ID;
  EXPECT_EQ(xrGetSystem(h.instance, &get, &id), XR_ERROR_VALIDATION_FAILURE);
  auto props = xrStruct<XrSystemProperties>(XR_TYPE_SYSTEM_GET_INFO);
  EXPECT_EQ(xrGetSystemProperties(h.instance, h.system, &props), XR_ERROR_VALIDATION_FAILURE);
  // The type of one particular event instead of the general buffer. An app that polls again
  // without resetting the type after an event makes the same mistake.
  auto event = xrStruct<XrEventDataBuffer>(XR_TYPE_EVENT_DATA_EVENTS_LOST);
  EXPECT_EQ(xrPollEvent(h.instance, &event), XR_ERROR_VALIDATION_FAILURE);
  uint32_t count = 0;
  // The elements of an output array are checked too: the app has to set their type before the
  // runtime fills them in.
  XrViewConfigurationView views[2] = {xrStruct<XrViewConfigurationView>(XR_TYPE_VIEW),
                                      xrStruct<XrViewConfigurationView>(XR_TYPE_VIEW)};
  EXPECT_EQ(xrEnumerateViewConfigurationViews(h.instance, h.system, XR_VIEW_CONFIGURATION_TYPE_PRIMARY_STEREO, 2,
                                              &count, views),
            XR_ERROR_VALIDATION_FAILURE);
}

TEST_F(InstanceRules, SystemQueriesRefuseWhatTheHeadsetIsNot) {
  auto get = xrStruct<XrSystemGetInfo>(XR_TYPE_SYSTEM_GET_INFO);
  get.formFactor = XR_FORM_FACTOR_HANDHELD_DISPLAY;
  XrSystemId id = XR_NULL_SYSTEM_ID;
  EXPECT_EQ(xrGetSystem(h.instance, &get, &id), XR_ERROR_FORM_FACTOR_UNSUPPORTED);
  auto props = xrStruct<XrSystemProperties>(XR_TYPE_SYSTEM_PROPERTIES);
  // An id other than the one the runtime gave out for this instance.
  EXPECT_EQ(xrGetSystemProperties(h.instance, h.system + 7, &props), XR_ERROR_SYSTEM_INVALID);
  uint32_t count = 0;
  // Capacity 0 only asks for the size, yet the view configuration is still checked.
  EXPECT_EQ(xrEnumerateViewConfigurationViews(h.instance, h.system, XR_VIEW_CONFIGURATION_TYPE_PRIMARY_MONO, 0,
                                              &count, nullptr),
            XR_ERROR_VIEW_CONFIGURATION_TYPE_UNSUPPORTED);
}

TEST_F(InstanceRules, TwoCallIdiomReportsSizeAndRefusesShortBuffers) {
  uint32_t count = 0;
  ASSERT_EQ(xrEnumerateViewConfigurationViews(h.instance, h.system, XR_VIEW_CONFIGURATION_TYPE_PRIMARY_STEREO, 0,
                                              &count, nullptr),
            XR_SUCCESS);
  EXPECT_EQ(count, 2u);
  XrViewConfigurationView views[2] = {xrStruct<XrViewConfigurationView>(XR_TYPE_VIEW_CONFIGURATION_VIEW),
                                      xrStruct<XrViewConfigurationView>(XR_TYPE_VIEW_CONFIGURATION_VIEW)};
  // Reset so that the 2 checked after the failed call must have been written by that call: a short
  // buffer still reports the size needed.
  count = 0;
  EXPECT_EQ(xrEnumerateViewConfigurationViews(h.instance, h.system, XR_VIEW_CONFIGURATION_TYPE_PRIMARY_STEREO, 1,
                                              &count, views),
            XR_ERROR_SIZE_INSUFFICIENT);
  EXPECT_EQ(count, 2u);
  ASSERT_EQ(xrEnumerateViewConfigurationViews(h.instance, h.system, XR_VIEW_CONFIGURATION_TYPE_PRIMARY_STEREO, 2,
                                              &count, views),
            XR_SUCCESS);
  EXPECT_EQ(views[0].recommendedImageRectWidth, 96u);
  // The right eye has its own width from the scenario, but shares the height of 80 with the left.
  EXPECT_EQ(views[1].recommendedImageRectWidth, 64u);
  EXPECT_EQ(views[1].recommendedImageRectHeight, 80u);

  const XrPath p = h.path("/user/hand/left");
  // Too short on purpose: the path has 15 characters and needs 16 bytes with its terminator, and
  // the reported count includes that terminator.
  char text[8];
  EXPECT_EQ(xrPathToString(h.instance, p, sizeof(text), &count, text), XR_ERROR_SIZE_INSUFFICIENT);
  EXPECT_EQ(count, std::strlen("/user/hand/left") + 1);
  char full[32];
  ASSERT_EQ(xrPathToString(h.instance, p, sizeof(full), &count, full), XR_SUCCESS);
  EXPECT_STREQ(full, "/user/hand/left");
  // A path value that was never given out for a string, so there is no text to return.
  EXPECT_EQ(xrPathToString(h.instance, p + 1000, sizeof(full), &count, full), XR_ERROR_PATH_INVALID);
}

TEST_F(InstanceRules, PathStringsMustBeWellFormed) {
  // One broken rule each: no leading slash, a capital letter, a trailing slash, an empty part, a
  // part made only of dots, a space, and a slash with nothing after it.
  const char* bad[] = {"user/hand", "/User/hand", "/user/hand/", "/user//hand", "/user/./hand", "/user/h and", "/"};
  for (const char* text : bad) {
    XrPath p = XR_NULL_PATH;
    EXPECT_EQ(xrStringToPath(h.instance, text, &p), XR_ERROR_PATH_FORMAT_INVALID) << text;
  }
  // The same text must give the same value each time, since apps compare paths by value and not by
  // text.
  EXPECT_EQ(h.path("/user/hand/right"), h.path("/user/hand/right"));
  EXPECT_NE(h.path("/user/hand/right"), h.path("/user/hand/left"));
}

TEST_F(InstanceRules, EveryCoreResultAndStructureTypeHasItsName) {
  char buffer[XR_MAX_RESULT_STRING_SIZE];
#define SIMXR_CHECK_RESULT(name, value)                              \
  ASSERT_EQ(xrResultToString(h.instance, name, buffer), XR_SUCCESS); \
  EXPECT_STREQ(buffer, #name);
  // The reflection header calls the macro once for each enumerator and #name turns it into the
  // expected text, so the check follows the installed header without a list to maintain here.
  XR_LIST_ENUM_XrResult(SIMXR_CHECK_RESULT)
#undef SIMXR_CHECK_RESULT
  char typeBuffer[XR_MAX_STRUCTURE_NAME_SIZE];
#define SIMXR_CHECK_TYPE(name, value)                                        \
  ASSERT_EQ(xrStructureTypeToString(h.instance, name, typeBuffer), XR_SUCCESS); \
  EXPECT_STREQ(typeBuffer, #name);
  XR_LIST_ENUM_XrStructureType(SIMXR_CHECK_TYPE)
#undef SIMXR_CHECK_TYPE
  ASSERT_EQ(xrResultToString(h.instance, static_cast<XrResult>(-987654), buffer), XR_SUCCESS);
  // Values without a name are spelled by sign: negative results are failures and positive ones
  // successes, followed by the number itself.
  EXPECT_STREQ(buffer, "XR_UNKNOWN_FAILURE_-987654");
  ASSERT_EQ(xrResultToString(h.instance, static_cast<XrResult>(987654), buffer), XR_SUCCESS);
  EXPECT_STREQ(buffer, "XR_UNKNOWN_SUCCESS_987654");
}

TEST_F(InstanceRules, SessionNeedsGraphicsRequirementsAndBinding) {
  auto info = xrStruct<XrSessionCreateInfo>(XR_TYPE_SESSION_CREATE_INFO);
  info.systemId = h.system;
  XrSession s = XR_NULL_HANDLE;
  // Nothing is chained to next, so there is no graphics device. This is reported first, although
  // the graphics requirements have not been queried either.
  EXPECT_EQ(xrCreateSession(h.instance, &info, &s), XR_ERROR_GRAPHICS_DEVICE_INVALID);
  auto binding = xrStruct<XrGraphicsBindingVulkanKHR>(XR_TYPE_GRAPHICS_BINDING_VULKAN_KHR);
  // These handles are merely not null and point to nothing. The call has to be refused before it
  // uses them, because xrGetVulkanGraphicsRequirementsKHR was not called.
  binding.instance = reinterpret_cast<VkInstance>(1);
  binding.physicalDevice = reinterpret_cast<VkPhysicalDevice>(1);
  binding.device = reinterpret_cast<VkDevice>(1);
  info.next = &binding;
  EXPECT_EQ(xrCreateSession(h.instance, &info, &s), XR_ERROR_GRAPHICS_REQUIREMENTS_CALL_MISSING);
}

TEST_F(SessionRules, BeginOnlyWhenReadyAndOnlyOnce) {
  auto info = xrStruct<XrSessionBeginInfo>(XR_TYPE_SESSION_BEGIN_INFO);
  info.primaryViewConfigurationType = XR_VIEW_CONFIGURATION_TYPE_PRIMARY_STEREO;
  // READY is queued but the app has not seen it yet.
  EXPECT_EQ(xrBeginSession(h.session, &info), XR_ERROR_SESSION_NOT_READY);
  // This poll is what changes the outcome: the same begin that just failed can succeed once READY
  // has been delivered.
  EXPECT_EQ(h.drainStates(), (std::vector<XrSessionState>{XR_SESSION_STATE_IDLE, XR_SESSION_STATE_READY}));
  EXPECT_EQ(xrEndSession(h.session), XR_ERROR_SESSION_NOT_RUNNING);
  info.primaryViewConfigurationType = XR_VIEW_CONFIGURATION_TYPE_PRIMARY_MONO;
  // The session is ready now, so the refusal is about the mono view configuration alone. It leaves
  // the session ready, and the stereo call after it succeeds.
  EXPECT_EQ(xrBeginSession(h.session, &info), XR_ERROR_VIEW_CONFIGURATION_TYPE_UNSUPPORTED);
  info.primaryViewConfigurationType = XR_VIEW_CONFIGURATION_TYPE_PRIMARY_STEREO;
  ASSERT_EQ(xrBeginSession(h.session, &info), XR_SUCCESS);
  EXPECT_EQ(xrBeginSession(h.session, &info), XR_ERROR_SESSION_RUNNING);
}

TEST_F(SessionRules, EndOnlyWhenStoppingThenIdleAndExiting) {
  // From focused, the way out runs through every lower state, which the lists below spell out in
  // order.
  h.runToFocused();
  // No exit was requested yet, so a running session cannot simply be ended.
  EXPECT_EQ(xrEndSession(h.session), XR_ERROR_SESSION_NOT_STOPPING);
  ASSERT_EQ(xrRequestExitSession(h.session), XR_SUCCESS);
  // STOPPING is queued but not yet seen by the app.
  EXPECT_EQ(xrEndSession(h.session), XR_ERROR_SESSION_NOT_STOPPING);
  EXPECT_EQ(h.drainStates(), (std::vector<XrSessionState>{XR_SESSION_STATE_VISIBLE, XR_SESSION_STATE_SYNCHRONIZED,
                                                          XR_SESSION_STATE_STOPPING}));
  ASSERT_EQ(xrEndSession(h.session), XR_SUCCESS);
  // IDLE is followed by EXITING because the app itself asked to leave.
  EXPECT_EQ(h.drainStates(), (std::vector<XrSessionState>{XR_SESSION_STATE_IDLE, XR_SESSION_STATE_EXITING}));
  auto fs = xrStruct<XrFrameState>(XR_TYPE_FRAME_STATE);
  EXPECT_EQ(xrWaitFrame(h.session, nullptr, &fs), XR_ERROR_SESSION_NOT_RUNNING);
}

// Walks through wait, begin and end, first out of order and then with bad arguments. A refused
// xrEndFrame leaves the frame open, which the later steps depend on.
TEST_F(SessionRules, FrameCallsMustComeInOrder) {
  auto fs = xrStruct<XrFrameState>(XR_TYPE_FRAME_STATE);
  EXPECT_EQ(xrWaitFrame(h.session, nullptr, &fs), XR_ERROR_SESSION_NOT_RUNNING);
  h.drainStates();
  begin();
  EXPECT_EQ(xrBeginFrame(h.session, nullptr), XR_ERROR_CALL_ORDER_INVALID);
  auto end = xrStruct<XrFrameEndInfo>(XR_TYPE_FRAME_END_INFO);
  end.environmentBlendMode = XR_ENVIRONMENT_BLEND_MODE_OPAQUE;
  EXPECT_EQ(xrEndFrame(h.session, &end), XR_ERROR_CALL_ORDER_INVALID);

  ASSERT_EQ(xrWaitFrame(h.session, nullptr, &fs), XR_SUCCESS);
  ASSERT_EQ(xrBeginFrame(h.session, nullptr), XR_SUCCESS);
  // One nanosecond off is enough for a refusal: the app must hand back the predicted time
  // unchanged.
  end.displayTime = fs.predictedDisplayTime + 1;
  EXPECT_EQ(xrEndFrame(h.session, &end), XR_ERROR_TIME_INVALID);
  end.displayTime = fs.predictedDisplayTime;
  end.environmentBlendMode = XR_ENVIRONMENT_BLEND_MODE_ADDITIVE;
  EXPECT_EQ(xrEndFrame(h.session, &end), XR_ERROR_ENVIRONMENT_BLEND_MODE_UNSUPPORTED);
  // A second begin without an end discards the open frame.
  auto next = xrStruct<XrFrameState>(XR_TYPE_FRAME_STATE);
  ASSERT_EQ(xrWaitFrame(h.session, nullptr, &next), XR_SUCCESS);
  // XR_FRAME_DISCARDED is a success code: the new frame is open and can be ended. It also shows
  // that the two failed ends did not close the frame before.
  EXPECT_EQ(xrBeginFrame(h.session, nullptr), XR_FRAME_DISCARDED);
  end.environmentBlendMode = XR_ENVIRONMENT_BLEND_MODE_OPAQUE;
  // The time of the new frame; the discarded frame's time no longer belongs to an open frame.
  end.displayTime = next.predictedDisplayTime;
  EXPECT_EQ(xrEndFrame(h.session, &end), XR_SUCCESS);
  EXPECT_EQ(xrEndFrame(h.session, &end), XR_ERROR_CALL_ORDER_INVALID);
}

TEST_F(SessionRules, UnpacedDisplayTimesAdvanceExactlyOnePeriod) {
  h.drainStates();
  begin();
  XrTime previous = 0;
  for (int i = 0; i < 5; ++i) {
    const XrFrameState fs = h.waitBeginEnd();
    // 90 frames a second in whole nanoseconds: 1000000000 / 90 = 11111111 after truncation.
    EXPECT_EQ(fs.predictedDisplayPeriod, 11111111);
    // The first frame has nothing to compare with, so five frames give four differences, each
    // exactly one period.
    if (previous) {
      EXPECT_EQ(fs.predictedDisplayTime - previous, fs.predictedDisplayPeriod);
    }
    previous = fs.predictedDisplayTime;
  }
}

TEST_F(SessionRules, SwapchainImagesFollowAcquireWaitRelease) {
  const XrSwapchain sc = makeSwapchain();
  auto wait = xrStruct<XrSwapchainImageWaitInfo>(XR_TYPE_SWAPCHAIN_IMAGE_WAIT_INFO);
  wait.timeout = XR_INFINITE_DURATION;
  EXPECT_EQ(xrWaitSwapchainImage(sc, &wait), XR_ERROR_CALL_ORDER_INVALID);
  EXPECT_EQ(xrReleaseSwapchainImage(sc, nullptr), XR_ERROR_CALL_ORDER_INVALID);
  // 99 is no index of a three-image swapchain, so a value the runtime failed to write would be
  // noticed in the comparisons.
  uint32_t first = 99;
  ASSERT_EQ(xrAcquireSwapchainImage(sc, nullptr, &first), XR_SUCCESS);
  // Acquired but not waited for: the wait in between is required before a release.
  EXPECT_EQ(xrReleaseSwapchainImage(sc, nullptr), XR_ERROR_CALL_ORDER_INVALID);
  ASSERT_EQ(xrWaitSwapchainImage(sc, &wait), XR_SUCCESS);
  // The only acquired image has been waited for already, so there is nothing left to wait on.
  EXPECT_EQ(xrWaitSwapchainImage(sc, &wait), XR_ERROR_CALL_ORDER_INVALID);
  uint32_t second = 99;
  uint32_t third = 99;
  uint32_t fourth = 99;
  ASSERT_EQ(xrAcquireSwapchainImage(sc, nullptr, &second), XR_SUCCESS);
  ASSERT_EQ(xrAcquireSwapchainImage(sc, nullptr, &third), XR_SUCCESS);
  // All three images of the scenario are held by the app now, and none is left to give out.
  EXPECT_EQ(xrAcquireSwapchainImage(sc, nullptr, &fourth), XR_ERROR_CALL_ORDER_INVALID);
  EXPECT_NE(first, second);
  EXPECT_NE(second, third);
  EXPECT_NE(first, third);
  // Releases the image that was waited for, which is the first. It is the only free one, so the
  // next acquire must return its index.
  ASSERT_EQ(xrReleaseSwapchainImage(sc, nullptr), XR_SUCCESS);
  ASSERT_EQ(xrAcquireSwapchainImage(sc, nullptr, &fourth), XR_SUCCESS);
  EXPECT_EQ(fourth, first);
}

TEST_F(SessionRules, SwapchainCreationChecksFormatAndSize) {
  auto info = xrStruct<XrSwapchainCreateInfo>(XR_TYPE_SWAPCHAIN_CREATE_INFO);
  info.usageFlags = XR_SWAPCHAIN_USAGE_COLOR_ATTACHMENT_BIT;
  // Each step below spoils one field and repairs it before the next, so every error has a single
  // cause.
  info.format = VK_FORMAT_R5G6B5_UNORM_PACK16;
  info.sampleCount = 1;
  info.width = 64;
  info.height = 64;
  info.faceCount = 1;
  info.arraySize = 1;
  info.mipCount = 1;
  XrSwapchain sc = XR_NULL_HANDLE;
  EXPECT_EQ(xrCreateSwapchain(h.session, &info, &sc), XR_ERROR_SWAPCHAIN_FORMAT_UNSUPPORTED);
  info.format = VK_FORMAT_R8G8B8A8_SRGB;
  info.width = 0;
  EXPECT_EQ(xrCreateSwapchain(h.session, &info, &sc), XR_ERROR_VALIDATION_FAILURE);
  info.width = 64;
  info.createFlags = XR_SWAPCHAIN_CREATE_PROTECTED_CONTENT_BIT;
  EXPECT_EQ(xrCreateSwapchain(h.session, &info, &sc), XR_ERROR_FEATURE_UNSUPPORTED);

  uint32_t count = 0;
  ASSERT_EQ(xrEnumerateSwapchainFormats(h.session, 0, &count, nullptr), XR_SUCCESS);
  std::vector<int64_t> formats(count);
  // One entry short. The count is used again by the next call, so it must still hold the full
  // number after this failure.
  EXPECT_EQ(xrEnumerateSwapchainFormats(h.session, count - 1, &count, formats.data()), XR_ERROR_SIZE_INSUFFICIENT);
  ASSERT_EQ(xrEnumerateSwapchainFormats(h.session, count, &count, formats.data()), XR_SUCCESS);
  EXPECT_NE(std::find(formats.begin(), formats.end(), VK_FORMAT_R8G8B8A8_SRGB), formats.end());
}

// Submits the same frame again and again with one thing wrong each time. That works because a
// refused xrEndFrame keeps the frame open, and the last call, with everything repaired, must
// succeed.
TEST_F(SessionRules, EndFrameChecksLayers) {
  const XrSwapchain sc = makeSwapchain();
  h.drainStates();
  begin();
  XrCompositionLayerProjectionView views[2] = {
      xrStruct<XrCompositionLayerProjectionView>(XR_TYPE_COMPOSITION_LAYER_PROJECTION_VIEW),
      xrStruct<XrCompositionLayerProjectionView>(XR_TYPE_COMPOSITION_LAYER_PROJECTION_VIEW)};
  for (uint32_t i = 0; i < 2; ++i) {
    views[i].pose.orientation.w = 1.0f;
    views[i].subImage.swapchain = sc;
    views[i].subImage.imageRect = {{0, 0}, {64, 64}};
    views[i].subImage.imageArrayIndex = i;
  }
  auto layer = xrStruct<XrCompositionLayerProjection>(XR_TYPE_COMPOSITION_LAYER_PROJECTION);
  layer.space = h.stage;
  layer.viewCount = 2;
  layer.views = views;
  const XrCompositionLayerBaseHeader* layers[] = {reinterpret_cast<XrCompositionLayerBaseHeader*>(&layer)};
  auto fs = xrStruct<XrFrameState>(XR_TYPE_FRAME_STATE);
  ASSERT_EQ(xrWaitFrame(h.session, nullptr, &fs), XR_SUCCESS);
  ASSERT_EQ(xrBeginFrame(h.session, nullptr), XR_SUCCESS);
  auto end = xrStruct<XrFrameEndInfo>(XR_TYPE_FRAME_END_INFO);
  end.displayTime = fs.predictedDisplayTime;
  end.environmentBlendMode = XR_ENVIRONMENT_BLEND_MODE_OPAQUE;
  end.layerCount = 1;
  end.layers = layers;
  // No image of the swapchain has been released yet.
  EXPECT_EQ(xrEndFrame(h.session, &end), XR_ERROR_LAYER_INVALID);
  uint32_t index = 0;
  auto wait = xrStruct<XrSwapchainImageWaitInfo>(XR_TYPE_SWAPCHAIN_IMAGE_WAIT_INFO);
  wait.timeout = XR_INFINITE_DURATION;
  ASSERT_EQ(xrAcquireSwapchainImage(sc, nullptr, &index), XR_SUCCESS);
  ASSERT_EQ(xrWaitSwapchainImage(sc, &wait), XR_SUCCESS);
  ASSERT_EQ(xrReleaseSwapchainImage(sc, nullptr), XR_SUCCESS);
  // Starting at x = 32, a width of 64 reaches 96 and leaves the 64 wide image.
  views[1].subImage.imageRect = {{32, 0}, {64, 64}};
  EXPECT_EQ(xrEndFrame(h.session, &end), XR_ERROR_SWAPCHAIN_RECT_INVALID);
  views[1].subImage.imageRect = {{0, 0}, {64, 64}};
  // The swapchain has two array layers, so the valid indices are 0 and 1.
  views[1].subImage.imageArrayIndex = 2;
  EXPECT_EQ(xrEndFrame(h.session, &end), XR_ERROR_VALIDATION_FAILURE);
  views[1].subImage.imageArrayIndex = 1;
  // A stereo session needs one view for each eye, so a single view is refused.
  layer.viewCount = 1;
  EXPECT_EQ(xrEndFrame(h.session, &end), XR_ERROR_VALIDATION_FAILURE);
  layer.viewCount = 2;
  EXPECT_EQ(xrEndFrame(h.session, &end), XR_SUCCESS);
}

TEST_F(SessionRules, DestroyedHandlesAreInvalid) {
  const XrSwapchain sc = makeSwapchain();
  ASSERT_EQ(xrDestroySwapchain(sc), XR_SUCCESS);
  uint32_t index = 0;
  EXPECT_EQ(xrAcquireSwapchainImage(sc, nullptr, &index), XR_ERROR_HANDLE_INVALID);
  // A second destroy is answered with an error, so the runtime must still recognise a handle whose
  // object is gone.
  EXPECT_EQ(xrDestroySwapchain(sc), XR_ERROR_HANDLE_INVALID);

  auto rci = xrStruct<XrReferenceSpaceCreateInfo>(XR_TYPE_REFERENCE_SPACE_CREATE_INFO);
  rci.referenceSpaceType = XR_REFERENCE_SPACE_TYPE_VIEW;
  rci.poseInReferenceSpace.orientation.w = 1.0f;
  XrSpace view = XR_NULL_HANDLE;
  ASSERT_EQ(xrCreateReferenceSpace(h.session, &rci, &view), XR_SUCCESS);
  auto loc = xrStruct<XrSpaceLocation>(XR_TYPE_SPACE_LOCATION);
  ASSERT_EQ(xrLocateSpace(view, h.stage, 1000, &loc), XR_SUCCESS);
  // The viewer's head is 1.65 m above the stage origin; the tolerance allows for float rounding.
  EXPECT_NEAR(loc.pose.position.y, 1.65f, 1e-5f);
  // Time 0 is invalid in OpenXR, while the 1000 nanoseconds used above count as a valid time.
  EXPECT_EQ(xrLocateSpace(view, h.stage, 0, &loc), XR_ERROR_TIME_INVALID);
  ASSERT_EQ(xrDestroySpace(view), XR_SUCCESS);
  EXPECT_EQ(xrLocateSpace(view, h.stage, 1000, &loc), XR_ERROR_HANDLE_INVALID);

  // A quaternion of length 2 is no rotation; orientations must have length 1.
  rci.poseInReferenceSpace.orientation.w = 2.0f;
  EXPECT_EQ(xrCreateReferenceSpace(h.session, &rci, &view), XR_ERROR_POSE_INVALID);
  // The session goes with everything made from it.
  ASSERT_EQ(xrDestroySession(h.session), XR_SUCCESS);
  // The stage space was never destroyed by itself; it became invalid together with its session.
  EXPECT_EQ(xrLocateSpace(h.stage, h.stage, 1000, &loc), XR_ERROR_HANDLE_INVALID);
  // The null argument does not matter here, as the dead session handle is what gets reported.
  EXPECT_EQ(xrBeginSession(h.session, nullptr), XR_ERROR_HANDLE_INVALID);
  // Cleared so that nothing later uses the dead handle through the harness.
  h.session = XR_NULL_HANDLE;
}

TEST(StageSpace, AbsentWhenTheScenarioRemovesIt) {
  useScenario("stage off\n");
  Harness h;
  ASSERT_EQ(h.createInstance(), XR_SUCCESS);
  // The error comes from the missing stage space and not from the session: h.session is usable in
  // the query below.
  EXPECT_EQ(h.createSession(), XR_ERROR_REFERENCE_SPACE_UNSUPPORTED);
  uint32_t count = 0;
  // Room for four types although two are expected, so an extra one would show up in the
  // comparison.
  XrReferenceSpaceType types[4];
  ASSERT_EQ(xrEnumerateReferenceSpaces(h.session, 4, &count, types), XR_SUCCESS);
  EXPECT_EQ(std::vector<XrReferenceSpaceType>(types, types + count),
            (std::vector<XrReferenceSpaceType>{XR_REFERENCE_SPACE_TYPE_VIEW, XR_REFERENCE_SPACE_TYPE_LOCAL}));
}

}  // namespace
}  // namespace simxr_test
