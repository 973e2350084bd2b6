// Videos from a camera that is not still: a handheld wander with bumps, an
// automatic exposure drifting with it, a rolling shutter. The tool must find
// the regions as they were (not the whole frame the shake moved), report
// every latency within its stated uncertainty, that uncertainty within a
// camera frame (two where a bump came as the push started, which the trial
// says), and say what the camera did.
#include "tool_run.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <ostream>

#include <filesystem>

namespace {

using ::testing::HasSubstr;
using ::testing::Not;

struct ShakeCase {
  const char* name;
  const char* codec;
  const char* extension;
  double shake;      // pixels of wander; bumps of twice that
  double drift;      // the exposure's swing, part of its gain
  double readoutMs;  // a rolling shutter's, told with --readout-ms
  bool regionsGiven;
  unsigned seed;
  std::vector<double> latencyFrames;
  double maxUncertainty;  // frame periods
  std::vector<std::string> printed;  // each on standard output
  double exposure = 1.0;  // the shutter's, part of a frame interval, told with --exposure-ms
};

void PrintTo(const ShakeCase& c, std::ostream* os) { *os << c.name; }

constexpr double kPeriod = 1.0 / 240.0;
const char* const kMoved = "the camera moved by up to";
const char* const kDrifted = "the camera's exposure changed from";

const ShakeCase kCases[] = {
    {"shake_regions_found", "ffvhuff", "nut", 1.5, 0.0, 0.0, false, 1, {6.7, 8.0, 9.6}, 1.0, {kMoved}},
    {"shake_regions_given", "ffvhuff", "nut", 1.5, 0.0, 0.0, true, 2, {7.3, 8.8, 6.2}, 1.0, {kMoved}},
    {"shake_exposure_drift_found", "ffv1", "nut", 1.5, 0.1, 0.0, false, 3, {7.0, 9.2}, 1.0, {kMoved, kDrifted}},
    // A phone-like sensor reading its rows in 4 ms: the lens above the
    // controller is exposed earlier in every frame.
    {"rolling_shutter_readout_given", "ffvhuff", "nut", 0.0, 0.0, 4.0, false, 4, {7.4, 8.9}, 1.0, {}},
    {"shake_drift_rolling_h264", "libx264", "mp4", 1.0, 0.08, 2.0, true, 5, {8.2, 7.1}, 1.5, {kMoved, kDrifted}},
    // A small frame, a 2 px shake and a 4 ms readout: the shake moves the
    // lens's rows 1/60 of the readout, and the readout spreads the lens's own
    // rows over 0.8 ms, a fifth of a half-frame shutter; a change near an
    // exposure's edge must be placed for both.
    {"shake_rolling_short_shutter", "ffvhuff", "nut", 2.0, 0.0, 4.0, false, 3, {6.72, 8.04, 9.84}, 2.5, {kMoved}, 0.5},
};

class ShakenCamera : public ::testing::TestWithParam<ShakeCase> {};

TEST_P(ShakenCamera, RegionsAndEveryLatencyHold) {
  const ShakeCase& c = GetParam();
  const std::string dir = workDir(std::string("shaken_") + c.name);
  SynthScene scene;
  scene.shake = c.shake;
  scene.texturedRoom = true;
  scene.exposureDrift = c.drift;
  scene.readout = c.readoutMs / 1000.0;
  scene.seed = c.seed;
  scene.exposure = c.exposure;
  std::vector<SynthTrial> trials;
  for (double frames : c.latencyFrames) {
    SynthTrial t;
    t.latency = frames * kPeriod;
    trials.push_back(t);
  }
  WriterSettings settings;
  settings.codec = c.codec;
  settings.threads = 2;
  settings.quality = 16;
  const MadeVideo video = makeTrialsVideo(dir + "/clip." + c.extension, scene, trials, kShortPhases, settings);
  ASSERT_TRUE(video.ok) << video.error;

  const Rect lens = lensBox(scene), path = controllerPath(scene);
  std::vector<std::string> args = {"--exposure-ms", std::to_string(c.exposure * kPeriod * 1000.0)};
  if (c.readoutMs > 0.0) args.insert(args.end(), {"--readout-ms", std::to_string(c.readoutMs)});
  if (c.regionsGiven) {
    const int inset = static_cast<int>(scene.lensRadius * 0.35);
    args.insert(args.end(), {"--lens", formatRect({lens.x + inset, lens.y + inset, lens.w - 2 * inset, lens.h - 2 * inset}),
                             "--controller", formatRect({path.x - 2, path.y - 2, path.w + 4, path.h + 4})});
  }
  const ToolRun run = runTool(video.path, args, dir + "/out");
  ASSERT_EQ(run.exitCode, 0) << run.out << run.err;
  for (const std::string& p : c.printed) EXPECT_THAT(run.out, HasSubstr(p)) << p << "\n" << run.out;
  if (c.readoutMs > 0.0) {
    EXPECT_THAT(run.out, Not(HasSubstr("no --readout-ms given"))) << run.out;
  }

  if (!c.regionsGiven) {
    // The regions of the first frame's picture: the lens inside its disc,
    // the controller's rest and path with room for the shake, never the
    // whole frame the shake moved.
    Rect found;
    ASSERT_TRUE(reportedRegion(run.out, "lens", &found)) << run.out;
    EXPECT_TRUE(found.x >= lens.x && found.y >= lens.y && found.x + found.w <= lens.x + lens.w &&
                found.y + found.h <= lens.y + lens.h)
        << "lens found at " << formatRect(found) << ", it is at " << formatRect(lens);
    ASSERT_TRUE(reportedRegion(run.out, "controller", &found)) << run.out;
    const Rect rest = scene.controller;
    const int room = 8 + static_cast<int>(4.0 * c.shake);
    EXPECT_TRUE(found.x <= rest.x + 2 && found.y <= rest.y + 2 && found.x + found.w >= rest.x + rest.w - 2 &&
                found.y + found.h >= rest.y + rest.h - 2 && found.x >= path.x - room && found.y >= path.y - room &&
                found.x + found.w <= path.x + path.w + room && found.y + found.h <= path.y + path.h + room)
        << "controller found at " << formatRect(found) << ", it rests at " << formatRect(rest);
  }

  ASSERT_EQ(run.trials.size(), video.truth.size()) << run.out;
  constexpr double kRounding = 1e-4;  // the CSV's figures are rounded to 0.1 microseconds
  for (size_t i = 0; i < video.truth.size(); ++i) {
    const std::map<std::string, std::string>& row = run.trials[i];
    const SynthTruth& truth = video.truth[i];
    ASSERT_EQ(row.at("measured"), "1") << "trial " << i + 1 << ": " << row.at("note");
    const double within = std::stod(row.at("latency_uncertainty_ms"));
    EXPECT_NEAR(std::stod(row.at("latency_ms")), truth.latency() * 1000.0, within + kRounding)
        << "trial " << i + 1 << ": " << row.at("note");
    EXPECT_NEAR(std::stod(row.at("motion_s")) * 1000.0, truth.motionTime * 1000.0,
                std::stod(row.at("motion_uncertainty_ms")) + kRounding)
        << "trial " << i + 1;
    EXPECT_NEAR(std::stod(row.at("photon_s")) * 1000.0, truth.greenTime * 1000.0,
                std::stod(row.at("photon_uncertainty_ms")) + kRounding)
        << "trial " << i + 1;
    // A camera moved by more than a pixel while the push started (a bump)
    // leaves the start less sure; the trial says so, and may state twice the +-.
    const std::string& note = row.at("note");
    const size_t moved = note.find("the camera moved ");
    const bool bumped = moved != std::string::npos && std::stod(note.substr(moved + 17)) > 1.0;
    EXPECT_LE(within, (bumped ? 2.0 : 1.0) * c.maxUncertainty * kPeriod * 1000.0)
        << "trial " << i + 1 << ", " << row.at("rise_model") << ": " << note;
  }
  if (!HasFailure()) std::filesystem::remove(video.path);
}

INSTANTIATE_TEST_SUITE_P(Clips, ShakenCamera, ::testing::ValuesIn(kCases),
                         [](const auto& param) { return std::string(param.param.name); });

}  // namespace
