#include "app/app_main.h"

#include "app/message_queue.h"
#include "audio/audio_engine.h"
#include "core/memory_arena.h"
#include "core/thread.h"
#include "xr/xr_context.h"

namespace {

constexpr uint32_t kShortRegionMiB = 40;
constexpr uint32_t kLongRegionMiB = 40;
constexpr uint32_t kIdleSleepMilliseconds = 20;

}  // namespace

int appMain(void*, void*, const char16_t*, int) {
  gMemoryArena.init(kShortRegionMiB, kLongRegionMiB);
  // From here on the audio engine sets itself up beside the rest of start-up.
  startThread(audioThreadMain);

  bool quit = false;
  WindowMessage message{};
  while (!quit) {
    if (gMemoryArena.xr->m_sessionRunning) {
      // The XR frame runs here once a session exists.
    } else {
      sleepMilliseconds(kIdleSleepMilliseconds);
    }
    // Drain everything present, even past the quit message.
    while (takeWindowMessage(message)) {
      dispatchWindowMessage(message);
      if (isQuitMessage(message)) quit = true;
    }
  }
  return 0;
}
