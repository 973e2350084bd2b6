/*
 * Compares the load address dladdr reports for the given address with this function's own; an
 * address in no loaded object gives false.
 */
#include "tests/xr/called_from_executable.h"

#include <dlfcn.h>

bool calledFromThisExecutable(const void* returnAddress) {
  static const void* const executableBase = [] {
    Dl_info self{};
    dladdr(reinterpret_cast<const void*>(&calledFromThisExecutable), &self);
    return self.dli_fbase;
  }();
  Dl_info caller{};
  return dladdr(returnAddress, &caller) != 0 && caller.dli_fbase == executableBase;
}
