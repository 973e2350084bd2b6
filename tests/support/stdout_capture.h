#pragma once
// Captures what the process writes to standard output (descriptor 1) while
// it lives, so tests can compare console transcripts byte for byte.
#include "tests/support/descriptor_capture.h"

class StdoutCapture : public DescriptorCapture {
 public:
  StdoutCapture() : DescriptorCapture(STDOUT_FILENO) {}
};
