// The call log: every call the app makes, in order, with the frame it
// belongs to and the result the app got.
#include "xr_session_harness.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

namespace simxr_test {
namespace {

using ::testing::StartsWith;

std::vector<std::string> lines(const std::string& path) {
  std::ifstream in(path);
  std::vector<std::string> all;
  for (std::string line; std::getline(in, line);) all.push_back(line);
  return all;
}

// Everything after the session was begun: frames, a scripted failure, the
// polls between frames.
TEST(CallLog, EachCallWithItsFrameAndItsResultInOrder) {
  const std::string log = tempPath("calls.csv");
  // Read by the runtime at its first call, which comes below.
  setenv("SIMXR_CALL_LOG", log.c_str(), 1);
  useScenario("at 2 fault xrLocateViews XR_ERROR_RUNTIME_FAILURE once\n");
  Harness h;
  ASSERT_EQ(h.createInstance(), XR_SUCCESS);
  ASSERT_EQ(h.createSession(), XR_SUCCESS);
  h.beginSession();
  XrView views[2];
  h.waitBeginEnd();
  auto event = xrStruct<XrEventDataBuffer>(XR_TYPE_EVENT_DATA_BUFFER);
  while (xrPollEvent(h.instance, &event) == XR_SUCCESS) event = xrStruct<XrEventDataBuffer>(XR_TYPE_EVENT_DATA_BUFFER);
  XrFrameState frame = xrStruct<XrFrameState>(XR_TYPE_FRAME_STATE);
  ASSERT_EQ(xrWaitFrame(h.session, nullptr, &frame), XR_SUCCESS);
  EXPECT_EQ(h.locateViews(frame.predictedDisplayTime, h.stage, views), XR_ERROR_RUNTIME_FAILURE);
  EXPECT_EQ(h.locateViews(frame.predictedDisplayTime, h.stage, views), XR_SUCCESS);
  h.closeSession();

  const std::vector<std::string> all = lines(log);
  size_t begin = 0;
  while (begin < all.size() && all[begin] != "0,xrBeginSession,XR_SUCCESS") ++begin;
  ASSERT_LT(begin, all.size()) << "no xrBeginSession in the log";
  const std::vector<std::string> afterBegin(all.begin() + static_cast<std::ptrdiff_t>(begin), all.end());
  // Frame 1 queued synchronized, visible and focused; the loop above takes
  // them and finds none more.
  const std::vector<std::string> expected = {
      "0,xrBeginSession,XR_SUCCESS", "1,xrWaitFrame,XR_SUCCESS",
      "1,xrBeginFrame,XR_SUCCESS",   "1,xrEndFrame,XR_SUCCESS",
      "1,xrPollEvent,XR_SUCCESS",    "1,xrPollEvent,XR_SUCCESS",
      "1,xrPollEvent,XR_SUCCESS",    "1,xrPollEvent,XR_EVENT_UNAVAILABLE",
      "2,xrWaitFrame,XR_SUCCESS",    "2,xrLocateViews,XR_ERROR_RUNTIME_FAILURE",
      "2,xrLocateViews,XR_SUCCESS",
  };
  ASSERT_GE(afterBegin.size(), expected.size());
  EXPECT_EQ(
      std::vector<std::string>(afterBegin.begin(), afterBegin.begin() + static_cast<std::ptrdiff_t>(expected.size())),
      expected);
  // The instance and session calls before it are there too.
  EXPECT_THAT(all.front(), StartsWith("0,"));
  EXPECT_NE(std::find(all.begin(), all.end(), "0,xrCreateSession,XR_SUCCESS"), all.end());
}

}  // namespace
}  // namespace simxr_test
