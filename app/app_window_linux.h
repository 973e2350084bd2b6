#pragma once
// The X backend's window procedure and connection, for the event pump
// (window_events_linux.cpp).
#include <xcb/xcb.h>

// The window procedure: acts on one X event of the desktop window; nothing
// once the window is destroyed.
void appWindowProc(const xcb_generic_event_t* event);

// The connection whose events belong to the calling thread, or null (no
// connection, or another thread than the one that made the window).
xcb_connection_t* appWindowConnection();
