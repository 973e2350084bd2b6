#include "app/app_main.h"

#include "app/app_window.h"
#include "app/message_queue.h"
#include "audio/audio_thread.h"
#include "core/memory_arena.h"
#include "core/thread.h"
#include "render/init_renderer.h"
#include "render/teardown.h"
#include "xr/xr_context.h"

namespace {

constexpr uint32_t kShortRegionMiB = 40;
constexpr uint32_t kLongRegionMiB = 40;
constexpr uint32_t kIdleSleepMilliseconds = 20;

}  // namespace

void startUp() {
  gMemoryArena.init(kShortRegionMiB, kLongRegionMiB);
  registerKeyboard();
  createAppWindow();
  // From here on the audio engine sets itself up beside the rest of start-up.
  startThread(audioThreadMain);
  // Before any Vulkan object: instance and device follow the runtime's needs.
  XrContext& xr = *gMemoryArena.xr;
  xr.initialize();
  initRenderer();
  destroyAppWindow();
  xr.createSession();
}

int appMain(void*, void*, const char16_t*, int) {
  startUp();
  XrContext& xr = *gMemoryArena.xr;
  bool quit = false;
  WindowMessage message{};
  while (!quit) {
    xr.pollEvent();
    // While the session runs, the runtime's frame wait paces the loop.
    if (xr.m_sessionRunning) {
      xr.doFrame();
    } else {
      sleepMilliseconds(kIdleSleepMilliseconds);
    }
    // Drain everything present, even past the quit message.
    while (takeWindowMessage(message)) {
      dispatchWindowMessage(message);
      if (isQuitMessage(message)) quit = true;
    }
  }

  // The XR side, with its Vulkan objects first, then the renderer's.
  xr.destroy();
  destroyRenderer();
  return 0;
}
