// A frame whose geometry buffer cannot be mapped: the app's calls to
// vkMapMemory are made to fail for a few frames in the middle of a
// measurement. Nothing is copied through the missing mapping, both eyes are
// still cleared, the box names the call, and the measurement goes on in
// step: the test advanced in those frames as in every other.
#include "core/memory_arena.h"
#include "tests/support/stderr_capture.h"
#include "tests/support/stdout_capture.h"
#include "tests/xr/called_from_executable.h"
#include "tests/xr/in_process_app.h"
#include "tests/xr/motion_expectation.h"
#include "tests/xr/simxr_trace.h"
#include "xr/xr_context.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <vulkan/vulkan_core.h>

#include <atomic>
#include <chrono>
#include <dlfcn.h>
#include <filesystem>
#include <string>

namespace {

using ::testing::HasSubstr;
using ::testing::Not;

std::atomic<bool> failAppMaps = false;

}  // namespace

// Takes the place of the loader's vkMapMemory for the whole process; the
// simulated headset's own mappings go through untouched.
extern "C" VKAPI_ATTR VkResult VKAPI_CALL vkMapMemory(VkDevice device, VkDeviceMemory memory, VkDeviceSize offset,
                                                      VkDeviceSize size, VkMemoryMapFlags flags, void** data) {
  using MapMemory = VkResult(VKAPI_PTR*)(VkDevice, VkDeviceMemory, VkDeviceSize, VkDeviceSize, VkMemoryMapFlags, void**);
  static const MapMemory real = reinterpret_cast<MapMemory>(dlsym(RTLD_NEXT, "vkMapMemory"));
  if (failAppMaps && calledFromThisExecutable(__builtin_return_address(0))) return VK_ERROR_MEMORY_MAP_FAILED;
  return real(device, memory, offset, size, flags, data);
}

namespace {

constexpr uint64_t kPress = 20;
constexpr uint64_t kFirstFailed = 100;  // in the settle delay: the cube is black
constexpr uint64_t kFailedFrames = 3;

TEST(XrFailedMap, TheFrameClearsBothEyesShowsTheBoxAndTheTestGoesOn) {
  const std::filesystem::path directory = std::filesystem::path(QUOBBIN_TEST_RUNS) / "failed_map";
  StdoutCapture console;
  StderrCapture boxes;
  std::string problem;
  ASSERT_TRUE(startAppInProcess(directory, "eye 32 32\njitter both 0.05 0.01\nat 20 press right a\n"
                                           "at 22 release right a\nat 660 step right 0 0 -0.05\nat 1000 session exit\n",
                                problem))
      << problem;
  ASSERT_TRUE(waitForAudioSetUp());
  XrContext& xr = *gMemoryArena.xr;
  const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(600);
  uint64_t frame = 0;
  WindowMessage message{};
  while (xr.m_sessionState != XR_SESSION_STATE_EXITING && std::chrono::steady_clock::now() < limit) {
    // The next pass that runs a frame runs frame + 1.
    failAppMaps = frame + 1 >= kFirstFailed && frame + 1 < kFirstFailed + kFailedFrames;
    if (runLoopPass(message).ranFrame) ++frame;
  }
  failAppMaps = false;
  const std::string text = console.take();
  const std::string errors = boxes.take();
  ASSERT_EQ(xr.m_sessionState, XR_SESSION_STATE_EXITING) << "the session did not exit in time";
  stopAppInProcess();

  int mapBoxes = 0;
  for (size_t at = errors.find("Fatal Error: vkMapMemory"); at != std::string::npos;
       at = errors.find("Fatal Error: vkMapMemory", at + 1)) {
    ++mapBoxes;
  }
  EXPECT_EQ(mapBoxes, static_cast<int>(kFailedFrames)) << errors;
  // The frames without geometry still hand in the located eyes.
  EXPECT_THAT(errors, Not(HasSubstr(": projection view ")));

  const Trace trace = readTrace((directory / "trace.csv").string());
  ASSERT_EQ(trace.error, "");
  const ExpectedMeasurement expected = expectMeasurement(trace, kPress);
  ASSERT_EQ(expected.error, "");
  // The failed frames still stepped the test: no phase comes late.
  EXPECT_EQ(expected.blueFrame, kPress + 300);
  EXPECT_EQ(expected.greenFrame, 660u);
  EXPECT_THAT(text, HasSubstr(expected.transcript()));
  const std::vector<const TraceRow*> rendered = renderedFrames(trace);
  // Every frame up to the exit at 1000 rendered and was shown.
  ASSERT_GE(rendered.size(), 999u);
  for (const TraceRow* row : rendered) {
    const bool failed = row->frame() >= kFirstFailed && row->frame() < kFirstFailed + kFailedFrames;
    // Without geometry the pass shows its clear colour, the grey of 0.1.
    const CubeColour want = failed ? CubeColour::grey : expected.colourAt(row->frame());
    for (const char* eye : {"left", "right"}) {
      EXPECT_EQ(classify(row->eye(eye)), want) << "frame " << row->frame() << " " << eye;
    }
  }
}

}  // namespace
