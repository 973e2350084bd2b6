#pragma once
// Captures what the process writes to one file descriptor while it lives,
// so tests can compare console transcripts and error boxes byte for byte.
#include "tests/support/test_output.h"

#include <cstdio>
#include <string>
#include <unistd.h>

class DescriptorCapture {
 public:
  explicit DescriptorCapture(int fd) : fd_(fd) {
    std::fflush(nullptr);
    file_ = makeTestFile();
    saved_ = dup(fd_);
    dup2(fileno(file_), fd_);
  }
  ~DescriptorCapture() {
    restore();
    if (file_ != nullptr) std::fclose(file_);
  }
  DescriptorCapture(const DescriptorCapture&) = delete;
  DescriptorCapture& operator=(const DescriptorCapture&) = delete;

  // Stops capturing and returns everything written since the start.
  std::string take() {
    restore();
    std::string text;
    if (file_ == nullptr) return text;
    std::rewind(file_);
    char buffer[4096];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, file_)) > 0) text.append(buffer, n);
    std::fclose(file_);
    file_ = nullptr;
    return text;
  }

 private:
  void restore() {
    if (saved_ < 0) return;
    std::fflush(nullptr);
    dup2(saved_, fd_);
    close(saved_);
    saved_ = -1;
  }

  int fd_;
  std::FILE* file_ = nullptr;
  int saved_ = -1;
};
