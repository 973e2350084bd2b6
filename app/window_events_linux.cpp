#include "app/window_events.h"

#include "app/app_window_linux.h"

#include <cstdlib>

// Every X event present goes to the window procedure, as a platform with a
// window manager dispatches them; none is waited for.
void pumpWindowEvents() {
  xcb_connection_t* connection = appWindowConnection();
  if (connection == nullptr) return;
  while (xcb_generic_event_t* event = xcb_poll_for_event(connection)) {
    appWindowProc(event);
    std::free(event);  // XCB's own event storage
  }
}
