// Size changes of the desktop window once the renderer exists: a new size
// with a width and a height (even one changed alone) re-creates the desktop
// swapchain once the device is idle, an empty one or a mere move does not. The call log (vulkan_call_log.h) counts the
// swapchains made.
#include "app/app_window.h"
#include "app/message_queue.h"
#include "app/window_resize.h"
#include "core/memory_arena.h"
#include "render/renderer.h"
#include "tests/render/live_renderer.h"
#include "tests/render/vulkan_call_log.h"
#include "tests/support/stderr_capture.h"
#include "tests/support/stdout_capture.h"

#include <xcb/xcb.h>

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

xcb_connection_t* connection() { return static_cast<xcb_connection_t*>(gMemoryArena.window->instance); }
xcb_window_t window() { return static_cast<xcb_window_t>(reinterpret_cast<uintptr_t>(gMemoryArena.window->handle)); }

// The server has handled everything sent before; its events are queued.
void roundTrip() { std::free(xcb_get_input_focus_reply(connection(), xcb_get_input_focus(connection()), nullptr)); }

// Hands every queued event to the window, as the message drain does.
void drainMessages() {
  WindowMessage message{};
  while (takeWindowMessage(message)) {
  }
}

// What the X server tells the window after it was resized to width x height.
void sendSizeChange(uint16_t width, uint16_t height) {
  xcb_configure_notify_event_t event{};
  event.response_type = XCB_CONFIGURE_NOTIFY;
  event.event = window();
  event.window = window();
  event.width = width;
  event.height = height;
  xcb_send_event(connection(), 0, window(), XCB_EVENT_MASK_STRUCTURE_NOTIFY, reinterpret_cast<const char*>(&event));
  roundTrip();
}

TEST(WindowResize, OnlyANewSizeWithWidthAndHeightRebuildsTheSwapchain) {
  ASSERT_TRUE(startLiveRenderer(true).started);
  ASSERT_NE(gMemoryArena.renderer->r_swapchain, VK_NULL_HANDLE);
  drainMessages();  // what the window got while it was made and shown
  const size_t logStart = validationLog().size();

  struct Case {
    uint16_t width;
    uint16_t height;
    bool rebuilds;
  };
  // In this order: the window starts at 800 x 800.
  const Case cases[] = {
      {700, 0, false}, {0, 700, false}, {0, 0, false},
      {640, 480, true},
      {640, 480, false},  // the same size again: a move
      {640, 0, false},    {0, 480, false},
      {640, 600, true},   // the height alone
      {700, 600, true},   // the width alone
      {1, 1, true},       {800, 800, true},
  };
  for (const Case& c : cases) {
    const size_t mark = vulkanCalls().size();
    StdoutCapture console;
    StderrCapture boxes;
    sendSizeChange(c.width, c.height);
    drainMessages();
    EXPECT_EQ(handlesOf("vkCreateSwapchainKHR", mark).size(), c.rebuilds ? 1u : 0u) << c.width << " x " << c.height;
    EXPECT_EQ(handlesOf("vkDestroySwapchainKHR", mark).size(), c.rebuilds ? 1u : 0u) << c.width << " x " << c.height;
    // The old swapchain goes only once the device has finished its work.
    bool idle = false;
    for (size_t i = mark; i < vulkanCalls().size(); ++i) {
      const std::string& name = vulkanCalls()[i].name;
      if (name == "vkDeviceWaitIdle") idle = true;
      if (name == "vkDestroySwapchainKHR") {
        EXPECT_TRUE(idle) << c.width << " x " << c.height;
      }
    }
  }

  destroyAppWindow();
  stopLiveRenderer();
  EXPECT_EQ(validationLogSince(logStart), "");
}

// The rule both window procedures apply; on Windows the size type also
// tells minimised (1) and the two maximised-elsewhere types (3, 4) apart.
TEST(WindowResize, RuleWantsARestoredOrMaximisedWindowWithWidthAndHeight) {
  struct Case {
    uint32_t sizeType;
    uint32_t width;
    uint32_t height;
    bool rebuilds;
  };
  const Case cases[] = {
      {kSizeRestored, 800, 600, true}, {kSizeMaximized, 1920, 1080, true}, {kSizeRestored, 1, 1, true},
      {kSizeRestored, 0, 600, false},  {kSizeRestored, 800, 0, false},      {kSizeMaximized, 0, 1080, false},
      {kSizeMaximized, 1920, 0, false}, {kSizeRestored, 0, 0, false},       {kSizeMinimized, 0, 0, false},
      {kSizeMinimized, 160, 28, false}, {3, 800, 600, false},               {4, 800, 600, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(sizeChangeRebuildsSwapchain(c.sizeType, c.width, c.height), c.rebuilds)
        << "type " << c.sizeType << ", " << c.width << " x " << c.height;
  }
}

}  // namespace
