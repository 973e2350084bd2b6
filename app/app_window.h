#pragma once
// The desktop window of the start-up.
struct AppWindow {
  void* instance;  // the executable's own module
  void* handle;    // the desktop window; kept, stale, after it is destroyed
};
