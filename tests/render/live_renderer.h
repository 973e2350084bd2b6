#pragma once
// The desktop renderer brought up the way start-up does it, on this
// machine's Vulkan under the validation layer with a private X server, and
// torn down again, so several tests can run one after another in a process.
#include "app/app_window.h"
#include "core/memory_arena.h"
#include "render/renderer.h"
#include "render/texture_store.h"
#include "tests/render/vulkan_validation.h"
#include "tests/support/memory_arena_once.h"
#include "tests/support/stderr_capture.h"
#include "tests/support/stdout_capture.h"
#include "tests/support/xvfb_server.h"
#include "xr/xr_context.h"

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
  if (!ensureXvfb()) return out;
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
