#include "app/message_queue.h"

#include "app/window_events.h"

#include <cstring>

// Each thread has its own small queue. Desktop-window events are turned into
// calls of the window code when the queue is drained, as a platform with a
// window manager would dispatch them.
namespace {

constexpr uint32_t kQueueCapacity = 64;
constexpr uint32_t kQuitMessage = 0x0012;

struct QueuedMessage {
  uint32_t id;
  int32_t code;
};

struct ThreadQueue {
  QueuedMessage messages[kQueueCapacity];
  uint32_t head;
  uint32_t count;
};

thread_local ThreadQueue queue;

}  // namespace

bool takeWindowMessage(WindowMessage& message) {
  pumpWindowEvents();
  if (queue.count == 0) return false;
  const QueuedMessage taken = queue.messages[queue.head];
  queue.head = (queue.head + 1) % kQueueCapacity;
  --queue.count;
  std::memset(message.storage, 0, sizeof message.storage);
  std::memcpy(message.storage, &taken, sizeof taken);
  return true;
}

void dispatchWindowMessage(WindowMessage&) {}

bool isQuitMessage(const WindowMessage& message) {
  QueuedMessage taken;
  std::memcpy(&taken, message.storage, sizeof taken);
  return taken.id == kQuitMessage;
}

int32_t quitMessageCode(const WindowMessage& message) {
  QueuedMessage taken;
  std::memcpy(&taken, message.storage, sizeof taken);
  return taken.code;
}

void postQuitMessage(int32_t exitCode) {
  if (queue.count == kQueueCapacity) return;
  queue.messages[(queue.head + queue.count) % kQueueCapacity] = {kQuitMessage, exitCode};
  ++queue.count;
}
