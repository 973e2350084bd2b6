// The desktop window on X (XCB). The keyboard arrives as the window's key
// events; AppWindow holds the connection (as the module) and the window id.
#include "app/app_window.h"
#include "app/app_window_linux.h"

#include "app/fatal_exit.h"
#include "app/message_queue.h"
#include "app/window_icon.h"
#include "app/window_placement.h"
#include "app/window_resize.h"
#include "core/arena_buffers.h"
#include "core/executable_resources.h"
#include "core/memory_arena.h"
#include "render/desktop_swapchain.h"
#include "resources/resource_ids.h"

#include <xcb/xcb.h>
#include <xcb/xcb_icccm.h>

#include <pthread.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

constexpr char kWindowName[] = "Quobbin";
// WM_CLASS: instance and class name, each NUL-terminated.
constexpr char kWindowClass[] = "Quobbin\0Quobbin";
constexpr uint16_t kIconGroup = RESOURCE_ICON_GROUP;
constexpr uint32_t kEscapeKeysym = 0xff1b;
constexpr uint32_t kMaxEscapeKeys = 8;
constexpr uint32_t kEventMask =
    XCB_EVENT_MASK_KEY_PRESS | XCB_EVENT_MASK_KEY_RELEASE | XCB_EVENT_MASK_STRUCTURE_NOTIFY;

// What the window procedure needs beyond AppWindow; on Windows the system
// keeps the same.
struct XWindowState {
  xcb_connection_t* connection;
  xcb_screen_t* screen;
  xcb_window_t window;
  bool exists;
  pthread_t owner;  // the thread whose queue gets the quit message
  xcb_atom_t protocols;
  xcb_atom_t deleteWindow;
  xcb_atom_t ping;  // XCB_ATOM_NONE when the server has none
  xcb_keycode_t escapeKeys[kMaxEscapeKeys];
  uint32_t escapeKeyCount;
  uint16_t width;
  uint16_t height;
};

XWindowState state;

bool findEscapeKeys(xcb_connection_t* connection) {
  const xcb_setup_t* setup = xcb_get_setup(connection);
  const uint8_t first = setup->min_keycode;
  const uint8_t count = static_cast<uint8_t>(setup->max_keycode - setup->min_keycode + 1);
  xcb_get_keyboard_mapping_reply_t* mapping =
      xcb_get_keyboard_mapping_reply(connection, xcb_get_keyboard_mapping(connection, first, count), nullptr);
  if (mapping == nullptr) return false;
  const xcb_keysym_t* keysyms = xcb_get_keyboard_mapping_keysyms(mapping);
  const uint32_t perKey = mapping->keysyms_per_keycode;
  for (uint32_t key = 0; key < count && perKey > 0; ++key) {
    for (uint32_t column = 0; column < perKey; ++column) {
      if (keysyms[key * perKey + column] == kEscapeKeysym && state.escapeKeyCount < kMaxEscapeKeys) {
        state.escapeKeys[state.escapeKeyCount++] = static_cast<xcb_keycode_t>(first + key);
        break;
      }
    }
  }
  std::free(mapping);  // XCB's own reply storage
  return true;
}

bool isEscape(xcb_keycode_t key) {
  for (uint32_t i = 0; i < state.escapeKeyCount; ++i) {
    if (state.escapeKeys[i] == key) return true;
  }
  return false;
}

bool internAtom(const char* name, xcb_atom_t& atom) {
  xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(
      state.connection, xcb_intern_atom(state.connection, 0, static_cast<uint16_t>(std::strlen(name)), name), nullptr);
  if (reply == nullptr) return false;
  atom = reply->atom;
  std::free(reply);
  return true;
}

// One line on standard error, before the box, for a user who started
// Quobbin without an X server.
void explainMissingDisplay(const char* display) {
  char line[256];
  size_t n = 0;
  auto put = [&](const char* piece) {
    while (*piece != 0 && n < sizeof line - 1) line[n++] = *piece++;
  };
  if (display == nullptr || *display == 0) {
    put("quobbin: no X display (DISPLAY is not set): the desktop window of the start-up needs one");
  } else {
    put("quobbin: cannot connect to the X display \"");
    put(display);
    put("\": the desktop window of the start-up needs one");
  }
  line[n++] = '\n';
  (void)!write(STDERR_FILENO, line, n);
}

void describeWindow(const WindowPosition& at) {
  xcb_connection_t* c = state.connection;
  xcb_icccm_set_wm_name(c, state.window, XCB_ATOM_STRING, 8, sizeof kWindowName - 1, kWindowName);
  xcb_icccm_set_wm_class(c, state.window, sizeof kWindowClass, kWindowClass);
  xcb_atom_t utf8 = XCB_ATOM_NONE;
  xcb_atom_t netName = XCB_ATOM_NONE;
  if (internAtom("UTF8_STRING", utf8) && internAtom("_NET_WM_NAME", netName)) {
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, state.window, netName, utf8, 8, sizeof kWindowName - 1,
                        kWindowName);
  }
  xcb_size_hints_t hints{};
  xcb_icccm_size_hints_set_position(&hints, 1, at.x, at.y);
  xcb_icccm_size_hints_set_size(&hints, 1, kAppWindowSize, kAppWindowSize);
  xcb_icccm_size_hints_set_min_size(&hints, kAppWindowMinimumSize, kAppWindowMinimumSize);
  xcb_icccm_set_wm_normal_hints(c, state.window, &hints);
  xcb_atom_t protocols[2] = {state.deleteWindow, state.ping};
  xcb_icccm_set_wm_protocols(c, state.window, state.protocols, state.ping == XCB_ATOM_NONE ? 1 : 2, protocols);
}

// A window manager's ping (EWMH): the same message back to the root window
// says the window is alive, so it is not offered to be killed as hung.
void answerPing(const xcb_client_message_event_t& ping) {
  xcb_client_message_event_t pong = ping;
  pong.response_type = XCB_CLIENT_MESSAGE;
  pong.window = state.screen->root;
  xcb_send_event(state.connection, 0, state.screen->root,
                 XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY | XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT,
                 reinterpret_cast<const char*>(&pong));
  xcb_flush(state.connection);
}

// The icon where the executable carries it as raw data; a window manager
// that takes none ignores the property.
void setWindowIcon() {
  const uint8_t* file = nullptr;
  uint64_t size = 0;
  IconImage image;
  xcb_atom_t netIcon = XCB_ATOM_NONE;
  if (findRawResource(kIconGroup, &file, &size) != ResourceLookup::found || !findIconImage32(file, size, image) ||
      !internAtom("_NET_WM_ICON", netIcon)) {
    return;
  }
  const uint64_t length = netWmIconLength(image);
  ShortBuffer cardinals = ShortBuffer::create(static_cast<uint32_t>(length * sizeof(uint32_t)));
  if (cardinals.data() == nullptr) return;
  writeNetWmIcon(image, static_cast<uint32_t*>(cardinals.data()));
  xcb_change_property(state.connection, XCB_PROP_MODE_REPLACE, state.window, netIcon, XCB_ATOM_CARDINAL, 32,
                      static_cast<uint32_t>(length), cardinals.data());
  // The request is copied out before the storage goes back.
  xcb_flush(state.connection);
  cardinals.release();
}

}  // namespace

void appWindowProc(const xcb_generic_event_t* event) {
  if (!state.exists) return;
  switch (event->response_type & 0x7f) {
    case XCB_KEY_PRESS: {
      const auto* key = reinterpret_cast<const xcb_key_press_event_t*>(event);
      if (key->event == state.window && isEscape(key->detail)) postQuitMessage(0);
      break;
    }
    case XCB_CLIENT_MESSAGE: {
      // The close request: the window stays, only the quit message is posted.
      const auto* message = reinterpret_cast<const xcb_client_message_event_t*>(event);
      if (message->window != state.window || message->type != state.protocols) break;
      if (message->data.data32[0] == state.deleteWindow) postQuitMessage(0);
      if (state.ping != XCB_ATOM_NONE && message->data.data32[0] == state.ping) answerPing(*message);
      break;
    }
    case XCB_CONFIGURE_NOTIFY: {
      // Also sent for moves and restacking; only a new size counts. X has no
      // minimised size type: an iconified window is unmapped instead.
      const auto* configure = reinterpret_cast<const xcb_configure_notify_event_t*>(event);
      if (configure->window != state.window ||
          !sizeChangeRebuildsSwapchain(kSizeRestored, configure->width, configure->height)) {
        break;
      }
      if (configure->width == state.width && configure->height == state.height) break;
      state.width = configure->width;
      state.height = configure->height;
      rebuildSwapchain();
      break;
    }
    default:
      break;
  }
}

xcb_connection_t* appWindowConnection() {
  if (state.connection == nullptr || pthread_equal(state.owner, pthread_self()) == 0) return nullptr;
  return state.connection;
}

void registerKeyboard() {
  int screenNumber = 0;
  state.connection = xcb_connect(nullptr, &screenNumber);
  if (xcb_connection_has_error(state.connection) != 0) {
    // The box's text is the same on both systems; here one line more says
    // what this system lacks.
    explainMissingDisplay(std::getenv("DISPLAY"));
    fatalExit("Failure during registration of keyboard");
  }
  if (!findEscapeKeys(state.connection)) fatalExit("Failure during registration of keyboard");
  xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(state.connection));
  for (int i = 0; i < screenNumber && screens.rem > 0; ++i) xcb_screen_next(&screens);
  state.screen = screens.rem > 0 ? screens.data : nullptr;
}

void createAppWindow() {
  AppWindow& app = *gMemoryArena.window;
  // The connection and screen play the part of the registered class.
  if (state.connection == nullptr || xcb_connection_has_error(state.connection) != 0 || state.screen == nullptr ||
      !internAtom("WM_PROTOCOLS", state.protocols) || !internAtom("WM_DELETE_WINDOW", state.deleteWindow)) {
    fatalExit("Failure during RegisterClassEx");
  }
  app.instance = state.connection;
  if (!internAtom("_NET_WM_PING", state.ping)) state.ping = XCB_ATOM_NONE;

  // The monitor is the screen.
  const MonitorRect monitor = {0, 0, state.screen->width_in_pixels, state.screen->height_in_pixels};
  const WindowPosition at = appWindowPosition(monitor);
  state.window = xcb_generate_id(state.connection);
  // No background: the window's area is never erased or painted here.
  const uint32_t values[2] = {XCB_BACK_PIXMAP_NONE, kEventMask};
  xcb_generic_error_t* error = xcb_request_check(
      state.connection,
      xcb_create_window_checked(state.connection, XCB_COPY_FROM_PARENT, state.window, state.screen->root,
                                static_cast<int16_t>(at.x), static_cast<int16_t>(at.y), kAppWindowSize,
                                kAppWindowSize, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT, state.screen->root_visual,
                                XCB_CW_BACK_PIXMAP | XCB_CW_EVENT_MASK, values));
  if (error != nullptr || state.window == static_cast<xcb_window_t>(-1)) {
    std::free(error);
    fatalExit("Failure during CreateWindowEx");
  }
  app.handle = reinterpret_cast<void*>(static_cast<uintptr_t>(state.window));
  state.exists = true;
  state.owner = pthread_self();
  state.width = kAppWindowSize;
  state.height = kAppWindowSize;

  describeWindow(at);
  setWindowIcon();
  xcb_map_window(state.connection, state.window);
  xcb_flush(state.connection);
}

void destroyAppWindow() {
  if (!state.exists) return;
  xcb_destroy_window(state.connection, state.window);
  xcb_flush(state.connection);
  state.exists = false;
}
