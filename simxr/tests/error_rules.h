// Fixtures of the error-rule tests: an instance on a small stereo headset,
// and a session on it.
#pragma once

#include "xr_session_harness.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace simxr_test {

// Brings the runtime to a known state before a test: InstanceRules loads the scenario and creates
// an instance, and SessionRules adds a session, which begin() can start once READY has been
// polled.
inline constexpr const char* kStereoScenario = "eye 96 80\nright_eye_width 64\nimages 3\n";

class InstanceRules : public ::testing::Test {
 protected:
  void SetUp() override {
    useScenario(kStereoScenario);
    ASSERT_EQ(h.createInstance(), XR_SUCCESS);
  }
  Harness h;
};

class SessionRules : public InstanceRules {
 protected:
  void SetUp() override {
    InstanceRules::SetUp();
    setenv("SIMXR_UNPACED", "1", 1);
    ASSERT_EQ(h.createSession(), XR_SUCCESS);
  }
  void begin() {
    auto info = xrStruct<XrSessionBeginInfo>(XR_TYPE_SESSION_BEGIN_INFO);
    info.primaryViewConfigurationType = XR_VIEW_CONFIGURATION_TYPE_PRIMARY_STEREO;
    ASSERT_EQ(xrBeginSession(h.session, &info), XR_SUCCESS);
  }
  // EXPECT because ASSERT cannot be used in a function that returns a value; sc starts as a null
  // handle.
  XrSwapchain makeSwapchain(int64_t format = VK_FORMAT_R8G8B8A8_SRGB) {
    XrSwapchainCreateInfo info = twoLayerSwapchainInfo(64, 64);
    info.format = format;
    XrSwapchain sc = XR_NULL_HANDLE;
    EXPECT_EQ(xrCreateSwapchain(h.session, &info, &sc), XR_SUCCESS);
    return sc;
  }
};

}  // namespace simxr_test
