#pragma once
#include "app/message_queue.h"

// The main function that the process entry calls. The command line is not
// interpreted; the show state is not used. Returns the exit code.
int appMain(void* instance, void* unusedInstance, const char16_t* commandLine, int showState);

// The start-up steps in their fixed order, from the memory arena to the XR
// session; appMain runs them before its loop.
void startUp();

// What one pass of the main loop did.
struct LoopPass {
  bool ranFrame;  // the session was running: the pass ran one XR frame
  bool sawQuit;   // the drained queue held the quit message
};

// One pass of the main loop: at most one OpenXR event, then one XR frame
// while the session runs or a sleep of 20 ms, then every window message
// present, taken into `message`. appMain repeats it until a pass saw the
// quit message.
LoopPass runLoopPass(WindowMessage& message);
