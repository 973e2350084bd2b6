#pragma once
// The app's own start-up inside the test process, on the simulated headset
// with a scenario: for tests that run the app's own loop passes
// (runLoopPass) one at a time and look inside between them. Once per
// process: it makes the arena.
#include "app/app_main.h"

#include <filesystem>
#include <string>

// Points the runtime, the trace and the sound device at `directory`, then
// starts up; false (with the reason in `problem`) when it cannot.
bool startAppInProcess(const std::filesystem::path& directory, const std::string& scenario, std::string& problem);

// Waits until the audio thread has set itself up (it takes long storage
// while it does); false after a generous deadline.
bool waitForAudioSetUp();

// The XR teardown, then the renderer's.
void stopAppInProcess();
