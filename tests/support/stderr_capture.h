#pragma once
// Captures standard error (descriptor 2) while it lives: on Linux every
// message box of the system is a "caption: text" line there, after a line
// feed of its own.
#include "tests/support/descriptor_capture.h"

class StderrCapture : public DescriptorCapture {
 public:
  StderrCapture() : DescriptorCapture(STDERR_FILENO) {}
};
