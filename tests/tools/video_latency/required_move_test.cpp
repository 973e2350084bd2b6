// The latency from the moment the controller had moved the Required Move:
// the controller tracked to a fraction of a pixel on videos whose true
// displacement is known, the crossing and the latency after it within the
// uncertainty the tool states, that uncertainty at most a camera frame on
// clean footage; and the options that give the scale and the moves.
#include "tool_run.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <ostream>

namespace {

using ::testing::HasSubstr;
using ::testing::Not;

struct MoveCase {
  const char* name;
  const char* codec;
  const char* extension;
  double fps;
  double pushMs;         // > 0: a smooth push taking this long, else a brisk one
  bool exposureGiven;
  bool regionsGiven;
  double pxPerMm;
  std::vector<double> moves;       // --required-move, metres
  std::vector<double> latencyMs;   // per trial
  double maxUncertaintyFrames;     // the widest +- of the latency after the move
  const char* note = "";           // in every timed trial's note
};

void PrintTo(const MoveCase& c, std::ostream* os) { *os << c.name; }

const MoveCase kCases[] = {
    // A brisk push filmed losslessly: the crossing falls inside the rise.
    {"brisk_lossless_240fps", "ffvhuff", "nut", 240, 0, true, false, 5.0, {0.000899}, {31.0}, 0.5},
    // A hand's smooth push, the exposure not told, one move per trial: the
    // crossings come 68 and 92 ms after the start, the green 30 ms later.
    // Still slow there (120 and 190 px/s), the matching's error bound of
    // 0.3 px is 2.5 and 1.6 ms, and the unknown exposure adds a quarter of a
    // frame each side.
    {"smooth_push_per_trial_moves", "ffv1", "nut", 240, 250, false, true, 6.0, {0.0006, 0.0012}, {98.0, 122.0}, 1.6},
    // A lossy codec at 120 frames a second; the third trial has no move of its own.
    {"h264_120fps_moves_short", "libx264", "mp4", 120, 0, true, false, 4.0, {0.0015, 0.0009}, {38.0, 30.0, 34.0},
     1.0},
    // A scale or move that is off: the green before the controller got there.
    {"green_before_the_move", "ffvhuff", "nut", 240, 0, true, true, 5.0, {0.0018}, {12.0}, 0.5,
     "before the controller had moved the Required Move"},
};

class RequiredMove : public ::testing::TestWithParam<MoveCase> {};

TEST_P(RequiredMove, LatencyFromTheMomentTheControllerHadMovedIt) {
  const MoveCase& c = GetParam();
  const std::string dir = workDir(std::string("move_") + c.name);
  SynthScene scene;
  scene.fps = c.fps;
  scene.pushTime = c.pushMs / 1000.0;
  const MadeVideo video = makeShortClip(dir, c.extension, scene, c.latencyMs, c.codec);
  ASSERT_TRUE(video.ok) << video.error;

  std::string moves;
  for (double m : c.moves) {
    if (!moves.empty()) moves += ',';
    moves += std::to_string(m);
  }
  std::vector<std::string> args = {"--px-per-mm", std::to_string(c.pxPerMm), "--required-move", moves,
                                   "--no-pictures"};
  const double period = 1.0 / c.fps;
  if (c.exposureGiven) args.insert(args.end(), {"--exposure-ms", std::to_string(scene.exposure * period * 1000.0)});
  if (c.regionsGiven) {
    const Rect lens = lensBox(scene), path = controllerPath(scene);
    const int inset = static_cast<int>(scene.lensRadius * 0.35);
    args.insert(args.end(), {"--lens", formatRect({lens.x + inset, lens.y + inset, lens.w - 2 * inset,
                                                   lens.h - 2 * inset}),
                             "--controller", formatRect({path.x - 2, path.y - 2, path.w + 4, path.h + 4})});
  }
  const ToolRun run = runTool(video.path, args, dir + "/out");
  ASSERT_EQ(run.exitCode, 0) << run.out << run.err;
  ASSERT_EQ(run.trials.size(), video.truth.size()) << run.out;
  EXPECT_THAT(run.out, HasSubstr("after move (ms)")) << run.out;

  constexpr double kRounding = 1e-4;
  for (size_t i = 0; i < video.truth.size(); ++i) {
    const std::map<std::string, std::string>& row = run.trials[i];
    const bool hasMove = c.moves.size() == 1 || i < c.moves.size();
    if (!hasMove) {
      EXPECT_EQ(row.at("latency_after_move_ms"), "") << "trial " << i + 1;
      continue;
    }
    const double move = c.moves.size() == 1 ? c.moves[0] : c.moves[i];
    ASSERT_NE(row.at("move_s"), "") << "trial " << i + 1 << ": " << row.at("note");
    const double truthMoved = timeMoved(scene, video.truth[i], move * 1000.0 * c.pxPerMm);
    EXPECT_NEAR(std::stod(row.at("required_move_m")), move, 1e-6);
    EXPECT_NEAR(std::stod(row.at("move_s")) * 1000.0, truthMoved * 1000.0,
                std::stod(row.at("move_uncertainty_ms")) + kRounding)
        << "trial " << i + 1;
    const double after = std::stod(row.at("latency_after_move_ms"));
    const double within = std::stod(row.at("latency_after_move_uncertainty_ms"));
    EXPECT_NEAR(after, (video.truth[i].greenTime - truthMoved) * 1000.0, within + kRounding) << "trial " << i + 1;
    EXPECT_LE(within, c.maxUncertaintyFrames * period * 1000.0) << "trial " << i + 1;
    // The move takes time: the latency after it is the shorter one.
    EXPECT_LT(after, std::stod(row.at("latency_ms"))) << "trial " << i + 1;
    EXPECT_THAT(row.at("note"), HasSubstr(c.note)) << "trial " << i + 1 << ": " << row.at("note");
    if (*c.note == '\0') {
      EXPECT_THAT(row.at("note"), Not(HasSubstr("Required Move"))) << "trial " << i + 1 << ": " << row.at("note");
    }
  }
  if (c.moves.size() > 1 && c.moves.size() != video.truth.size()) {
    EXPECT_THAT(run.out, HasSubstr("Required Moves given for")) << run.out;
  }
  if (!HasFailure()) std::filesystem::remove(video.path);
}

INSTANTIATE_TEST_SUITE_P(Videos, RequiredMove, ::testing::ValuesIn(kCases),
                         [](const auto& param) { return std::string(param.param.name); });

TEST(RequiredMoveArguments, ScaleAndMovesGoTogetherAndMustBeMetres) {
  const std::string dir = workDir("move_arguments");
  const std::vector<std::vector<std::string>> wrong = {
      {"--px-per-mm", "5"},
      {"--required-move", "0.0009"},
      {"--px-per-mm", "5", "--required-move", "0.0009,,0.001"},
      {"--px-per-mm", "5", "--required-move", "0.9mm"},
      {"--px-per-mm", "5", "--required-move", "2"},  // metres, not millimetres
      {"--px-per-mm", "0", "--required-move", "0.0009"},
  };
  for (const std::vector<std::string>& args : wrong) {
    const ToolRun run = runTool(dir + "/none.nut", args, dir + "/out");
    EXPECT_EQ(run.exitCode, 1) << args.back() << ": " << run.err;
  }
}

}  // namespace
