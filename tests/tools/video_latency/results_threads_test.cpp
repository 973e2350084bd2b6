// The trials are measured at once and the pictures read and drawn at once,
// on as many threads as the cores a run is given: what the tool prints and
// writes must not depend on how many that is, nor on which thread finishes
// first. A run pinned to one core, where everything goes one after another,
// against a run on every core this test was given.
#include "tool_run.h"

#include <gtest/gtest.h>
#include <sched.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

namespace {

// The run's stdout, its own folder's name taken out.
std::string reportOf(const ToolRun& run) {
  std::string out = run.out;
  for (size_t at = out.find(run.outDir); at != std::string::npos; at = out.find(run.outDir, at))
    out.replace(at, run.outDir.size(), "OUT");
  return out;
}

std::vector<std::string> filesIn(const std::string& dir) {
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(dir)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

TEST(ResultsOnThreads, AreTheSameOnOneCoreAsOnMany) {
  cpu_set_t given;
  ASSERT_EQ(sched_getaffinity(0, sizeof given, &given), 0);
  if (CPU_COUNT(&given) < 2) GTEST_SKIP() << "one core given: nothing runs at once";
  const std::string dir = workDir("results_on_threads");
  // Four trials, a keyframe between each and the next: four readers for the pictures.
  const MadeVideo v = makeShortClip(dir, "mp4", SynthScene{}, {25.0, 38.0, 31.0, 44.0}, "libx264");
  ASSERT_TRUE(v.ok) << v.error;

  cpu_set_t one;
  CPU_ZERO(&one);
  for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
    if (CPU_ISSET(cpu, &given)) {
      CPU_SET(cpu, &one);
      break;
    }
  // The tool inherits this thread's cores.
  ASSERT_EQ(sched_setaffinity(0, sizeof one, &one), 0);
  const ToolRun serial = runTool(v.path, {}, dir + "/one-core");
  ASSERT_EQ(sched_setaffinity(0, sizeof given, &given), 0);
  const ToolRun parallel = runTool(v.path, {}, dir + "/all-cores");

  ASSERT_EQ(serial.exitCode, 0) << serial.err;
  ASSERT_EQ(parallel.exitCode, 0) << parallel.err;
  ASSERT_EQ(serial.trials.size(), 4u);
  EXPECT_EQ(reportOf(serial), reportOf(parallel));
  EXPECT_EQ(serial.err, parallel.err);
  const std::vector<std::string> files = filesIn(serial.outDir);
  EXPECT_EQ(files, filesIn(parallel.outDir));
  for (const char* expected : {"trials.csv", "signals.csv", "summary.csv", "lag.csv", "plot.png", "trial4.png",
                               "onset4.png"})
    EXPECT_TRUE(std::find(files.begin(), files.end(), expected) != files.end()) << expected;
  for (const std::string& f : files)
    EXPECT_TRUE(readText(serial.outDir + "/" + f) == readText(parallel.outDir + "/" + f)) << f << " differs";
}

}  // namespace
