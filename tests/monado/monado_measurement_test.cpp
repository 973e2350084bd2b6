// Two whole measurements of the real quobbin on Monado, the open-source
// OpenXR runtime, its remote driver played over loopback TCP by a user who
// follows quobbin's console: a still controller and a brisk 5 cm move, then
// a controller that creeps about 1 mm while the drift is sampled, so the
// threshold is 1.1 times the drift. Both validation layers watch the run,
// and latency-report judges the trace layer's trace of it.
#include "monado/console_follower.h"
#include "monado/monado_run.h"
#include "monado/remote_user.h"
#include "monado/screen_colour.h"
#include "app/number_format.h"
#include "tests/xr/quobbin_run.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

namespace {

using std::chrono::milliseconds;
using ::testing::HasSubstr;
using ::testing::Not;

constexpr const char* kFocused = "\nOpenXR Session State Change: [5] Focused";
constexpr const char* kPlace = "\nPlace the controllers on a static surface.";
constexpr const char* kDelayOver = "\nDelay over. Measuring Drift";
constexpr const char* kMaxDelta = "\nMax Delta from Initial Position: ";
constexpr const char* kRequired = "\nRequired Move: ";
constexpr const char* kComplete = "\n=== Test Complete. ===\n";

// What Monado's window showed in a phase: the first look at both eyes in
// the phase's colour, or the last look when none did within a few seconds
// (the window shows a frame some frames after quobbin drew it).
struct PhaseLook {
  const char* phase;
  CubeColour want;
  EyeCentres seen = {};
  std::string picture = {};  // the screen at that look
  Clock::time_point since = {};

  // The screen as it was then goes to the run's folder.
  bool look(const std::string& directory) {
    if (since == Clock::time_point{}) since = Clock::now();
    seen = readEyeCentres();
    const bool shown = phaseColour(seen.left) == want && phaseColour(seen.right) == want;
    if (!shown && Clock::now() - since < std::chrono::seconds(4)) return false;
    picture = directory + "/screen_" + phase + ".png";
    if (!writeScreenPng(picture)) picture += " (not written)";
    return true;
  }
};

// The text of the number quobbin wrote after the `count`th `label`.
std::string numberAfter(const std::string& console, const std::string& label, int count) {
  size_t at = std::string::npos;
  for (int i = 0; i < count; ++i) at = console.find(label, at == std::string::npos ? 0 : at + 1);
  if (at == std::string::npos) return {};
  const size_t start = at + label.size();
  return console.substr(start, console.find('\n', start) - start);
}

std::string number(double x) {
  char text[kNumberTextSize];
  formatNumber(x, text);
  return text;
}

TEST(MonadoMeasurement, StillThenCreepingControllerOnTheRemoteDriverWithBothValidationLayersSilent) {
  const MonadoRun monado = monadoRun("monado_measurement", MonadoLayers::traceAndValidation);
  RemoteUser user;
  PhaseLook armed{"armed", CubeColour::red};
  PhaseLook moved{"moved", CubeColour::green};
  PhaseLook complete{"complete", CubeColour::grey};
  Clock::time_point creepPressed;
  const std::string directory = std::string(QUOBBIN_TEST_RUNS) + "/monado_measurement";

  ConsoleFollower follow({
      takeControllers(user, monado.port, follow),
      // The right A, held until the test has started.
      {"\nOpenXR: Interaction Profile Changed", 1, milliseconds(200), once([&] { user.setA(true); })},
      {kPlace, 1, milliseconds(0), once([&] { user.setA(false); })},
      // The controller lies still through the settle delay and the
      // sampling: the drift is 0, the threshold the minimum.
      {kRequired, 1, milliseconds(0), [&] { return armed.look(directory); }},
      {kRequired, 1, milliseconds(0), once([&] { user.move({0.0f, 0.0f, -0.05f}, milliseconds(30)); })},
      {kRequired, 1, milliseconds(0), [&] { return moved.look(directory); }},
      {kComplete, 1, milliseconds(0), [&] { return complete.look(directory); }},
      {kComplete, 1, milliseconds(0), once([&] { user.setB(true); })},
      {"\nNoise: On.", 1, milliseconds(0), once([&] { user.setB(false); })},
      // The second measurement: the controller creeps 1 mm at a steady
      // speed through the sampling, which lasts as long as the settle delay
      // (300 frames each).
      {"\nNoise: On.", 1, milliseconds(200), once([&] { user.setA(true); })},
      {kPlace, 2, milliseconds(0), once([&] {
         user.setA(false);
         creepPressed = Clock::now();
       })},
      {kDelayOver, 2, milliseconds(0), once([&] {
         const auto settle = std::chrono::duration_cast<milliseconds>(Clock::now() - creepPressed);
         user.move({0.001f, 0.0f, 0.0f}, settle);
       })},
      {kMaxDelta, 2, milliseconds(0), once([&] { user.move({0.0f, 0.0f, 0.0f}, milliseconds(0)); })},
      {kRequired, 2, milliseconds(300), once([&] { user.move({0.0f, 0.0f, 0.05f}, milliseconds(30)); })},
  });

  const RunResult run = runQuobbin({.name = "monado_measurement",
                                    .until = kComplete,
                                    .untilCount = 2,
                                    .validation = RunValidation::both,
                                    .environment = monado.environment,
                                    .callLog = false,
                                    .whileRunning = [&](pid_t) { user.stop(); },
                                    .followConsole = [&](const std::string& console) { return follow(console); }});
  user.stop();
  ASSERT_EQ(follow.problem(), "");
  ASSERT_TRUE(run.reachedUntil) << whyNotReached(run, follow);
  EXPECT_EQ(user.error(), "");

  // Start-up on Monado: its runtime and system, both views at a fifth of
  // the display's size scaled, no failure.
  const std::string startup = run.console.substr(0, run.console.find(kFocused) + std::string(kFocused).size());
  EXPECT_EQ(startup,
            "\nOpenXR API ver: 1.0.25"
            "\nRuntime: Monado(XRT) by Collabora et al 'HEAD-HASH-NOTFOUND', ver: 25.0.0"
            "\nSystem: Monado: Remote HMD"
            "\nSwapchain: 16384x16384, max layers: 128"
            "\nTracking: Orientation 1, Position 1"
            "\nVulkan API Min/Max: 1.0.0/1023.1023.1023"
            "\nConfig Views 0"
            "\nResolution,   rec/max: 192x216 / 1920x2160"
            "\nSample Count, rec/max: 1/1"
            "\nConfig Views 1"
            "\nResolution,   rec/max: 192x216 / 1920x2160"
            "\nSample Count, rec/max: 1/1"
            "\nOpenXR Session State Change: [1] Idle"
            "\nOpenXR Session State Change: [2] Ready"
            "\nOpenXR Session State Change: [3] Synchronized"
            "\nOpenXR Session State Change: [4] Visible"
            "\nOpenXR Session State Change: [5] Focused");

  // The test's lines in order, and nothing else after the focus but the
  // profile change.
  const std::string drift = numberAfter(run.console, kMaxDelta, 2);
  const std::string threshold = numberAfter(run.console, kRequired, 2);
  // Monado reports a profile change when the actions are attached and
  // again when its controllers are first seen, before the first test.
  std::string lines = run.console.substr(startup.size());
  const std::string profile = "\nOpenXR: Interaction Profile Changed";
  EXPECT_GE(countOf(lines, profile), 1);
  while (lines.rfind(profile, 0) == 0) lines.erase(0, profile.size());
  // The still controller: no drift, the threshold's minimum.
  EXPECT_EQ(lines, std::string(kPlace) + kDelayOver + kMaxDelta + number(0.0) + kRequired +
                       number(static_cast<double>(0.0005f)) + kComplete + "\nNoise: On." + kPlace + kDelayOver +
                       kMaxDelta + drift + kRequired + threshold + kComplete);
  // The creep was seen as drift above the threshold's minimum: the
  // threshold is 1.1 times the drift.
  ASSERT_FALSE(drift.empty());
  ASSERT_FALSE(threshold.empty());
  EXPECT_GT(std::stod(drift), 0.0005);
  EXPECT_LT(std::stod(drift), 0.002);
  EXPECT_NEAR(std::stod(threshold), 1.1 * std::stod(drift), 2e-6) << threshold << " for a drift of " << drift;

  // Monado's window showed each phase in both eyes.
  for (const PhaseLook* look : {&armed, &moved, &complete}) {
    for (const ScreenPixel* eye : {&look->seen.left, &look->seen.right}) {
      EXPECT_EQ(phaseColour(*eye), look->want)
          << look->phase << ": " << (eye == &look->seen.left ? "left" : "right") << " eye " << eye->text() << " is "
          << colourName(phaseColour(*eye)) << ", expected " << colourName(look->want) << " (" << look->picture << ")";
    }
  }

  // The trace layer's trace of Monado's own poses, judged: each
  // measurement green in both eyes in the first frame whose handed-out right
  // grip lay beyond the printed threshold, no frame added, no false green.
  const LatencyReport report = judgeTrace(monado.layerTrace, run.console);
  EXPECT_EQ(report.exitCode, 0) << report.out;
  EXPECT_THAT(report.out, HasSubstr("result: PASS"));
  ASSERT_EQ(report.measurements.size(), 2u) << report.out;
  for (const auto& m : report.measurements) {
    EXPECT_NE(m.at("moved"), "-") << report.out;
    for (const char* column : {"lag_left", "lag_right", "false_left", "false_right"}) {
      EXPECT_EQ(m.at(column), "0") << column << " of measurement " << m.at("#") << "\n" << report.out;
    }
    EXPECT_EQ(m.at("move_printed"), m.at("move_trace")) << report.out;
  }
  EXPECT_THAT(run.errors, Not(HasSubstr("XR_APILAYER_QUOBBIN_trace"))) << "the trace layer had something to say";

  // The only box is the desktop swapchain's image count, as on the
  // simulated headset.
  EXPECT_EQ(countOf(run.errors, "Fatal Error"), 1) << run.errors;
  EXPECT_EQ(countOf(run.errors, "Fatal Error: swapchainImageCount is not 2"), 1) << run.errors;
  EXPECT_THAT(run.errors, HasSubstr("Core Validation output type")) << "the OpenXR validation layer never ran";

  EXPECT_THAT(run.vulkanStatus, HasSubstr("Current Enables: VK_VALIDATION_FEATURE_ENABLE_SYNCHRONIZATION_VALIDATION"));
  EXPECT_EQ(run.vulkanValidation, "");
  EXPECT_EQ(run.xrValidation, "");
  EXPECT_FALSE(run.endedByItself);
}

}  // namespace
