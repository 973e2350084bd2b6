// Every OpenXR call quobbin makes, failing once and failing always: the
// report is the call's fixed text and the runtime's result name, nothing
// crashes, the main loop goes on, and after a single failure the
// measurement still turns green in the frame of the first move.
#include "tests/xr/main_thread_probe.h"
#include "tests/xr/motion_expectation.h"
#include "tests/xr/quobbin_run.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace {

using ::testing::HasSubstr;

// Every failure report carries the runtime's name for the result.
int failureLines(const std::string& text) { return countOf(text, "XR_ERROR_"); }

// A report the console must show and how often. The texts that begin with a newline match only at
// the start of a console line, and cutting one out leaves its neighbours on lines of their own.
struct Line {
  std::string text;
  // Exact number of occurrences; 0 means the text must not appear. XrFailsAlways skips negative
  // counts, while XrFailsOnce adds the counts up and so needs real ones.
  int count;
};

// --- Once, in a frame of the settle delay --------------------------------

struct OnceCase {
  // Becomes the last part of the test's name and, after "once_", the name of the run, so it must
  // be unique in the table and made of letters, digits and underscores.
  const char* name;
  const char* function;
  // The result's name exactly as it goes into the scenario line. It is a bare pointer, so the
  // string behind it has to outlive the test parameters.
  const char* result;
  // The list has to be complete, follow-on errors included, because the test compares the sum of
  // the counts with the number of XR_ERROR_ names in the output. An empty list therefore demands
  // that the failure stays silent.
  std::vector<Line> lines;         // everything the failure reports
  // Goes to expectMeasurement along with the trace. A frame that did not end successfully has no
  // row there, so a step the measurement took in it has to be named here or the expected phases
  // would be off by one.
  std::set<uint64_t> alsoStepped;  // the frame rendered but not shown
};

// GoogleTest finds this overload through the parameter's namespace and shows a case by its name;
// without it the struct would be printed as raw bytes.
void PrintTo(const OnceCase& c, std::ostream* out) { *out << c.name; }

// Lies after the press at 20 and well before the step at 660, so the measurement is already under
// way when the call fails, and a frame lost or counted twice still shows in the later phases.
constexpr uint64_t kFaultFrame = 100;

// Adds nothing to the base class; it ties the OnceCase parameter to the test and to the table that
// instantiates it.
class XrFailsOnce : public ::testing::TestWithParam<OnceCase> {};

// Judges the run in three ways: the failure reports by text and by total, the rest of the console
// against the transcript expected from the run's own trace, and the colour in both eyes of each
// rendered frame against the same expectation.
TEST_P(XrFailsOnce, ReportsTheFailureAndTheMeasurementStaysExact) {
  const OnceCase& c = GetParam();
  // The case supplies one line of an otherwise fixed scenario. For end_frame it reads "at 100
  // fault xrEndFrame XR_ERROR_LAYER_INVALID once".
  const RunResult run = runQuobbin(
      {.name = std::string("once_") + c.name,
       // Jitter far below the smallest threshold: only the step can trigger.
       .scenario = std::string("eye 32 32\njitter both 0.05 0.01\nat 20 press right a\nat 22 release right a\n") +
                   "at " + std::to_string(kFaultFrame) + " fault " + c.function + " " + c.result + " once\n" +
                   "at 660 step right 0 0 -0.05\nat 1000 session exit\n",
       .until = "[8] Exiting"});
  ASSERT_TRUE(reachedUntil(run));
  ASSERT_EQ(run.trace.error, "");
  // Reports are counted from the focused state on, so whatever start-up prints does not enter the
  // totals.
  const std::string session = consoleFrom(run, "\nOpenXR Session State Change: [5] Focused");
  // Sum of the listed counts: 3 for wait_frame, whose failure drags begin and end along, and 0 for
  // locate_space.
  int expectedFailures = 0;
  for (const Line& line : c.lines) {
    EXPECT_EQ(countOf(session, line.text), line.count) << line.text << "\n" << session;
    expectedFailures += line.count;
  }
  // Each listed text holds exactly one XR_ERROR_ name, so equal totals leave no room for a report
  // that the case does not list.
  EXPECT_EQ(failureLines(session), expectedFailures) << session;

  // The expectation is worked out from the trace of this very run, starting at the press in frame
  // 20, so it follows the poses the app was really given.
  const ExpectedMeasurement expected = expectMeasurement(run.trace, 20, c.alsoStepped);
  ASSERT_EQ(expected.error, "");
  // The hand steps 0.05 in frame 660 and the trigger must fall in that same frame. The phases
  // before it may not have slipped so far that the step is missed or noticed late.
  EXPECT_EQ(expected.greenFrame, 660u);
  // The transcript is looked for as one unbroken text, and a failure report may land in the middle
  // of it. The reports are cut from a copy, which keeps session whole for the failure messages
  // above.
  std::string measurementLines = session;
  for (const Line& line : c.lines) {
    // Searches again from the start after each cut and ends once no occurrence is left. A listed
    // text must not be empty: find would then match at 0 for ever while erase removed nothing.
    for (size_t at; (at = measurementLines.find(line.text)) != std::string::npos;)
      measurementLines.erase(at, line.text.size());
  }
  EXPECT_THAT(measurementLines, HasSubstr(expected.transcript()));
  // Counts the wrong eye pictures, not frames: a frame that is wrong in both eyes adds two.
  int wrong = 0;
  const std::vector<const TraceRow*> rendered = renderedFrames(run.trace);
  // The frames up to the exit at 1000, but those that could not be shown.
  ASSERT_GT(rendered.size(), 950u);
  for (const TraceRow* row : rendered) {
    for (const char* eye : {"left", "right"}) {
      // The increment runs only on a mismatch, because && stops at the first false operand. The
      // first three mismatches are described and later ones just counted; otherwise a measurement
      // that is off by a phase could print well over a thousand failures.
      if (classify(row->eye(eye)) != expected.colourAt(row->frame()) && ++wrong <= 3) {
        ADD_FAILURE() << "frame " << row->frame() << " " << eye << ": " << colourName(classify(row->eye(eye)))
                      << ", expected " << colourName(expected.colourAt(row->frame()));
      }
    }
  }
  EXPECT_EQ(wrong, 0);
  // Session exit takes the session down, not the process: the app must still be running once the
  // console has shown the exiting state.
  EXPECT_FALSE(run.endedByItself);
}

// The acquire case keeps a pointer into this string through c_str(), so it has to stay a constant
// at namespace scope; a temporary or a local would leave the parameter dangling.
const std::string kCallOrder = "XR_ERROR_CALL_ORDER_INVALID";

// One row for each call failed in a running session. The word "once" spoils a single call, so a
// direct report is expected one time; the additional lines of wait_frame and begin_frame are the
// order errors that follow from it. The end_frame and release rows name frame 100 as stepped: the
// app had done its work for that frame before the failure kept the picture from being shown. The
// lambda at the end turns the case name into the test name.
INSTANTIATE_TEST_SUITE_P(Calls, XrFailsOnce,
                         ::testing::Values(
                             // A failed wait starts no frame, so begin and end are out of order.
                             OnceCase{"wait_frame",
                                      "xrWaitFrame",
                                      "XR_ERROR_SESSION_NOT_RUNNING",
                                      {{"\nError during xrWaitFrame. XR_ERROR_SESSION_NOT_RUNNING", 1},
                                       {"\nError during xrBeginFrame. " + kCallOrder, 1},
                                       {"\nError during xrEndFrame. " + kCallOrder, 1}},
                                      {}},
                             // The frame is begun in the next pass instead of waiting again.
                             OnceCase{"begin_frame",
                                      "xrBeginFrame",
                                      "XR_ERROR_RUNTIME_FAILURE",
                                      {{"\nError during xrBeginFrame. XR_ERROR_RUNTIME_FAILURE", 1},
                                       {"\nError during xrEndFrame. " + kCallOrder, 1}},
                                      {}},
                             OnceCase{"end_frame",
                                      "xrEndFrame",
                                      "XR_ERROR_LAYER_INVALID",
                                      {{"\nError during xrEndFrame. XR_ERROR_LAYER_INVALID", 1}},
                                      {kFaultFrame}},
                             OnceCase{"acquire",
                                      "xrAcquireSwapchainImage",
                                      kCallOrder.c_str(),
                                      {{"\nxrAcquireSwapchainImage col " + kCallOrder, 1}},
                                      {}},
                             OnceCase{"wait_image",
                                      "xrWaitSwapchainImage",
                                      "XR_ERROR_HANDLE_INVALID",
                                      {{"\nxrWaitSwapchainImage col XR_ERROR_HANDLE_INVALID", 1}},
                                      {}},
                             OnceCase{"release",
                                      "xrReleaseSwapchainImage",
                                      "XR_ERROR_VALIDATION_FAILURE",
                                      {{"\nxrReleaseSwapchainImage col XR_ERROR_VALIDATION_FAILURE", 1}},
                                      {kFaultFrame}},
                             OnceCase{"locate_views",
                                      "xrLocateViews",
                                      "XR_ERROR_VALIDATION_FAILURE",
                                      {{"\nError during xrLocateViews. XR_ERROR_VALIDATION_FAILURE", 1}},
                                      {}},
                             OnceCase{"sync_actions",
                                      "xrSyncActions",
                                      "XR_ERROR_SESSION_NOT_RUNNING",
                                      {{"\nError xrSyncActions. XR_ERROR_SESSION_NOT_RUNNING", 1}},
                                      {}},
                             OnceCase{"pose_state",
                                      "xrGetActionStatePose",
                                      "XR_ERROR_HANDLE_INVALID",
                                      {{"\nError xrGetActionStatePose. XR_ERROR_HANDLE_INVALID", 1}},
                                      {}},
                             OnceCase{"button_state",
                                      "xrGetActionStateBoolean",
                                      "XR_ERROR_ACTIONSET_NOT_ATTACHED",
                                      {{"\nError xrGetActionStateBoolean. XR_ERROR_ACTIONSET_NOT_ATTACHED", 1}},
                                      {}},
                             // Locate failures are silent: the hand is not located that frame.
                             OnceCase{"locate_space", "xrLocateSpace", "XR_ERROR_TIME_INVALID", {}, {}},
                             // A failed poll is as good as an empty queue.
                             OnceCase{"poll_event", "xrPollEvent", "XR_ERROR_RUNTIME_FAILURE", {}, {}}),
                         [](const ::testing::TestParamInfo<OnceCase>& param) { return std::string(param.param.name); });

// The runtime's name for the result cannot be had: the fixed text stands
// alone.
TEST(XrFailsOnce, AResultWithoutANameLeavesTheFixedTextAlone) {
  // Both faults wait for frame 30: the first makes xrSyncActions fail, the second strikes when the
  // app asks for the name of that result. There is no press, so no measurement adds lines to the
  // console between the report and the exit at 60.
  const RunResult run = runQuobbin({.name = "once_unnamed",
                                    .scenario = "eye 32 32\n"
                                                "at 30 fault xrSyncActions XR_ERROR_RUNTIME_FAILURE once\n"
                                                "at 30 fault xrResultToString XR_ERROR_RUNTIME_FAILURE once\n"
                                                "at 60 session exit\n",
                                    .until = "[8] Exiting"});
  ASSERT_TRUE(reachedUntil(run));
  // The report ends in a full stop and a space, and the next console line must follow at once.
  // That line is the fall from focused to visible on exit, so the match proves that nothing was
  // printed in place of the name.
  EXPECT_THAT(run.console, HasSubstr("\nError xrSyncActions. \nOpenXR Session State Change: [4] Visible"));
}

// --- Always ---------------------------------------------------------------

enum class Afterwards {
  frames,  // the session runs: frames go on
  sleeps,  // no session runs: the loop sleeps
};

// A failure that stays for the rest of the run, the reports it must cause and the state the main
// loop is left in.
struct AlwaysCase {
  const char* name;
  // Start-up rows use "always" without a frame, so the very first call fails already. Per-frame
  // rows use "at 20 ... from", which lets the session come up before the failures set in. The test
  // appends the newline.
  const char* fault;  // the scenario line
  // Not a complete list, unlike that of OnceCase: the test checks these texts and does not total
  // the rest, so follow-on errors may go unmentioned.
  std::vector<Line> lines;
  Afterwards afterwards;
  // Text and number of occurrences to wait for. It should be the last thing the checks depend on:
  // create_session waits for the second xrCreateActionSpace report, since stopping at the first
  // could miss the other.
  Line until;  // the run is looked at once the console shows this
};

// The awaited line for start-up failures that the session survives. A runtime brings a session to
// focused only after it was begun and its frame loop is going, so reaching this line is also the
// evidence for Afterwards::frames, which gets no probe of its own.
const Line kFocused = {"\nOpenXR Session State Change: [5] Focused", 1};

void PrintTo(const AlwaysCase& c, std::ostream* out) { *out << c.name; }

// Shared by the StartUp and EveryFrame tables below, which run the same test body on different
// rows.
class XrFailsAlways : public ::testing::TestWithParam<AlwaysCase> {};

// Start-up goes on past every failure; the per-frame failures repeat in
// every frame while the loop keeps going.
TEST_P(XrFailsAlways, EveryCallReportsAndTheLoopGoesOn) {
  const AlwaysCase& c = GetParam();
  // Filled by the callback while runQuobbin is working and read after it returns, so it has to be
  // declared outside the callback and before the options that refer to it.
  SleepSamples samples;
  // The run's name does not say which table the case came from; rows of the same name in StartUp
  // and EveryFrame would give two runs one name.
  RunOptions options{.name = std::string("always_") + c.name,
                     .scenario = std::string("eye 32 32\n") + c.fault + "\n",
                     .until = c.until.text,
                     .untilCount = c.until.count};
  // The main thread can be sampled only while the process is alive, hence a callback during the
  // run instead of a check afterwards. Rows that expect frames leave it unset.
  if (c.afterwards == Afterwards::sleeps) {
    options.whileRunning = [&](pid_t pid) { samples = sampleMainThreadSleep(pid, 100); };
  }
  const RunResult run = runQuobbin(options);
  ASSERT_TRUE(reachedUntil(run));
  for (const Line& line : c.lines) {
    // How often a per-frame failure is reported depends on how many frames ran before the app was
    // stopped. Waiting for the 20th report has already set the lower bound.
    if (line.count < 0) continue;
    // Counts over the whole console, start-up included, because that is where most of these
    // reports appear. The message is cut to 6000 characters to keep a long console from swamping
    // the test's output.
    EXPECT_EQ(countOf(run.console, line.text), line.count) << line.text << "\n" << run.console.substr(0, 6000);
  }
  EXPECT_FALSE(run.endedByItself) << "status " << run.endStatus;
  if (c.afterwards == Afterwards::sleeps) {
    // With 100 samples taken, at least 50 must find the thread asleep. Half leaves room for
    // samples that catch a pass of the loop at work, while a loop that spins without sleeping
    // stays far below it.
    EXPECT_GE(samples.sleeping, samples.taken / 2) << samples.sleeping << " of " << samples.taken;
  }
}

// Any negative count would do; the test looks only at the sign.
constexpr int kRepeats = -1;  // reported in every frame

// Failures of calls made while the app starts. Many rows list a chain: without a session,
// create_session also gets XR_ERROR_HANDLE_INVALID from the swapchain, the attachment and both
// action spaces, and a failed action set spoils the six actions created in it. Calls that ask for
// a count first and the data second report twice, as instance_extensions shows. Rows that end in
// sleeps never see the focused state, so they wait for a line the failure itself brings about.
INSTANTIATE_TEST_SUITE_P(
    StartUp, XrFailsAlways,
    ::testing::Values(AlwaysCase{"instance_properties",
                                 "fault xrGetInstanceProperties XR_ERROR_RUNTIME_FAILURE always",
                                 {{"\nFailed to get OpenXR instance props. XR_ERROR_RUNTIME_FAILURE", 1}},
                                 Afterwards::frames,
                                 kFocused},
                      AlwaysCase{"system",
                                 "fault xrGetSystem XR_ERROR_FORM_FACTOR_UNAVAILABLE always",
                                 {{"\nFailed to get OpenXR system. XR_ERROR_FORM_FACTOR_UNAVAILABLE", 1},
                                  {"\nOpenXR wants different gpu", 1},
                                  {"Config Views", 0}},
                                 Afterwards::sleeps,
                                 {"\nOpenXR wants different gpu", 1}},
                      AlwaysCase{"system_properties",
                                 "fault xrGetSystemProperties XR_ERROR_RUNTIME_FAILURE always",
                                 {{"\nFailed to get OpenXR system props. XR_ERROR_RUNTIME_FAILURE", 1}},
                                 Afterwards::frames,
                                 kFocused},
                      // The runtime then takes the requirements as never asked for.
                      AlwaysCase{"graphics_requirements",
                                 "fault xrGetVulkanGraphicsRequirementsKHR XR_ERROR_RUNTIME_FAILURE always",
                                 {{"\nFailed to get OpenXR Vulkan Reqs. XR_ERROR_RUNTIME_FAILURE", 1},
                                  {"\nFailed to create OpenXR session XR_ERROR_GRAPHICS_REQUIREMENTS_CALL_MISSING", 1}},
                                 Afterwards::sleeps,
                                 {"\nError xrCreateActionSpace. XR_ERROR_HANDLE_INVALID", 2}},
                      AlwaysCase{"instance_extensions",
                                 "fault xrGetVulkanInstanceExtensionsKHR XR_ERROR_SYSTEM_INVALID always",
                                 {{"\nFailed to get OXR Inst Cap. XR_ERROR_SYSTEM_INVALID", 1},
                                  {"\nFailed to get OXR Inst Extension Reqs XR_ERROR_SYSTEM_INVALID", 1}},
                                 Afterwards::frames,
                                 kFocused},
                      AlwaysCase{"graphics_device",
                                 "fault xrGetVulkanGraphicsDeviceKHR XR_ERROR_RUNTIME_FAILURE always",
                                 {{"\nFailed to get OXR Prefered GPU XR_ERROR_RUNTIME_FAILURE", 1},
                                  {"\nOpenXR wants different gpu", 1}},
                                 Afterwards::frames,
                                 kFocused},
                      AlwaysCase{"device_extensions",
                                 "fault xrGetVulkanDeviceExtensionsKHR XR_ERROR_RUNTIME_FAILURE always",
                                 {{"\nFailed to get OXR Device Cap. XR_ERROR_RUNTIME_FAILURE", 1},
                                  {"\nFailed to get OXR Dev Extension Reqs XR_ERROR_RUNTIME_FAILURE", 1}},
                                 Afterwards::frames,
                                 kFocused},
                      AlwaysCase{"create_session",
                                 "fault xrCreateSession XR_ERROR_GRAPHICS_DEVICE_INVALID always",
                                 {{"\nFailed to create OpenXR session XR_ERROR_GRAPHICS_DEVICE_INVALID", 1},
                                  {"\nFailed to create OXR color swapchain XR_ERROR_HANDLE_INVALID", 1},
                                  {"\nError xrAttachSessionActionSets. XR_ERROR_HANDLE_INVALID", 1},
                                  {"\nError xrCreateActionSpace. XR_ERROR_HANDLE_INVALID", 2}},
                                 Afterwards::sleeps,
                                 {"\nError xrCreateActionSpace. XR_ERROR_HANDLE_INVALID", 2}},
                      AlwaysCase{"view_configuration_views",
                                 "fault xrEnumerateViewConfigurationViews XR_ERROR_RUNTIME_FAILURE always",
                                 {{"\nFailed to get OXR view configuration views count. XR_ERROR_RUNTIME_FAILURE", 1},
                                  {"\nFailed to get OXR view configuration views. XR_ERROR_RUNTIME_FAILURE", 1}},
                                 Afterwards::frames,
                                 kFocused},
                      AlwaysCase{"swapchain_formats",
                                 "fault xrEnumerateSwapchainFormats XR_ERROR_RUNTIME_FAILURE always",
                                 {{"\nFailed to get OXR swapchain format cap XR_ERROR_RUNTIME_FAILURE", 1},
                                  {"\nFailed to get OXR swapchain formats XR_ERROR_RUNTIME_FAILURE", 1}},
                                 Afterwards::frames,
                                 kFocused},
                      AlwaysCase{"create_swapchain",
                                 "fault xrCreateSwapchain XR_ERROR_SWAPCHAIN_FORMAT_UNSUPPORTED always",
                                 {{"\nFailed to create OXR color swapchain XR_ERROR_SWAPCHAIN_FORMAT_UNSUPPORTED", 1},
                                  {"\nFailed to enum OXR color img XR_ERROR_HANDLE_INVALID", 1},
                                  {"\nFailed to get OXR swapchain color img XR_ERROR_HANDLE_INVALID", 1}},
                                 Afterwards::frames,
                                 kFocused},
                      AlwaysCase{"swapchain_images",
                                 "fault xrEnumerateSwapchainImages XR_ERROR_RUNTIME_FAILURE always",
                                 {{"\nFailed to enum OXR color img XR_ERROR_RUNTIME_FAILURE", 1},
                                  {"\nFailed to get OXR swapchain color img XR_ERROR_RUNTIME_FAILURE", 1}},
                                 Afterwards::frames,
                                 kFocused},
                      AlwaysCase{"reference_spaces",
                                 "fault xrEnumerateReferenceSpaces XR_ERROR_RUNTIME_FAILURE always",
                                 {{"\nError xrEnumReferenceSpaces 1. XR_ERROR_RUNTIME_FAILURE", 1},
                                  {"\nError xrEnumReferenceSpaces 2. XR_ERROR_RUNTIME_FAILURE", 1}},
                                 Afterwards::frames,
                                 kFocused},
                      AlwaysCase{"reference_space",
                                 "fault xrCreateReferenceSpace XR_ERROR_REFERENCE_SPACE_UNSUPPORTED always",
                                 {{"\nError xrCreateReferenceSpace. XR_ERROR_REFERENCE_SPACE_UNSUPPORTED", 1}},
                                 Afterwards::frames,
                                 kFocused},
                      AlwaysCase{"action_set",
                                 "fault xrCreateActionSet XR_ERROR_RUNTIME_FAILURE always",
                                 {{"\nError xrCreateActionSet. XR_ERROR_RUNTIME_FAILURE", 1},
                                  {"\nError xrCreateAction. XR_ERROR_HANDLE_INVALID", 6}},
                                 Afterwards::frames,
                                 kFocused},
                      AlwaysCase{"actions",
                                 "fault xrCreateAction XR_ERROR_NAME_DUPLICATED always",
                                 {{"\nError xrCreateAction. XR_ERROR_NAME_DUPLICATED", 6}},
                                 Afterwards::frames,
                                 kFocused},
                      AlwaysCase{"paths",
                                 "fault xrStringToPath XR_ERROR_PATH_FORMAT_INVALID always",
                                 {{"\nError xrStringToPath. XR_ERROR_PATH_FORMAT_INVALID", 10}},
                                 Afterwards::frames,
                                 kFocused},
                      AlwaysCase{"suggested_bindings",
                                 "fault xrSuggestInteractionProfileBindings XR_ERROR_PATH_UNSUPPORTED always",
                                 {{"\nError xrSuggestInteractionProfileBindings. XR_ERROR_PATH_UNSUPPORTED", 2}},
                                 Afterwards::frames,
                                 kFocused},
                      AlwaysCase{"attach",
                                 "fault xrAttachSessionActionSets XR_ERROR_ACTIONSETS_ALREADY_ATTACHED always",
                                 {{"\nError xrAttachSessionActionSets. XR_ERROR_ACTIONSETS_ALREADY_ATTACHED", 1}},
                                 Afterwards::frames,
                                 kFocused},
                      AlwaysCase{"action_spaces",
                                 "fault xrCreateActionSpace XR_ERROR_RUNTIME_FAILURE always",
                                 {{"\nError xrCreateActionSpace. XR_ERROR_RUNTIME_FAILURE", 2}},
                                 Afterwards::frames,
                                 kFocused},
                      // Never begun, so no frame ever runs.
                      AlwaysCase{"begin_session",
                                 "fault xrBeginSession XR_ERROR_RUNTIME_FAILURE always",
                                 {{"\nFailed to start OpenXR session. XR_ERROR_RUNTIME_FAILURE", 1}},
                                 Afterwards::sleeps,
                                 {"\nFailed to start OpenXR session. XR_ERROR_RUNTIME_FAILURE", 1}}),
    [](const ::testing::TestParamInfo<AlwaysCase>& param) { return std::string(param.param.name); });

// Failures that begin in frame 20 and do not stop. Waiting for 20 reports proves that the loop
// came round again and again after the first one, which is why these rows need no count of their
// own. A call that fails silently, as xrLocateSpace and xrPollEvent do in the table for single
// failures, cannot be tested this way: there would be no report to wait for.
INSTANTIATE_TEST_SUITE_P(
    EveryFrame, XrFailsAlways,
    ::testing::Values(AlwaysCase{"wait_frame",
                                 "at 20 fault xrWaitFrame XR_ERROR_SESSION_LOST from",
                                 {{"\nError during xrWaitFrame. XR_ERROR_SESSION_LOST", kRepeats}},
                                 Afterwards::frames,
                                 {"\nError during xrWaitFrame. XR_ERROR_SESSION_LOST", 20}},
                      AlwaysCase{"begin_frame",
                                 "at 20 fault xrBeginFrame XR_ERROR_SESSION_LOST from",
                                 {{"\nError during xrBeginFrame. XR_ERROR_SESSION_LOST", kRepeats}},
                                 Afterwards::frames,
                                 {"\nError during xrBeginFrame. XR_ERROR_SESSION_LOST", 20}},
                      AlwaysCase{"end_frame",
                                 "at 20 fault xrEndFrame XR_ERROR_INSTANCE_LOST from",
                                 {{"\nError during xrEndFrame. XR_ERROR_INSTANCE_LOST", kRepeats}},
                                 Afterwards::frames,
                                 {"\nError during xrEndFrame. XR_ERROR_INSTANCE_LOST", 20}},
                      AlwaysCase{"acquire",
                                 "at 20 fault xrAcquireSwapchainImage XR_ERROR_RUNTIME_FAILURE from",
                                 {{"\nxrAcquireSwapchainImage col XR_ERROR_RUNTIME_FAILURE", kRepeats}},
                                 Afterwards::frames,
                                 {"\nxrAcquireSwapchainImage col XR_ERROR_RUNTIME_FAILURE", 20}},
                      AlwaysCase{"wait_image",
                                 "at 20 fault xrWaitSwapchainImage XR_ERROR_RUNTIME_FAILURE from",
                                 {{"\nxrWaitSwapchainImage col XR_ERROR_RUNTIME_FAILURE", kRepeats}},
                                 Afterwards::frames,
                                 {"\nxrWaitSwapchainImage col XR_ERROR_RUNTIME_FAILURE", 20}},
                      AlwaysCase{"release",
                                 "at 20 fault xrReleaseSwapchainImage XR_ERROR_RUNTIME_FAILURE from",
                                 {{"\nxrReleaseSwapchainImage col XR_ERROR_RUNTIME_FAILURE", kRepeats}},
                                 Afterwards::frames,
                                 {"\nxrReleaseSwapchainImage col XR_ERROR_RUNTIME_FAILURE", 20}},
                      AlwaysCase{"locate_views",
                                 "at 20 fault xrLocateViews XR_ERROR_SESSION_LOST from",
                                 {{"\nError during xrLocateViews. XR_ERROR_SESSION_LOST", kRepeats}},
                                 Afterwards::frames,
                                 {"\nError during xrLocateViews. XR_ERROR_SESSION_LOST", 20}},
                      AlwaysCase{"sync_actions",
                                 "at 20 fault xrSyncActions XR_ERROR_SESSION_LOST from",
                                 {{"\nError xrSyncActions. XR_ERROR_SESSION_LOST", kRepeats}},
                                 Afterwards::frames,
                                 {"\nError xrSyncActions. XR_ERROR_SESSION_LOST", 20}},
                      AlwaysCase{"pose_state",
                                 "at 20 fault xrGetActionStatePose XR_ERROR_INSTANCE_LOST from",
                                 {{"\nError xrGetActionStatePose. XR_ERROR_INSTANCE_LOST", kRepeats}},
                                 Afterwards::frames,
                                 {"\nError xrGetActionStatePose. XR_ERROR_INSTANCE_LOST", 20}},
                      AlwaysCase{"button_state",
                                 "at 20 fault xrGetActionStateBoolean XR_ERROR_OUT_OF_MEMORY from",
                                 {{"\nError xrGetActionStateBoolean. XR_ERROR_OUT_OF_MEMORY", kRepeats}},
                                 Afterwards::frames,
                                 {"\nError xrGetActionStateBoolean. XR_ERROR_OUT_OF_MEMORY", 20}}),
    [](const ::testing::TestParamInfo<AlwaysCase>& param) { return std::string(param.param.name); });

}  // namespace
