#pragma once
// A modal box with one OK button and no owner window. Execution continues
// when it is closed. Texts are ASCII.
void showMessageBox(const char* caption, const char* text);

// The caption of every box that reports a failure.
constexpr char kFatalErrorCaption[] = "Fatal Error";
