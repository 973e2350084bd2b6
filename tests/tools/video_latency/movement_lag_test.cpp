// The lag through the whole movement: clips whose lens shows the
// controller's marker with a lag that starts at the latency and eases to a
// smaller one as the runtime's prediction catches up; every point of the
// reported curve within its stated +- of that truth, on lossless and lossy
// footage and with the wall of cubes around the marker, the settled lag
// too; a clip without a marker says so; and the
// pictures of each trial's onset show the controller's change from rest.
#include "tool_run.h"

#include <cairo.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <ostream>
#include <sstream>
#include <string>

namespace {

using ::testing::HasSubstr;
using ::testing::Not;

struct LagCase {
  const char* name;
  const char* codec;
  const char* extension;
  double pushMs;  // > 0: a smooth push taking this long, else a brisk one
  double settledMs;
  double catchUpMs;
  bool regionsGiven;
  std::vector<double> latencyMs;
  size_t minPoints;  // the push is followed over at least this many frames
  double medianFrames;  // the +- of most points, in camera frames
  double maxFrames;     // of every point, also where the push is slow (its start and end)
  bool pictures = false;  // the lag pictures written and checked too
  bool cubeWall = false;  // the wall of red cubes in front of the green
  double lensInset = 0.3;  // of the lens radius, each side of the lens region given; below 0 past the lens
  bool uneven = false;     // said: the lens was lit unevenly around the marker
  // 4 where no trial is averaged: the curve is followed all the same.
  int exitCode = 0;
};

void PrintTo(const LagCase& c, std::ostream* os) { *os << c.name; }

const LagCase kCases[] = {
    // A brisk push (58 ms) losslessly: the curve starts at the latency and is still easing at the end.
    {"brisk_lossless", "ffvhuff", "nut", 0, 8.0, 60.0, false, {30.0, 40.0}, 9, 1.5, 3.0, true},
    // A hand's push of 250 ms: the lag eases from the latency over 150 ms, then stays.
    {"smooth_lossless_regions_given", "ffv1", "nut", 250, 6.0, 150.0, true, {34.0}, 35, 1.5, 3.0},
    // The same filmed with a lossy codec: its noise widens the +-. The
    // latency of a smooth push on a lossy codec is not averaged (the codec
    // hides its start); the lag through the movement does not rest on that.
    {"smooth_h264", "libx264", "mp4", 250, 10.0, 100.0, true, {28.0, 36.0}, 35, 2.0, 4.5, false, false, 0.3, false, 4},
    // The wall of cubes around the marker: its centroid against the darker
    // colour only, known to about half a block, so the +- is much wider.
    {"smooth_cube_wall", "ffvhuff", "nut", 200, 8.0, 100.0, false, {30.0}, 25, 5.0, 7.0, false, true, 0.3, true},
    // A lens region given that reaches past the lens and the headset around
    // it: that dark ring is no marker, and the room in the corners lights the
    // region unevenly.
    {"lens_region_past_the_lens", "ffvhuff", "nut", 200, 8.0, 100.0, true, {30.0}, 25, 5.0, 8.0, false, false, -0.45,
     true},
};

class MovementLag : public ::testing::TestWithParam<LagCase> {};

// The note of a trial's row in the printed movement-lag table.
std::string lagNoteOf(const std::string& out, size_t trial) {
  std::istringstream lines(out.substr(std::min(out.size(), out.find("movement lag (the controller's marker"))));
  std::string line;
  while (std::getline(lines, line)) {
    std::istringstream fields(line);
    size_t number = 0;
    if (!(fields >> number) || number != trial) continue;
    std::string field;
    for (int skip = 0; skip < 6 && fields >> field; ++skip) {
    }
    std::string rest;
    std::getline(fields, rest);
    return rest;
  }
  return "";
}

std::vector<std::string> regionArgs(const SynthScene& scene, double lensInset) {
  // The lens region holds the marker's whole path; the controller's region its own.
  const Rect lens = lensBox(scene), path = controllerPath(scene);
  const int inset = static_cast<int>(scene.lensRadius * lensInset);
  return {"--lens", formatRect({lens.x + inset, lens.y + inset, lens.w - 2 * inset, lens.h - 2 * inset}),
          "--controller", formatRect({path.x - 2, path.y - 2, path.w + 4, path.h + 4})};
}

TEST_P(MovementLag, CurveWithinItsUncertaintyOfTheTruth) {
  const LagCase& c = GetParam();
  const std::string dir = workDir(std::string("lag_") + c.name);
  SynthScene scene;
  scene.pushTime = c.pushMs / 1000.0;
  scene.marker = true;
  scene.markerSettledLag = c.settledMs / 1000.0;
  scene.markerCatchUp = c.catchUpMs / 1000.0;
  scene.cubeWall = c.cubeWall;
  const MadeVideo video = makeShortClip(dir, c.extension, scene, c.latencyMs, c.codec);
  ASSERT_TRUE(video.ok) << video.error;
  std::vector<std::string> args = {"--exposure-ms", std::to_string(1000.0 / scene.fps)};
  if (!c.pictures) args.push_back("--no-pictures");
  if (c.regionsGiven) {
    const std::vector<std::string> regions = regionArgs(scene, c.lensInset);
    args.insert(args.end(), regions.begin(), regions.end());
  }
  const ToolRun run = runTool(video.path, args, dir + "/out");
  ASSERT_EQ(run.exitCode, c.exitCode) << run.out << run.err;
  ASSERT_EQ(run.trials.size(), video.truth.size()) << run.out;
  if (c.exitCode == 4) {
    // Nothing averaged: the summary gives no figure, neither a mean of 0 nor a spread.
    EXPECT_EQ(run.summary.at("count"), "0");
    for (const char* field : {"mean_ms", "median_ms", "std_ms", "ci95_low_ms", "min_ms", "max_ms"})
      EXPECT_EQ(run.summary.at(field), "") << field;
    EXPECT_THAT(run.out, Not(HasSubstr("      0.00 "))) << run.out;
  }
  EXPECT_THAT(run.out, HasSubstr("movement lag (the controller's marker")) << run.out;
  EXPECT_EQ(run.out.find("lit unevenly (the wall of cubes, or a lens region") != std::string::npos, c.uneven) << run.out;
  const std::vector<std::map<std::string, std::string>> rows = readCsv(run.outDir + "/lag.csv");

  constexpr double kRounding = 2e-3;
  for (size_t i = 0; i < video.truth.size(); ++i) {
    const SynthTruth& truth = video.truth[i];
    const std::string trial = std::to_string(i + 1);
    std::vector<double> since, settledTruth, widths;
    // The truth and the +- at the first and the last point of the push's later part.
    double laterTruth[2] = {NAN, NAN}, laterWithin[2] = {NAN, NAN}, laterLag[2] = {NAN, NAN};
    for (const auto& row : rows) {
      if (row.at("trial") != trial) continue;
      ASSERT_NE(row.at("lag_ms"), "") << "trial " << trial << ": " << row.at("note");
      const double t = std::stod(row.at("time_s"));
      const double lag = std::stod(row.at("lag_ms")), within = std::stod(row.at("lag_uncertainty_ms"));
      const double expected = markerLagAtMotion(scene, truth, t) * 1000.0;
      EXPECT_NEAR(lag, expected, within + kRounding) << "trial " << trial << " at " << row.at("since_onset_ms") << " ms";
      EXPECT_LE(within, c.maxFrames * 1000.0 / scene.fps) << "trial " << trial << " at " << row.at("since_onset_ms") << " ms";
      widths.push_back(within);
      since.push_back(std::stod(row.at("since_onset_ms")));
      // The mapped marker is never ahead of a controller it lags.
      EXPECT_LE(std::stod(row.at("marker_mapped_px")), std::stod(row.at("controller_px")) + 0.5) << "trial " << trial;
      if (std::stod(row.at("controller_px")) >= 0.6 * scene.travel) {
        settledTruth.push_back(expected);
        const int end = settledTruth.size() == 1 ? 0 : 1;
        laterTruth[end] = expected, laterWithin[end] = within, laterLag[end] = lag;
      }
    }
    ASSERT_GE(since.size(), c.minPoints) << "trial " << trial;
    std::nth_element(widths.begin(), widths.begin() + static_cast<std::ptrdiff_t>(widths.size() / 2), widths.end());
    EXPECT_LE(widths[widths.size() / 2], c.medianFrames * 1000.0 / scene.fps) << "trial " << trial;
    EXPECT_TRUE(std::is_sorted(since.begin(), since.end())) << "trial " << trial;
    // The curve starts near the latency, the onset lag.
    const double first = markerLagAtMotion(scene, truth, truth.motionTime + since.front() / 1000.0) * 1000.0;
    EXPECT_GT(first, truth.latency() * 1000.0 - 0.5 * (truth.latency() * 1000.0 - c.settledMs)) << "trial " << trial;
    // The settled lag: the push's later part, within its +- of the truth there.
    ASSERT_FALSE(settledTruth.empty());
    const auto [lo, hi] = std::minmax_element(settledTruth.begin(), settledTruth.end());
    const double settled = std::stod(run.trials[i].at("settled_lag_ms"));
    EXPECT_NEAR(settled, (*lo + *hi) / 2.0, std::stod(run.trials[i].at("settled_lag_uncertainty_ms")) +
                                                (*hi - *lo) / 2.0 + kRounding)
        << "trial " << trial;
    // A lag still changing over the later part is said exactly when its
    // points show it beyond their +-: said, the truth changed the same way;
    // a change of the truth past twice their +- is always said.
    const bool said = lagNoteOf(run.out, i + 1).find("still ") != std::string::npos;
    const double bounds = laterWithin[0] + laterWithin[1];
    const double beyond = std::abs(laterLag[0] - laterLag[1]) - bounds;  // the CSV's rounding aside
    if (beyond > 2.0 * kRounding) {
      EXPECT_TRUE(said) << "trial " << trial;
    }
    if (beyond < -2.0 * kRounding) {
      EXPECT_FALSE(said) << "trial " << trial << ":" << lagNoteOf(run.out, i + 1);
    }
    if (said) {
      EXPECT_GT((laterTruth[0] - laterTruth[1]) * (laterLag[0] - laterLag[1]), 0.0) << "trial " << trial;
    }
    if (std::abs(laterTruth[0] - laterTruth[1]) > 2.0 * bounds + kRounding) {
      EXPECT_TRUE(said) << "trial " << trial;
    }
  }
  if (c.pictures) {
    EXPECT_GT(std::filesystem::file_size(run.outDir + "/lag.png"), 10000u);
    for (size_t i = 1; i <= video.truth.size(); ++i)
      EXPECT_GT(std::filesystem::file_size(run.outDir + "/lag" + std::to_string(i) + ".png"), 10000u) << i;
  }
  if (!HasFailure()) std::filesystem::remove(video.path);
}

INSTANTIATE_TEST_SUITE_P(Videos, MovementLag, ::testing::ValuesIn(kCases),
                         [](const auto& param) { return std::string(param.param.name); });

// Pixels of a PNG in strong red and in strong blue: the difference from rest where the controller moved.
void countStrong(const std::string& path, size_t* red, size_t* blue) {
  *red = *blue = 0;
  cairo_surface_t* s = cairo_image_surface_create_from_png(path.c_str());
  if (cairo_surface_status(s) == CAIRO_STATUS_SUCCESS) {
    const unsigned char* data = cairo_image_surface_get_data(s);
    const int stride = cairo_image_surface_get_stride(s);
    for (int y = 0; y < cairo_image_surface_get_height(s); ++y)
      for (int x = 0; x < cairo_image_surface_get_width(s); ++x) {
        uint32_t v;
        std::memcpy(&v, data + y * stride + x * 4, 4);
        const int r = (v >> 16) & 255, g = (v >> 8) & 255, b = v & 255;
        *red += r > 180 && g < 90 && b < 60;
        *blue += b > 180 && g < 90 && r < 60;
      }
  }
  cairo_surface_destroy(s);
}

TEST(MovementLagWithoutMarker, SaysSoAndLeavesTheColumnsEmpty) {
  const std::string dir = workDir("lag_no_marker");
  SynthScene scene;
  const MadeVideo video = makeShortClip(dir, "nut", scene, {30.0, 35.0}, "ffvhuff");
  ASSERT_TRUE(video.ok) << video.error;
  const ToolRun run = runTool(video.path, {}, dir + "/out");
  ASSERT_EQ(run.exitCode, 0) << run.out << run.err;
  EXPECT_THAT(run.out, HasSubstr("movement lag: none (the controller's marker was not seen")) << run.out;
  const std::vector<std::map<std::string, std::string>> rows = readCsv(run.outDir + "/lag.csv");
  ASSERT_EQ(rows.size(), video.truth.size());
  for (const auto& row : rows) {
    EXPECT_EQ(row.at("lag_ms"), "");
    EXPECT_EQ(row.at("time_s"), "");
    EXPECT_THAT(row.at("note"), HasSubstr("marker was not seen")) << row.at("note");
  }
  for (const auto& row : run.trials) EXPECT_EQ(row.at("settled_lag_ms"), "");
  // No lag to draw; the onset pictures all the same, the controller's stripes
  // moved by the green both brighter and darker than at rest.
  EXPECT_FALSE(std::filesystem::exists(run.outDir + "/lag.png"));
  for (size_t i = 1; i <= video.truth.size(); ++i) {
    const std::string n = std::to_string(i);
    EXPECT_FALSE(std::filesystem::exists(run.outDir + "/lag" + n + ".png"));
    size_t red = 0, blue = 0;
    countStrong(run.outDir + "/onset" + n + ".png", &red, &blue);
    EXPECT_GT(red, 200u) << "onset" << n << ".png";
    EXPECT_GT(blue, 200u) << "onset" << n << ".png";
  }
  if (!HasFailure()) std::filesystem::remove(video.path);
}

}  // namespace
