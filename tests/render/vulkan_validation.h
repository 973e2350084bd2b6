#pragma once
// Runs every Vulkan instance of the test process with the Khronos
// validation layer, its messages (errors, warnings, performance warnings)
// going to a log file in the test's output folder, so a test can fail on
// any message. Must be called before the first instance is created.
#include "tests/support/test_output.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>

namespace validation_detail {

inline std::string logPath;
inline std::string directory;

inline void removeFiles() {
  std::remove(logPath.c_str());
  std::remove((directory + "/vk_layer_settings.txt").c_str());
  rmdir(directory.c_str());
}

}  // namespace validation_detail

inline void enableValidationLog() {
  if (!validation_detail::logPath.empty()) return;
  const std::string dir = makeTestDirectory("validation");
  if (dir.empty()) return;
  validation_detail::directory = dir;
  validation_detail::logPath = dir + "/validation.log";
  std::atexit(validation_detail::removeFiles);
  std::ofstream settings(dir + "/vk_layer_settings.txt");
  settings << "khronos_validation.debug_action = VK_DBG_LAYER_ACTION_LOG_MSG\n"
           << "khronos_validation.report_flags = error,warn,perf\n"
           << "khronos_validation.log_filename = " << validation_detail::logPath << "\n";
  settings.close();
  setenv("VK_LAYER_SETTINGS_PATH", dir.c_str(), 1);
  setenv("VK_INSTANCE_LAYERS", "VK_LAYER_KHRONOS_validation", 1);
}

inline bool validationLogExists() { return access(validation_detail::logPath.c_str(), F_OK) == 0; }

// Everything the layer has logged so far.
inline std::string validationLog() {
  std::ifstream log(validation_detail::logPath);
  std::stringstream text;
  text << log.rdbuf();
  return text.str();
}
