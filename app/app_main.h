#pragma once
// The main function that the process entry calls. The command line is not
// interpreted; the show state is not used. Returns the exit code.
int appMain(void* instance, void* unusedInstance, const char16_t* commandLine, int showState);

// The start-up steps in their fixed order, from the memory arena to the XR
// session; appMain runs them before its loop.
void startUp();
