#pragma once
// The desktop renderer brought up the way start-up does it, on this
// machine's Vulkan under the validation layer with a private X server, and
// torn down again, so several tests can run one after another in a process.
#include "app/app_window.h"
#include "core/memory_arena.h"
#include "render/init_renderer.h"
#include "render/renderer.h"
#include "render/teardown.h"
#include "render/texture_store.h"
#include "tests/render/picture_readback.h"
#include "tests/render/vulkan_validation.h"
#include "tests/support/memory_arena_once.h"
#include "tests/support/stderr_capture.h"
#include "tests/support/stdout_capture.h"
#include "tests/support/xvfb_server.h"
#include "xr/xr_context.h"

#include <gtest/gtest.h>

#include <string>

struct RendererStartupOutput {
  bool started;
  std::string console;
  std::string boxes;
};

// The window goes again right after, as at start-up, unless the test keeps
// it to send it events (and destroys it itself).
inline RendererStartupOutput startLiveRenderer(bool keepWindow = false) {
  RendererStartupOutput out{};
  if (!ensureXvfb()) {
    out.boxes = "(no start-up: the private X server did not start)";
    return out;
  }
  enableValidationLog();
  ensureMemoryArena();
  registerKeyboard();
  createAppWindow();
  StdoutCapture console;
  StderrCapture boxes;
  initRenderer();
  out.console = console.take();
  out.boxes = boxes.take();
  if (!keepWindow) destroyAppWindow();
  out.started = gMemoryArena.renderer->r_device != VK_NULL_HANDLE;
  return out;
}

// The renderer's teardown (a test that made XR objects has run their
// teardown step first); the records are zero again, as the arena made them.
inline void stopLiveRenderer() {
  destroyRenderer();
  *gMemoryArena.renderer = {};
  *gMemoryArena.desktopTexture = {};
  *gMemoryArena.xr = {};
}

// What the layer has logged since `from` (a length of validationLog()).
inline std::string validationLogSince(size_t from) {
  const std::string log = validationLog();
  return from < log.size() ? log.substr(from) : std::string();
}

// A two-layer image, one layer per eye, of square eyes of `side` pixels.
inline ImageTarget createEyeLayers(uint32_t side, VkFormat format, VkImageUsageFlags usage,
                                   VkImageAspectFlags aspect) {
  return createSquareTarget(side, 2, VK_SAMPLE_COUNT_1_BIT, format, usage, aspect);
}

struct XrStepsOutput {
  std::string console;
  std::string boxes;
};

// What the session set-up fills in before the XR steps run (`images`
// swapchain images of square eyes of `side` pixels, sRGB RGBA colour, 32-bit
// float depth, one sample), then the XR steps: layout, pipelines, and per
// image command objects and geometry buffers. The XR teardown step destroys
// all of it, the depth image too.
inline XrStepsOutput makeXrObjects(uint32_t side, uint32_t images) {
  XrContext& xr = *gMemoryArena.xr;
  xr.m_swapchainImageCount = images;
  xr.m_eyeExtent = {side, side};
  xr.m_colorFormat = VK_FORMAT_R8G8B8A8_SRGB;
  xr.m_depthFormat = VK_FORMAT_D32_SFLOAT;
  xr.m_sampleCount = VK_SAMPLE_COUNT_1_BIT;
  xr.m_depth = createEyeLayers(side, VK_FORMAT_D32_SFLOAT, VK_IMAGE_USAGE_DEPTH_STENCIL_ATTACHMENT_BIT,
                               VK_IMAGE_ASPECT_DEPTH_BIT);
  StdoutCapture console;
  StderrCapture boxes;
  xr.createXrPipelineLayout();
  xr.createXrPipelines();
  xr.createXrCommandObjects();
  xr.createXrBuffers();
  return {console.take(), boxes.take()};
}
