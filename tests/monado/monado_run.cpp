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

bool sessionFailed(const std::string& console) {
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
