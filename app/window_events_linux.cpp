#include "app/window_events.h"

// Replaced by the XCB window code once the desktop window exists.
void pumpWindowEvents() {}
