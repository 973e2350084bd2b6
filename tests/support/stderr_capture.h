#pragma once
// Captures standard error (descriptor 2) while it lives: on Linux every
// message box of the system is a "caption: text" line there.
#include "tests/support/descriptor_capture.h"

class StderrCapture : public DescriptorCapture {
 public:
  StderrCapture() : DescriptorCapture(STDERR_FILENO) {}
};
