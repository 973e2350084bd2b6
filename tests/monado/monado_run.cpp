/*
 * Prepares the environment in which quobbin loads Monado, and afterwards turns what the run left
 * behind into a judgement or a list of reasons. monadoRun comes before the run, because its result
 * is the variables the process starts with; the port it picks goes both into Monado's
 * configuration and back to the caller, whose remote user connects to it. After the run, the trace
 * path from that same setup goes to judgeTrace with the console text, and whyMonadoFailed filters
 * the captured output.
 */
#include "monado/monado_run.h"

#include "monado/remote_driver.h"

#include <filesystem>
#include <iterator>
#include <fstream>
#include <sstream>

namespace fs = std::filesystem;

namespace {

// Finds the layer by searching each manifest's text for its name, so the manifest's file name does
// not matter. Empty when no manifest names it.
std::string coreValidationLayerFolder() {
  const fs::path folder = "/usr/share/openxr/1/api_layers/explicit.d";
  // With an error code a missing folder gives an empty loop instead of an exception.
  std::error_code error;
  for (const fs::directory_entry& entry : fs::directory_iterator(folder, error)) {
    std::ifstream in(entry.path());
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (text.find("XR_APILAYER_LUNARG_core_validation") != std::string::npos) return folder.string();
  }
  return {};
}

}  // namespace

MonadoRun monadoRun(const std::string& name, MonadoLayers layers) {
  MonadoRun setup;
  setup.port = freeLoopbackPort();
  const fs::path config = fs::path(QUOBBIN_TEST_RUNS) / (name + "_monado");
  fs::remove_all(config);
  fs::create_directories(config / "monado");
  // The temporary stream closes at the end of the statement, so the file is complete before Monado
  // can read it.
  std::ofstream(config / "monado" / "config_v0.json")
      << "{\"active\": \"remote\", \"remote\": {\"version\": 0, \"port\": " << setup.port << ", \"view_count\": 2}}\n";
  setup.environment = {
      "XR_RUNTIME_JSON=" QUOBBIN_MONADO_MANIFEST,
      "XDG_CONFIG_HOME=" + config.string(),
      // A window of the X server's size, not a display of its own.
      "XRT_COMPOSITOR_FORCE_XCB=1",
      "XRT_COMPOSITOR_XCB_FULLSCREEN=1",
      // Eye images of a fifth of the display's size: lavapipe draws them on
      // the CPU.
      "XRT_COMPOSITOR_SCALE_PERCENTAGE=20",
  };
  if (layers == MonadoLayers::traceAndValidation) {
    // Only the path is made here; the file belongs in the run's own folder.
    setup.layerTrace = (fs::path(QUOBBIN_TEST_RUNS) / name / "layer.csv").string();
    // The first layer named is the one nearest the app.
    setup.environment.push_back("XR_ENABLE_API_LAYERS=XR_APILAYER_QUOBBIN_trace:XR_APILAYER_LUNARG_core_validation");
    setup.environment.push_back("XR_API_LAYER_PATH=" QUOBBIN_TRACE_LAYER_DIR ":" + coreValidationLayerFolder());
    setup.environment.push_back("QUOBBIN_LAYER_TRACE=" + setup.layerTrace);
  }
  return setup;
}

LatencyReport judgeTrace(const std::string& trace, const std::string& console) {
  const std::string consolePath = trace + ".console.txt";
  // latency-report takes files, so the console is written beside the trace, as
  // layer.csv.console.txt for layer.csv.
  std::ofstream(consolePath, std::ios::binary) << console;
  return judgeWithLatencyReport(QUOBBIN_LATENCY_REPORT, trace, consolePath);
}

std::string readWholeFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

bool sessionFailed(const std::string& console) {
  // The leading newline ties the match to the start of a console line.
  return console.find("\nFailed to create OpenXR session") != std::string::npos;
}

std::string whyMonadoFailed(const RunResult& run) {
  std::string reasons;
  if (run.errors.find("Fatal Error: Cannot create Logical Device") != std::string::npos) {
    reasons += "  The Vulkan device lacks a device extension Monado asks for through XR_KHR_vulkan_enable: Monado "
               "unpatched asks for VK_KHR_external_fence_fd and VK_KHR_external_semaphore_fd, which lavapipe "
               "lacks (scripts/monado.patch makes them optional).\n";
  }
  std::istringstream errors(run.errors);
  for (std::string line; std::getline(errors, line);) {
    // rfind at position 0 is a starts-with test: a bare ERROR counts only at the start of a line,
    // "ERROR [" anywhere in it. A line matching several patterns is still added once.
    if (line.rfind("ERROR", 0) == 0 || line.find("ERROR [") != std::string::npos || line.rfind("Fatal Error", 0) == 0 ||
        line.find("XR_ERROR") != std::string::npos || line.find("VK_ERROR") != std::string::npos) {
      reasons += "  " + line + "\n";
    }
  }
  std::istringstream console(run.console);
  for (std::string line; std::getline(console, line);) {
    if (line.find("Fail") != std::string::npos || line.find("Error") != std::string::npos) {
      reasons += "  quobbin: " + line + "\n";
    }
  }
  return reasons.empty() ? std::string() : "Why, by Monado's and quobbin's lines:\n" + reasons;
}
