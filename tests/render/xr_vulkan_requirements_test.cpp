// The runtime's Vulkan requirements when there is no runtime to answer.
#include "core/arena_string.h"
#include "core/memory_arena.h"
#include "render/extension_names.h"
#include "render/renderer.h"
#include "tests/support/memory_arena_once.h"
#include "tests/support/stdout_capture.h"
#include "xr/xr_context.h"

#include <gtest/gtest.h>

#include <string>

namespace {

constexpr char kAllLookupsFailed[] =
    "\nFailed to function poiter to GetVulkanGraphReqs "
    "\nFailed to function poiter to GetVulkanReqInstanceExt "
    "\nFailed to function poiter to GetVulkanReqPhysDevice "
    "\nFailed to function poiter to GetVulkanReqDeviceExt ";

class XrVulkanRequirements : public ::testing::Test {
 protected:
  void SetUp() override {
    ensureMemoryArena();
    *gMemoryArena.xr = {};
    *gMemoryArena.renderer = {};
    text = ArenaString::create(kRuntimeTextCapacity);
    names = NameList::create(kRuntimeNameCapacity);
  }
  void TearDown() override {
    names.release();
    text.release();
    *gMemoryArena.xr = {};
  }
  ArenaString text;
  NameList names;
};

TEST_F(XrVulkanRequirements, WithoutSystemNothingIsAskedOrPrinted) {
  StdoutCapture console;
  gMemoryArena.xr->getVulkanInstanceRequirements(text, names);
  gMemoryArena.xr->getVulkanDeviceRequirements(text, names);
  EXPECT_EQ(console.take(), "");
  EXPECT_EQ(names.size(), 0u);
  EXPECT_EQ(gMemoryArena.xr->m_vulkanFunctions.xrGetVulkanGraphicsRequirementsKHR, nullptr);
  EXPECT_EQ(gMemoryArena.renderer->r_physicalDevice, VK_NULL_HANDLE);
}

// An instance the loader does not know: every lookup fails, each is
// reported in slot order (the name of the result cannot be had without an
// instance), and the queries whose function is missing are skipped.
TEST_F(XrVulkanRequirements, FailedLookupsAreReportedInOrderAndSkipped) {
  gMemoryArena.xr->m_systemAvailable = true;
  StdoutCapture console;
  gMemoryArena.xr->getVulkanInstanceRequirements(text, names);
  EXPECT_EQ(console.take(), kAllLookupsFailed);
  EXPECT_EQ(names.size(), 0u);
}

TEST_F(XrVulkanRequirements, DeviceQueryLoadsTheSlotsWhenTheGpuSlotIsEmpty) {
  gMemoryArena.xr->m_systemAvailable = true;
  StdoutCapture console;
  gMemoryArena.xr->getVulkanDeviceRequirements(text, names);
  EXPECT_EQ(console.take(), kAllLookupsFailed);
  EXPECT_EQ(names.size(), 0u);
  EXPECT_EQ(gMemoryArena.renderer->r_physicalDevice, VK_NULL_HANDLE);
}

}  // namespace
