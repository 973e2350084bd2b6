#pragma once
// Where a test writes its files: QUOBBIN_TEST_OUTPUT_DIR, a folder of the
// build that quobbin_test gives each test executable. The cases of one
// executable run side by side under ctest, so every name made here is the
// process's own.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

// A new folder "<prefix>-XXXXXX" there; empty when it cannot be made.
inline std::string makeTestDirectory(const std::string& prefix) {
  std::string path = std::string(QUOBBIN_TEST_OUTPUT_DIR) + "/" + prefix + "-XXXXXX";
  if (mkdtemp(path.data()) == nullptr) return {};
  return path;
}

// A file there for reading and writing, already unlinked, so it goes when
// it is closed; null when it cannot be made.
inline std::FILE* makeTestFile() {
  std::string path = std::string(QUOBBIN_TEST_OUTPUT_DIR) + "/file-XXXXXX";
  const int fd = mkstemp(path.data());
  if (fd < 0) return nullptr;
  unlink(path.c_str());
  return fdopen(fd, "w+");
}
