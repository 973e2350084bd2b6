// The desktop window under a private X server: Escape, other keys, the
// close request and a size change before the renderer exists.
#include "app/app_window.h"
#include "app/message_queue.h"
#include "app/window_placement.h"
#include "core/memory_arena.h"
#include "render/renderer.h"
#include "tests/support/xvfb_server.h"
#include "tests/support/memory_arena_once.h"

#include <xcb/xcb.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <utility>
#include <vector>
#include <cstring>

namespace {

constexpr uint32_t kEscapeKeysym = 0xff1b;
constexpr uint32_t kLetterAKeysym = 0x61;

class AppWindowTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    ASSERT_TRUE(ensureXvfb());
    ensureMemoryArena();
    static bool made = false;
    if (!made) {
      registerKeyboard();
      createAppWindow();
      made = true;
    }
  }

  void SetUp() override { quitMessages(); }

  static xcb_connection_t* connection() { return static_cast<xcb_connection_t*>(gMemoryArena.window->instance); }
  static xcb_window_t window() {
    return static_cast<xcb_window_t>(reinterpret_cast<uintptr_t>(gMemoryArena.window->handle));
  }

  // The server has handled everything sent before; its events are queued.
  static void roundTrip() {
    std::free(xcb_get_input_focus_reply(connection(), xcb_get_input_focus(connection()), nullptr));
  }

  static xcb_keycode_t keycodeOf(uint32_t keysym) {
    const xcb_setup_t* setup = xcb_get_setup(connection());
    const uint8_t count = static_cast<uint8_t>(setup->max_keycode - setup->min_keycode + 1);
    xcb_get_keyboard_mapping_reply_t* mapping = xcb_get_keyboard_mapping_reply(
        connection(), xcb_get_keyboard_mapping(connection(), setup->min_keycode, count), nullptr);
    const xcb_keysym_t* syms = xcb_get_keyboard_mapping_keysyms(mapping);
    xcb_keycode_t found = 0;
    for (uint32_t i = 0; i < count * mapping->keysyms_per_keycode && found == 0; ++i) {
      if (syms[i] == keysym) found = static_cast<xcb_keycode_t>(setup->min_keycode + i / mapping->keysyms_per_keycode);
    }
    std::free(mapping);
    return found;
  }

  static void sendKey(uint8_t type, uint32_t keysym) {
    xcb_key_press_event_t event{};
    event.response_type = type;
    event.detail = keycodeOf(keysym);
    ASSERT_NE(event.detail, 0);
    event.root = xcb_setup_roots_iterator(xcb_get_setup(connection())).data->root;
    event.event = window();
    event.same_screen = 1;
    const uint32_t mask = type == XCB_KEY_PRESS ? XCB_EVENT_MASK_KEY_PRESS : XCB_EVENT_MASK_KEY_RELEASE;
    xcb_send_event(connection(), 0, window(), mask, reinterpret_cast<const char*>(&event));
    roundTrip();
  }

  static xcb_atom_t atom(const char* name) {
    xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(
        connection(), xcb_intern_atom(connection(), 0, static_cast<uint16_t>(std::strlen(name)), name), nullptr);
    const xcb_atom_t value = reply->atom;
    std::free(reply);
    return value;
  }

  // A client message of `type` whose first word is `protocol`, as a window
  // manager sends WM_PROTOCOLS messages (the second word is the time).
  static void sendClientMessage(const char* type, const char* protocol) {
    xcb_client_message_event_t event{};
    event.response_type = XCB_CLIENT_MESSAGE;
    event.format = 32;
    event.window = window();
    event.type = atom(type);
    event.data.data32[0] = atom(protocol);
    event.data.data32[1] = XCB_CURRENT_TIME;
    event.data.data32[2] = window();
    xcb_send_event(connection(), 0, window(), XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&event));
    roundTrip();
  }

  static void sendCloseRequest() { sendClientMessage("WM_PROTOCOLS", "WM_DELETE_WINDOW"); }

  // Drains the thread's queue (which hands the X events to the window) and
  // counts the quit messages in it.
  static int quitMessages() {
    int quits = 0;
    WindowMessage message{};
    while (takeWindowMessage(message)) {
      if (isQuitMessage(message)) ++quits;
    }
    return quits;
  }
};

TEST_F(AppWindowTest, EscapePressPostsOneQuitMessageAndItsReleaseNone) {
  sendKey(XCB_KEY_PRESS, kEscapeKeysym);
  EXPECT_EQ(quitMessages(), 1);
  sendKey(XCB_KEY_RELEASE, kEscapeKeysym);
  EXPECT_EQ(quitMessages(), 0);
}

TEST_F(AppWindowTest, OtherKeysDoNothing) {
  sendKey(XCB_KEY_PRESS, kLetterAKeysym);
  sendKey(XCB_KEY_RELEASE, kLetterAKeysym);
  EXPECT_EQ(quitMessages(), 0);
}

TEST_F(AppWindowTest, CloseRequestPostsQuitAndKeepsTheWindow) {
  sendCloseRequest();
  EXPECT_EQ(quitMessages(), 1);
  xcb_get_window_attributes_reply_t* attributes =
      xcb_get_window_attributes_reply(connection(), xcb_get_window_attributes(connection(), window()), nullptr);
  ASSERT_NE(attributes, nullptr);
  EXPECT_EQ(attributes->map_state, XCB_MAP_STATE_VIEWABLE);
  std::free(attributes);
}

// Of the window manager's protocol messages only the close request ends
// the start-up's window; a ping, a focus offer or the close request's atom
// in a message of another type do nothing, and the window stays.
TEST_F(AppWindowTest, OnlyTheCloseRequestAmongProtocolMessagesPostsQuit) {
  const std::pair<const char*, const char*> others[] = {
      {"WM_PROTOCOLS", "_NET_WM_PING"},
      {"WM_PROTOCOLS", "WM_TAKE_FOCUS"},
      {"WM_PROTOCOLS", "_NET_WM_SYNC_REQUEST"},
      {"_NET_WM_STATE", "WM_DELETE_WINDOW"},
  };
  for (const auto& [type, protocol] : others) {
    sendClientMessage(type, protocol);
    EXPECT_EQ(quitMessages(), 0) << type << " " << protocol;
  }
  xcb_get_window_attributes_reply_t* attributes =
      xcb_get_window_attributes_reply(connection(), xcb_get_window_attributes(connection(), window()), nullptr);
  ASSERT_NE(attributes, nullptr);
  EXPECT_EQ(attributes->map_state, XCB_MAP_STATE_VIEWABLE);
  std::free(attributes);
  sendCloseRequest();
  EXPECT_EQ(quitMessages(), 1);
}

// The window takes part in the window manager's ping: it names
// _NET_WM_PING among its protocols and sends each ping back to the root
// window, where the window manager listens, with the ping's time and window.
TEST_F(AppWindowTest, AnswersTheWindowManagersPing) {
  xcb_get_property_reply_t* protocols = xcb_get_property_reply(
      connection(), xcb_get_property(connection(), 0, window(), atom("WM_PROTOCOLS"), XCB_ATOM_ATOM, 0, 16), nullptr);
  ASSERT_NE(protocols, nullptr);
  const auto* named = static_cast<const xcb_atom_t*>(xcb_get_property_value(protocols));
  const std::vector<xcb_atom_t> list(named, named + xcb_get_property_value_length(protocols) / 4);
  std::free(protocols);
  EXPECT_EQ(list, (std::vector<xcb_atom_t>{atom("WM_DELETE_WINDOW"), atom("_NET_WM_PING")}));

  // A window manager of its own connection, listening on the root window.
  xcb_connection_t* manager = xcb_connect(nullptr, nullptr);
  ASSERT_EQ(xcb_connection_has_error(manager), 0);
  const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(manager)).data->root;
  const uint32_t listen = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
  xcb_change_window_attributes(manager, root, XCB_CW_EVENT_MASK, &listen);
  std::free(xcb_get_input_focus_reply(manager, xcb_get_input_focus(manager), nullptr));

  sendClientMessage("WM_PROTOCOLS", "_NET_WM_PING");
  EXPECT_EQ(quitMessages(), 0);
  // The server has handled the answer, then the manager has its events.
  roundTrip();
  std::free(xcb_get_input_focus_reply(manager, xcb_get_input_focus(manager), nullptr));
  int pongs = 0;
  while (xcb_generic_event_t* event = xcb_poll_for_event(manager)) {
    const auto* pong = reinterpret_cast<const xcb_client_message_event_t*>(event);
    // Other clients of the shared server may talk to the root window too.
    if ((event->response_type & 0x7f) == XCB_CLIENT_MESSAGE && pong->data.data32[2] == window()) {
      EXPECT_EQ(pong->window, root);
      EXPECT_EQ(pong->type, atom("WM_PROTOCOLS"));
      EXPECT_EQ(pong->data.data32[0], atom("_NET_WM_PING"));
      ++pongs;
    }
    std::free(event);
  }
  xcb_disconnect(manager);
  EXPECT_EQ(pongs, 1);
}

TEST_F(AppWindowTest, StandsLeftOfTheScreenAtItsSizeWithTitleAndMinimum) {
  xcb_get_geometry_reply_t* geometry =
      xcb_get_geometry_reply(connection(), xcb_get_geometry(connection(), window()), nullptr);
  ASSERT_NE(geometry, nullptr);
  // The server's screen is 1280 x 1024.
  EXPECT_EQ(geometry->x, -880);
  EXPECT_EQ(geometry->y, 112);
  EXPECT_EQ(geometry->width, 800);
  EXPECT_EQ(geometry->height, 800);
  std::free(geometry);

  xcb_get_property_reply_t* name = xcb_get_property_reply(
      connection(), xcb_get_property(connection(), 0, window(), XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 0, 64), nullptr);
  ASSERT_NE(name, nullptr);
  EXPECT_EQ(std::string(static_cast<const char*>(xcb_get_property_value(name)),
                        static_cast<size_t>(xcb_get_property_value_length(name))),
            "Quobbin");
  std::free(name);

  // WM_NORMAL_HINTS: flags, x, y, width, height, min width, min height, ...
  xcb_get_property_reply_t* hints = xcb_get_property_reply(
      connection(),
      xcb_get_property(connection(), 0, window(), XCB_ATOM_WM_NORMAL_HINTS, XCB_ATOM_WM_SIZE_HINTS, 0, 18), nullptr);
  ASSERT_NE(hints, nullptr);
  ASSERT_GE(xcb_get_property_value_length(hints), 7 * 4);
  const int32_t* values = static_cast<const int32_t*>(xcb_get_property_value(hints));
  EXPECT_NE(values[0] & 16, 0);  // PMinSize
  EXPECT_EQ(values[5], 400);
  EXPECT_EQ(values[6], 400);
  std::free(hints);
}

// The window manager's icon: the 256-pixel 32-bit image of icon group 23,
// as _NET_WM_ICON's width, height and ARGB pixels.
TEST_F(AppWindowTest, CarriesTheLargeIconForTheWindowManager) {
  const char name[] = "_NET_WM_ICON";
  xcb_intern_atom_reply_t* atom =
      xcb_intern_atom_reply(connection(), xcb_intern_atom(connection(), 1, sizeof name - 1, name), nullptr);
  ASSERT_NE(atom, nullptr);
  xcb_get_property_reply_t* icon = xcb_get_property_reply(
      connection(), xcb_get_property(connection(), 0, window(), atom->atom, XCB_ATOM_CARDINAL, 0, 2 + 256 * 256),
      nullptr);
  std::free(atom);
  ASSERT_NE(icon, nullptr);
  ASSERT_EQ(xcb_get_property_value_length(icon), (2 + 256 * 256) * 4);
  const uint32_t* values = static_cast<const uint32_t*>(xcb_get_property_value(icon));
  EXPECT_EQ(values[0], 256u);
  EXPECT_EQ(values[1], 256u);
  uint32_t opaque = 0;
  for (uint32_t i = 2; i < 2 + 256 * 256; ++i) opaque += (values[i] >> 24) == 0xFF;
  EXPECT_GT(opaque, 0u);
  std::free(icon);
}

TEST_F(AppWindowTest, SizeChangeBeforeTheDeviceRebuildsNothing) {
  ASSERT_EQ(gMemoryArena.renderer->r_device, VK_NULL_HANDLE);
  const uint32_t size[2] = {500, 450};
  xcb_configure_window(connection(), window(), XCB_CONFIG_WINDOW_WIDTH | XCB_CONFIG_WINDOW_HEIGHT, size);
  roundTrip();
  EXPECT_EQ(quitMessages(), 0);
  EXPECT_EQ(gMemoryArena.renderer->r_swapchain, VK_NULL_HANDLE);
  EXPECT_EQ(gMemoryArena.renderer->r_swapchainExtent.width, 0u);
}

TEST(AppWindowPlacement, LeftOfTheMonitorAndVerticallyCentred) {
  struct Case {
    MonitorRect monitor;
    WindowPosition expected;
  };
  const Case cases[] = {
      {{0, 0, 1920, 1080}, {-880, 140}},
      {{1920, 0, 3840, 1200}, {1040, 200}},
      {{0, 0, 1280, 801}, {-880, 0}},     // (801 - 800) / 2 truncates
      {{0, 0, 1024, 768}, {-880, -16}},   // a short monitor: above its top
      {{0, 0, 1024, 767}, {-880, -16}},   // -33 / 2 truncates toward zero
  };
  for (const Case& c : cases) {
    const WindowPosition at = appWindowPosition(c.monitor);
    EXPECT_EQ(at.x, c.expected.x);
    EXPECT_EQ(at.y, c.expected.y);
  }
}

}  // namespace
