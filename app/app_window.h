#pragma once
// The desktop window of the start-up and the keyboard that can close it.

// On Windows: the module instance and the window handle. On X: the
// connection and the window id.
struct AppWindow {
  void* instance;  // the executable's own module
  void* handle;    // the desktop window; kept, stale, after it is destroyed
};

// Start-up step 2, before the window exists: keyboard input for the window.
// A refusal shows "Failure during registration of keyboard" and ends the
// process with exit code 1.
void registerKeyboard();

// Start-up step 3: registers the class, creates, places and shows the
// window and fills AppWindow. Failures end the process with exit code 1
// after their "Fatal Error" box.
void createAppWindow();

// Start-up step 6: the window goes; AppWindow keeps its stale values. On X
// the connection stays open, as the desktop surface still refers to it.
void destroyAppWindow();
