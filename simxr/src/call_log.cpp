#include "call_log.h"

#include "enum_names.h"
#include "objects.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace simxr {

namespace {

constexpr const char* kCallLogVariable = "SIMXR_CALL_LOG";

// Opened at the first call, truncated then, kept for the process.
std::FILE* callLog() {
  static std::FILE* file = [] {
    const char* path = std::getenv(kCallLogVariable);
    if (path == nullptr || *path == 0) return static_cast<std::FILE*>(nullptr);
    std::FILE* f = std::fopen(path, "w");
    if (f == nullptr) std::fprintf(stderr, "simxr: cannot write the call log %s\n", path);
    return f;
  }();
  return file;
}

}  // namespace

void logCall(const char* function, XrResult result) {
  std::FILE* file = callLog();
  if (file == nullptr) return;
  uint64_t frame = 0;
  if (Instance* inst = find<Instance>(runtime().newestInstance)) {
    if (Session* s = sessionOf(inst->session)) frame = s->framesWaited;
  }
  // A wait that failed started no frame; it still belongs to the next one.
  if (std::strcmp(function, "xrWaitFrame") == 0 && XR_FAILED(result)) ++frame;
  const char* name = resultName(result);
  if (name != nullptr) {
    std::fprintf(file, "%llu,%s,%s\n", static_cast<unsigned long long>(frame), function, name);
  } else {
    std::fprintf(file, "%llu,%s,%d\n", static_cast<unsigned long long>(frame), function, static_cast<int>(result));
  }
  std::fflush(file);
}

}  // namespace simxr
