#include "faults.h"

#include "objects.h"

#include <cstring>

namespace simxr {

std::optional<XrResult> injectedFault(const char* function) {
  Instance* inst = find<Instance>(runtime().newestInstance);
  if (!inst) return std::nullopt;
  uint64_t frame = 0;
  if (Session* s = sessionOf(inst->session)) frame = s->framesWaited;
  // xrWaitFrame belongs to the frame it is about to start.
  if (std::strcmp(function, "xrWaitFrame") == 0) ++frame;
  for (Fault& f : inst->scenario.faults) {
    if (f.function != function || f.spent) continue;
    if (f.mode == FaultMode::Always) return f.result;
    if (frame < f.frame) continue;
    if (f.mode == FaultMode::Once) f.spent = true;
    return f.result;
  }
  return std::nullopt;
}

}  // namespace simxr
