/*
 * xrSucceeded passes a negative result to reportXrResult, which names it through the instance in
 * gMemoryArena.xr, so that pointer must be set first.
 */
#include "xr/xr_result_report.h"

#include "app/console_out.h"
#include "core/arena_string.h"
#include "core/memory_arena.h"
#include "xr/xr_context.h"

namespace {

constexpr uint16_t kResultNameCapacity = 64;  // XR_MAX_RESULT_STRING_SIZE

}  // namespace

void reportXrResult(const char* text, XrResult result) {
  ArenaString name = ArenaString::create(kResultNameCapacity);
  if (xrResultToString(gMemoryArena.xr->m_instance, result, name.data()) != XR_SUCCESS) name.data()[0] = 0;
  ConsoleOut out;
  out.open();
  out.writeText(text).writeText(name.data());
  name.release();
}

bool xrSucceeded(XrResult result, const char* failureText) {
  // True for zero and above: XR_TIMEOUT_EXPIRED, which is 1, passes without a report.
  if (XR_SUCCEEDED(result)) return true;
  reportXrResult(failureText, result);
  return false;
}
