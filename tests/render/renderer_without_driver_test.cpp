// Start-up on a machine without any Vulkan driver: the instance fails, its
// box is shown, and nothing that needs it is attempted; shutdown is harmless.
#include "core/memory_arena.h"
#include "render/init_renderer.h"
#include "render/renderer.h"
#include "render/teardown.h"
#include "tests/support/memory_arena_once.h"
#include "tests/support/stderr_capture.h"
#include "tests/support/stdout_capture.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

TEST(RendererWithoutDriver, FailedInstanceStopsTheRendererStartUp) {
  // VK_DRIVER_FILES, which the test run may set, outranks VK_ICD_FILENAMES;
  // both name a manifest that does not exist, and none is added.
  setenv("VK_DRIVER_FILES", "/nonexistent/quobbin_no_driver.json", 1);
  setenv("VK_ICD_FILENAMES", "/nonexistent/quobbin_no_driver.json", 1);
  unsetenv("VK_ADD_DRIVER_FILES");
  setenv("VK_LOADER_DEBUG", "none", 1);
  ensureMemoryArena();
  StdoutCapture console;
  StderrCapture errors;
  initRenderer();
  const std::string boxes = errors.take();
  EXPECT_EQ(console.take(), "");

  const Renderer& r = *gMemoryArena.renderer;
  EXPECT_THAT(boxes, ::testing::HasSubstr("\nFatal Error: vkCreateInstance not VK_SUCCESS\n"));
  // Only the loader's own diagnostics may follow, no further box.
  EXPECT_EQ(boxes.find("Fatal Error:"), boxes.rfind("Fatal Error:")) << boxes;
  EXPECT_EQ(r.r_instance, VK_NULL_HANDLE);
  EXPECT_EQ(r.r_physicalDevice, VK_NULL_HANDLE);
  EXPECT_EQ(r.r_device, VK_NULL_HANDLE);
  EXPECT_EQ(r.r_surface, VK_NULL_HANDLE);
  destroyRenderer();
}
