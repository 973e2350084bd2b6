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

LoopPass runLoopPass(WindowMessage& message) {
  XrContext& xr = *gMemoryArena.xr;
  LoopPass pass{};
  xr.pollEvent();
  // While the session runs, the runtime's frame wait paces the loop.
  if (xr.m_sessionRunning) {
    xr.doFrame();
    pass.ranFrame = true;
  } else {
    sleepMilliseconds(kIdleSleepMilliseconds);
  }
  // Drain everything present, even past the quit message.
  while (takeWindowMessage(message)) {
    dispatchWindowMessage(message);
    if (isQuitMessage(message)) pass.sawQuit = true;
  }
  return pass;
}

int appMain(void*, void*, const char16_t*, int) {
  startUp();
  bool quit = false;
  WindowMessage message{};
  while (!quit) quit = runLoopPass(message).sawQuit;

  // The XR side, with its Vulkan objects first, then the renderer's.
  gMemoryArena.xr->destroy();
  destroyRenderer();
  return 0;
}
