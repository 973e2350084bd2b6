#pragma once
// A file opened for writing that closes itself on every way out, and says at
// the end whether all of it reached the disk.
#include <cstdio>
#include <string>

struct OutputFile {
  explicit OutputFile(const std::string& path);
  ~OutputFile();
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  // False when a write failed or the file could not be closed (or opened).
  bool close();

  std::FILE* f;  // null when the file could not be opened
};
