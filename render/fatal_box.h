#pragma once
// The renderer's error box: caption "Fatal Error", the given text, OK.
// Execution goes on once it is closed.
void fatalBox(const char* text);
