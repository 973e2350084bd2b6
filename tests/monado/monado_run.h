#pragma once
// Quobbin on Monado built from Debian's sources (scripts/build-monado.sh),
// in-process: its remote driver on a port of the run's own, its main
// compositor's window filling the tests' X server.
#include "tests/support/latency_report_run.h"
#include "tests/xr/quobbin_run.h"

#include <cstdint>
#include <string>
#include <vector>

struct MonadoRun {
  uint16_t port = 0;                     // the remote driver's
  std::vector<std::string> environment;  // for RunOptions::environment
  std::string layerTrace;                // the trace layer's file, when it is on
};

enum class MonadoLayers {
  none,
  // XR_APILAYER_QUOBBIN_trace, and below it the OpenXR core validation
  // layer (the run's validation: RunValidation::both), which so checks
  // every call the trace layer passes on.
  traceAndValidation,
};

// Monado's configuration for the run `name`, in a folder beside the run's
// own (which runQuobbin empties).
MonadoRun monadoRun(const std::string& name, MonadoLayers layers = MonadoLayers::none);

// latency-report's judgement of a trace, with quobbin's console.
LatencyReport judgeTrace(const std::string& trace, const std::string& console);

// The whole of a file; empty when it cannot be read.
std::string readWholeFile(const std::string& path);

// True once the console shows that quobbin has no session on Monado: the
// run can stop waiting.
bool sessionFailed(const std::string& console);

// What in a failed run names the reason: the known causes by name, then
// Monado's error lines and the failures quobbin reported.
std::string whyMonadoFailed(const RunResult& run);
