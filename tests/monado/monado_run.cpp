#include "monado/monado_run.h"

#include "monado/remote_driver.h"

#include <filesystem>
#include <fstream>
#include <sstream>

namespace fs = std::filesystem;

MonadoRun monadoRun(const std::string& name) {
  MonadoRun setup;
  setup.port = freeLoopbackPort();
  const fs::path config = fs::path(QUOBBIN_TEST_RUNS) / (name + "_monado");
  fs::remove_all(config);
  fs::create_directories(config / "monado");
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
  return setup;
}

std::string whyMonadoFailed(const RunResult& run) {
  std::string reasons;
  std::istringstream errors(run.errors);
  for (std::string line; std::getline(errors, line);) {
    if (line.rfind("ERROR", 0) == 0 || line.find("ERROR [") != std::string::npos ||
        line.rfind("WARNING in", 0) == 0 || line.find("VK_ERROR") != std::string::npos) {
      reasons += "  " + line + "\n";
    }
  }
  std::istringstream console(run.console);
  for (std::string line; std::getline(console, line);) {
    if (line.find("Fail") != std::string::npos || line.find("Error") != std::string::npos) {
      reasons += "  quobbin: " + line + "\n";
    }
  }
  return reasons.empty() ? std::string() : "Monado's and quobbin's failure lines:\n" + reasons;
}
