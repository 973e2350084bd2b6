#pragma once
// For tests that take the place of a Vulkan entry point: tells the system's
// own calls (its code is linked into the test executable) from those of the
// runtime and the driver, which are libraries of their own.
bool calledFromThisExecutable(const void* returnAddress);
