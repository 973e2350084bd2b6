// Start-up on a machine without any Vulkan driver: the instance fails, its
// box is shown, and nothing that needs it is attempted; shutdown is harmless.
#include "core/memory_arena.h"
#include "render/renderer.h"
#include "tests/support/memory_arena_once.h"
#include "tests/support/stdout_capture.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

namespace {

// What the process writes to standard error (the boxes on Linux).
std::string captureStderr(void (*run)()) {
  std::fflush(stderr);
  std::FILE* file = std::tmpfile();
  const int saved = dup(STDERR_FILENO);
  dup2(fileno(file), STDERR_FILENO);
  run();
  dup2(saved, STDERR_FILENO);
  close(saved);
  std::rewind(file);
  std::string text;
  char buffer[1024];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, file)) > 0) text.append(buffer, n);
  std::fclose(file);
  return text;
}

}  // namespace

TEST(RendererWithoutDriver, FailedInstanceStopsTheRendererStartUp) {
  setenv("VK_ICD_FILENAMES", "/nonexistent/quobbin_no_driver.json", 1);
  setenv("VK_LOADER_DEBUG", "none", 1);
  ensureMemoryArena();
  StdoutCapture console;
  const std::string boxes = captureStderr([] { initRenderer(); });
  EXPECT_EQ(console.take(), "");

  const Renderer& r = *gMemoryArena.renderer;
  EXPECT_NE(boxes.find("Fatal Error: vkCreateInstance not VK_SUCCESS\n"), std::string::npos) << boxes;
  // Only the loader's own diagnostics may follow, no further box.
  EXPECT_EQ(boxes.find("Fatal Error:"), boxes.rfind("Fatal Error:")) << boxes;
  EXPECT_EQ(r.r_instance, VK_NULL_HANDLE);
  EXPECT_EQ(r.r_physicalDevice, VK_NULL_HANDLE);
  EXPECT_EQ(r.r_device, VK_NULL_HANDLE);
  EXPECT_EQ(r.r_surface, VK_NULL_HANDLE);
  destroyRenderer();
}
