/*
 * Keeps a Win32 MSG inside the caller's WindowMessage storage, so one taken message can be
 * dispatched and then still be tested for quit.
 */
#include "app/message_queue.h"

#include <windows.h>

#include <cstring>

static_assert(sizeof(MSG) <= sizeof(WindowMessage::storage));
static_assert(alignof(MSG) <= alignof(WindowMessage));

namespace {

MSG* asMsg(WindowMessage& message) { return reinterpret_cast<MSG*>(message.storage); }

}  // namespace

// The null window filter matters: WM_QUIT belongs to no window, and a filter on one would miss it.
bool takeWindowMessage(WindowMessage& message) { return PeekMessageW(asMsg(message), nullptr, 0, 0, PM_REMOVE) != 0; }

void dispatchWindowMessage(WindowMessage& message) {
  TranslateMessage(asMsg(message));
  DispatchMessageW(asMsg(message));
}

bool isQuitMessage(const WindowMessage& message) {
  MSG msg;
  std::memcpy(&msg, message.storage, sizeof msg);
  return msg.message == WM_QUIT;
}

int32_t quitMessageCode(const WindowMessage& message) {
  MSG msg;
  std::memcpy(&msg, message.storage, sizeof msg);
  return static_cast<int32_t>(msg.wParam);
}

void postQuitMessage(int32_t exitCode) { PostQuitMessage(exitCode); }
