// Scripted fault injection: a named function returns a chosen XrResult.
// An injected failure, or a success code that says nothing happened
// (XR_EVENT_UNAVAILABLE, XR_TIMEOUT_EXPIRED), replaces the call: it changes
// nothing. Any other injected success code lets the call do its work and
// then takes the place of its own result.
#pragma once

#include "scenario.h"

#include <openxr/openxr.h>

#include <optional>

namespace simxr {

// The injected result for this call, from the newest instance's scenario or,
// for a call made before there is any instance, from the scenario file.
// xrCreateInstance gets none here: it looks at the scenario it reads.
std::optional<XrResult> injectedFault(const char* function);

// The scenario's 'always' fault for a function.
std::optional<XrResult> scenarioFault(const Scenario& scenario, const char* function);

bool faultDoesTheWork(XrResult injected);

// The success code injected into the call now running on this thread, for
// calls whose work depends on it (xrSyncActions, xrGetReferenceSpaceBoundsRect).
std::optional<XrResult> injectedSuccess();

class InjectedSuccessScope {
 public:
  explicit InjectedSuccessScope(XrResult code);
  ~InjectedSuccessScope();
  InjectedSuccessScope(const InjectedSuccessScope&) = delete;
  InjectedSuccessScope& operator=(const InjectedSuccessScope&) = delete;

 private:
  std::optional<XrResult> previous_;
};

}  // namespace simxr
