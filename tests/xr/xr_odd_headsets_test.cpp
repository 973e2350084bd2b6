// Headsets and runtimes that answer unusually: each gets its report or a
// sound behaviour, the loop goes on, and (in the sanitizer build) nothing is
// written out of bounds.
#include "tests/xr/motion_expectation.h"
#include "tests/xr/quobbin_run.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using ::testing::HasSubstr;
using ::testing::Not;

struct Line {
  std::string text;
  int count;
};

constexpr int kEveryFrame = -1;

// A name filled up to `length` characters with digits after its words, as
// the runtime's "long" names are.
std::string filledName(const std::string& words, size_t length) {
  std::string name = words + " ";
  for (size_t i = 0; name.size() < length; ++i) name += static_cast<char>('0' + i % 10);
  return name;
}

enum class Pictures {
  shown,   // every frame asked for shows both eyes, grey (idle) or black (settling)
  unread,  // layers are submitted but the runtime cannot read them back
  none,    // frames go on without a layer
};

struct OddCase {
  const char* name;
  std::string scenario;
  std::vector<Line> lines;
  Pictures pictures;
  // Both validation layers watch a run whose every call is valid; runs in
  // which quobbin goes on with a handle that could not be made are not.
  bool validated;
  std::string errors = {};  // a box on standard error, if one is expected
};

void PrintTo(const OddCase& c, std::ostream* out) { *out << c.name; }

class XrOddHeadset : public ::testing::TestWithParam<OddCase> {};

TEST_P(XrOddHeadset, GetsItsReportAndGoesOn) {
  const OddCase& c = GetParam();
  const RunResult run = runQuobbin({.name = std::string("odd_") + c.name,
                                    .scenario = "eye 32 32\n" + c.scenario + "\nat 40 session exit\n",
                                    .until = "[8] Exiting",
                                    .validation = c.validated ? RunValidation::both : RunValidation::none});
  ASSERT_TRUE(reachedUntil(run));
  for (const Line& line : c.lines) {
    const int seen = countOf(run.console, line.text);
    if (line.count == kEveryFrame) {
      EXPECT_GT(seen, 30) << line.text;
    } else {
      EXPECT_EQ(seen, line.count) << line.text << "\n" << run.console.substr(0, 6000);
    }
  }
  if (!c.errors.empty()) {
    EXPECT_EQ(countOf(run.errors, c.errors), 1) << run.errors;
  }
  EXPECT_FALSE(run.endedByItself);
  if (c.validated) {
    EXPECT_EQ(run.vulkanValidation, "");
    EXPECT_THAT(run.xrValidation, Not(HasSubstr("VALID_ERROR")));
    EXPECT_THAT(run.errors, HasSubstr("Core Validation output type")) << "the OpenXR layer was not there";
  }
  ASSERT_EQ(run.trace.error, "");
  size_t asked = 0;
  for (const TraceRow& row : run.trace.rows) {
    if (!row.flag("should_render")) continue;
    ++asked;
    const bool layer = row.integer("layer_count") == 1;
    if (c.pictures == Pictures::none) {
      EXPECT_FALSE(layer) << "frame " << row.frame();
      continue;
    }
    EXPECT_TRUE(layer) << "frame " << row.frame();
    if (c.pictures == Pictures::shown) {
      // Both eyes show the enclosing cube in one of its phase colours.
      const CubeColour left = classify(row.eye("left"));
      EXPECT_TRUE(left == CubeColour::grey || left == CubeColour::black) << "frame " << row.frame();
      EXPECT_EQ(classify(row.eye("right")), left) << "frame " << row.frame();
    }
  }
  EXPECT_GT(asked, 30u);
}

const std::string kRecommended = "\nOpenXR recommended sample count is not 1";
const std::string kDifferentEyes = "\nOpenXR recommends different res for eyes";
const std::string kConfigView = "\nConfig Views ";

INSTANTIATE_TEST_SUITE_P(
    Headsets, XrOddHeadset,
    ::testing::Values(
        // Four samples everywhere: swapchain, depth image and pipelines. The
        // runtime reads back only single-sample images.
        OddCase{"four_samples", "samples 4 4", {{kRecommended, 1}, {"XR_ERROR", 0}}, Pictures::unread, true},
        // Both eyes get view 0's size; only the width is compared.
        OddCase{"wider_right_eye", "right_eye_width 40", {{kDifferentEyes, 1}, {"XR_ERROR", 0}}, Pictures::shown, true},
        OddCase{"no_srgb_format",
                "formats B8G8R8A8_SRGB R8G8B8A8_UNORM",
                {{"\nFailed to create OXR color swapchain XR_ERROR_SWAPCHAIN_FORMAT_UNSUPPORTED", 1},
                 {"\nFailed to enum OXR color img XR_ERROR_HANDLE_INVALID", 1},
                 {"\nFailed to get OXR swapchain color img XR_ERROR_HANDLE_INVALID", 1}},
                Pictures::none,
                false},
        // Without the application's space no eye can be located.
        OddCase{"no_stage",
                "stage off",
                {{"\nError xrCreateReferenceSpace. XR_ERROR_REFERENCE_SPACE_UNSUPPORTED", 1},
                 {"\nError during xrLocateViews. XR_ERROR_HANDLE_INVALID", kEveryFrame}},
                Pictures::none,
                false},
        OddCase{"huge_eyes", "eye 4096 4096\nmax_eye 4096 4096", {{"XR_ERROR", 0}}, Pictures::shown, true},
        // One view: view 1 is missing, so its width reads as different.
        OddCase{"one_view", "views 1", {{kConfigView, 1}, {kDifferentEyes, 1}, {"XR_ERROR", 0}}, Pictures::shown, true},
        OddCase{"three_views", "views 3", {{kConfigView, 3}, {"XR_ERROR", 0}}, Pictures::shown, true},
        // No view: no eye size, so no swapchain and no depth image.
        OddCase{"no_view",
                "views 0",
                {{kConfigView, 0},
                 {kRecommended, 1},
                 {"\nFailed to create OXR color swapchain XR_ERROR_VALIDATION_FAILURE", 1}},
                Pictures::none,
                false,
                "Fatal Error: vkCreateImage OpenXR m_depth"},
        // The second enumeration wants more room than the first gave.
        OddCase{"views_grow",
                "views 2 3",
                {{"\nFailed to get OXR view configuration views. XR_ERROR_SIZE_INSUFFICIENT", 1}, {kConfigView, 0}},
                Pictures::none,
                false,
                "Fatal Error: vkCreateImage OpenXR m_depth"},
        // More events than the runtime can hold: it says how many were lost.
        OddCase{"event_overflow",
                "event_queue 8\nat 20 event burst 20",
                {{"\nOpenXR: Events Lost: ", 1}, {"XR_ERROR", 0}},
                Pictures::shown,
                true},
        // Not a state: reported, and the session state stays as it was,
        // still focused afterwards: a press is still read.
        OddCase{"state_zero_and_nine",
                "at 20 event session_state 0\nat 21 event session_state 9\nat 25 press right a\nat 27 release right a",
                {{"\nOpenXR Unknown Session State 0", 1},
                 {"\nOpenXR Unknown Session State 9", 1},
                 {"\nPlace the controllers on a static surface.", 1},
                 {"XR_ERROR", 0}},
                Pictures::shown,
                true},
        // 1,023 characters and the terminator fill the buffer exactly.
        OddCase{"extension_lists_that_fit",
                "vulkan_extensions_pad instance 1023\nvulkan_extensions_pad device 1023",
                {{"XR_ERROR", 0}},
                Pictures::shown,
                true},
        // Longer lists do not fit the 1,024-character buffer: the runtime says
        // so, and the instance and device are made with their own extensions.
        OddCase{"extension_lists_too_long",
                "vulkan_extensions_pad instance 1500\nvulkan_extensions_pad device 2000",
                {{"\nFailed to get OXR Inst Extension Reqs XR_ERROR_SIZE_INSUFFICIENT", 1},
                 {"\nFailed to get OXR Dev Extension Reqs XR_ERROR_SIZE_INSUFFICIENT", 1},
                 {"XR_ERROR", 2}},
                Pictures::shown,
                true},
        // Names that fill their arrays are printed whole.
        OddCase{"longest_names",
                "runtime_name long\nsystem_name long",
                {{"\nRuntime: " + filledName("simxr", 127) + ", ver: ", 1},
                 {"\nSystem: " + filledName("simxr simulated headset", 255) + "\nSwapchain: ", 1},
                 {"XR_ERROR", 0}},
                Pictures::shown,
                true}),
    [](const ::testing::TestParamInfo<OddCase>& param) { return std::string(param.param.name); });

// The instance-creation failures are named from the system's own table.
struct InstanceFailure {
  const char* result;
  const char* text;
};

void PrintTo(const InstanceFailure& c, std::ostream* out) { *out << c.result; }

class XrInstanceFailure : public ::testing::TestWithParam<InstanceFailure> {};

TEST_P(XrInstanceFailure, IsNamedFromTheTableAndTheXrPathStaysIdle) {
  const InstanceFailure& c = GetParam();
  const RunResult run = runQuobbin({.name = std::string("instance_") + c.result,
                                    .scenario = std::string("fault xrCreateInstance ") + c.result + " always\n",
                                    .until = "\nOpenXR wants different gpu"});
  ASSERT_TRUE(reachedUntil(run));
  EXPECT_EQ(run.console, std::string("\nOpenXR API ver: 1.0.25\nFailed to create OpenXR instance. ") + c.text +
                             "\nFailed to get OpenXR instance props. "
                             "\nFailed to get OpenXR system. "
                             "\nOpenXR wants different gpu");
  EXPECT_FALSE(run.endedByItself);
}

INSTANTIATE_TEST_SUITE_P(
    Results, XrInstanceFailure,
    ::testing::Values(InstanceFailure{"XR_ERROR_VALIDATION_FAILURE", "XR_ERROR_VALIDATION_FAILURE"},
                      InstanceFailure{"XR_ERROR_RUNTIME_FAILURE", "XR_ERROR_RUNTIME_FAILURE"},
                      InstanceFailure{"XR_ERROR_OUT_OF_MEMORY", "XR_ERROR_OUT_OF_MEMORY"},
                      InstanceFailure{"XR_ERROR_API_VERSION_UNSUPPORTED", "XR_ERROR_API_VERSION_UNSUPPORTED"},
                      InstanceFailure{"XR_ERROR_INITIALIZATION_FAILED", "XR_ERROR_INITIALIZATION_FAILED"},
                      InstanceFailure{"XR_ERROR_EXTENSION_NOT_PRESENT", "XR_ERROR_EXTENSION_NOT_PRESENT"},
                      InstanceFailure{"XR_ERROR_LIMIT_REACHED", "XR_ERROR_LIMIT_REACHED"},
                      InstanceFailure{"XR_ERROR_API_LAYER_NOT_PRESENT", "XR_ERROR_API_LAYER_NOT_PRESENT"},
                      InstanceFailure{"XR_ERROR_NAME_INVALID", "XR_ERROR_NAME_INVALID"},
                      InstanceFailure{"XR_ERROR_RUNTIME_UNAVAILABLE", "XR_ERROR_RUNTIME_UNAVAILABLE"},
                      // Outside the table.
                      InstanceFailure{"-8", "UNKNOWN ERROR."},
                      InstanceFailure{"XR_ERROR_HANDLE_INVALID", "UNKNOWN ERROR."}),
    [](const ::testing::TestParamInfo<InstanceFailure>& param) {
      std::string name = param.param.result;
      for (char& ch : name) ch = ch == '-' ? 'm' : ch;
      return name;
    });

}  // namespace
