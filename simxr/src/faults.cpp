/*
 * Looks up the scripted result for a call and keeps an injected success code per thread while the
 * call does its work. With a live newest instance the faults come from its scenario, where their
 * spent marks persist; before that the scenario is loaded afresh for each lookup.
 */
#include "faults.h"

#include "internal.h"
#include "objects.h"

#include <cstring>

namespace simxr {

namespace {
thread_local std::optional<XrResult> tInjectedSuccess;
}  // namespace

std::optional<XrResult> scenarioFault(const Scenario& scenario, const char* function) {
  for (const Fault& f : scenario.faults)
    if (f.mode == FaultMode::Always && f.function == function) return f.result;
  return std::nullopt;
}

std::optional<XrResult> injectedFault(const char* function) {
  if (std::strcmp(function, "xrCreateInstance") == 0) return std::nullopt;
  Instance* inst = find<Instance>(runtime().newestInstance);
  if (!inst) {
    if (!calledBeforeInstance(function)) return std::nullopt;
    // A problem with the file is for xrCreateInstance to report.
    const std::optional<Scenario> scenario = loadScenario(false);
    return scenario ? scenarioFault(*scenario, function) : std::nullopt;
  }
  uint64_t frame = 0;
  if (Session* s = sessionOf(inst->session)) frame = s->framesWaited;
  // xrWaitFrame belongs to the frame it is about to start.
  if (std::strcmp(function, "xrWaitFrame") == 0) ++frame;
  // The first applicable entry in list order wins. With framesWaited at 2, a fault for frame 3 is
  // passed over, except for xrWaitFrame, whose count is already 3. A Once fault is then spent, so
  // later calls fall through to the entries after it.
  for (Fault& f : inst->scenario.faults) {
    if (f.function != function || f.spent) continue;
    if (f.mode == FaultMode::Always) return f.result;
    if (frame < f.frame) continue;
    if (f.mode == FaultMode::Once) f.spent = true;
    return f.result;
  }
  return std::nullopt;
}

bool faultDoesTheWork(XrResult injected) {
  return XR_SUCCEEDED(injected) && injected != XR_EVENT_UNAVAILABLE && injected != XR_TIMEOUT_EXPIRED;
}

std::optional<XrResult> injectedSuccess() { return tInjectedSuccess; }

InjectedSuccessScope::InjectedSuccessScope(XrResult code) : previous_(tInjectedSuccess) { tInjectedSuccess = code; }

InjectedSuccessScope::~InjectedSuccessScope() { tInjectedSuccess = previous_; }

}  // namespace simxr
