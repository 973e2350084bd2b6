/*
 * Owns a C stream that the destructor closes unless close() has already done so.
 */
#include "output_file.h"

OutputFile::OutputFile(const std::string& path) : f(std::fopen(path.c_str(), "w")) {}

OutputFile::~OutputFile() {
  if (f) std::fclose(f);
}

bool OutputFile::close() {
  // The error flag must be read before fclose ends the stream.
  const bool ok = f && std::ferror(f) == 0;
  const bool closed = f && std::fclose(f) == 0;
  f = nullptr;
  return ok && closed;
}
