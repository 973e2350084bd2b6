// What the end-to-end tests of a build really run: that build's quobbin,
// with that build's simulated headset loaded into it, and in a sanitizer
// build the sanitizer runtimes inside the process.
#include "tests/xr/quobbin_run.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;

// Splits at whitespace, so a blank text gives an empty list, and the test below then expects none
// of the three libraries.
std::vector<std::string> words(const std::string& text) {
  std::istringstream in(text);
  std::vector<std::string> list;
  for (std::string word; in >> word;) list.push_back(word);
  return list;
}

TEST(XrProcess, QuobbinIsThisBuildsWithThisBuildsRuntimeAndSanitizers) {
  std::string executable, maps;
  const RunResult run = runQuobbin({.name = "process",
                                    .scenario = "eye 32 32\n",
                                    .until = "\nOpenXR Session State Change: [5] Focused",
                                    .whileRunning = [&](pid_t pid) {
                                      // The link and the map can be read only while the process
                                      // lives, so both are copied out here and compared after the
                                      // run.
                                      const std::string proc = "/proc/" + std::to_string(pid);
                                      executable = fs::read_symlink(proc + "/exe").string();
                                      std::ifstream in(proc + "/maps");
                                      std::stringstream text;
                                      text << in.rdbuf();
                                      maps = text.str();
                                    }});
  ASSERT_TRUE(reachedUntil(run));
  // Both sides are resolved, so symlinks or ".." in either path cannot make one file look like
  // two.
  EXPECT_EQ(fs::canonical(executable), fs::canonical(QUOBBIN_EXECUTABLE));
  const fs::path runtime = fs::canonical(fs::path(QUOBBIN_SIMXR_MANIFEST).parent_path() / "libsimxr.so");
  // A mapping's line ends with its file's path. The space before and the newline after make the
  // whole path match, so a libsimxr.so from another directory does not count.
  EXPECT_THAT(maps, HasSubstr(" " + runtime.string() + "\n"));

  const std::vector<std::string> expected = words(QUOBBIN_SANITIZER_RUNTIMES);
  // Checked both ways: a listed library must be mapped, an unlisted one must not be.
  for (const std::string library : {"libasan", "libubsan", "libtsan"}) {
    const bool wanted = std::find(expected.begin(), expected.end(), library) != expected.end();
    // The text after ".so" is left open, so "/libasan.so" also matches a name with a version
    // suffix.
    const bool mapped = maps.find("/" + library + ".so") != std::string::npos;
    EXPECT_EQ(mapped, wanted) << library << (wanted ? " is not in quobbin" : " is in quobbin, but not of this build");
  }
}

}  // namespace
