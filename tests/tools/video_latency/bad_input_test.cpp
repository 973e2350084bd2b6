// Inputs the tool cannot measure: each gets a message that says what is
// wrong and its own non-zero exit code; a trial whose green never comes is
// reported and left out of the summary.
#include "tool_run.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <ostream>

#include <fstream>

namespace {

using ::testing::HasSubstr;

// ffvhuff is a lossless codec, so compression adds no errors of its own to the colours that the
// tool reads.
WriterSettings losslessSettings() {
  WriterSettings s;
  s.codec = "ffvhuff";
  return s;
}

// A short clip whose lens shows the given headset frames.
MadeVideo clipOf(const std::string& path, const Headset& headset) {
  SynthScene scene;
  MadeVideo v;
  v.path = path;
  v.truth = truthOf(scene, headset, nullptr);
  v.ok = makeVideo(path, scene, headset, v.truth, losslessSettings(), &v.error);
  return v;
}

Headset phasesOnly() {
  // Grey, black and blue, then grey again: a start press, no red.
  Headset h;
  const Linear colours[] = {{0.1f, 0.1f, 0.1f}, {0, 0, 0}, {0, 0, 1}, {0.1f, 0.1f, 0.1f}};
  for (const Linear& c : colours)
    for (int i = 0; i < 20; ++i) {
      // Each colour lasts 20 frames, 80 in all. The start time comes from the number of frames
      // already stored, so it runs on across the colours: the first black frame is number 20 and
      // starts at 20 periods.
      HeadsetFrame f;
      f.start = static_cast<double>(h.frames.size()) * h.period;
      f.colour = c;
      h.frames.push_back(f);
    }
  return h;
}

// One refused input. The name also selects, in the test body, which file is made for it, so
// renaming a case means changing the test too.
struct BadCase {
  const char* name;
  int exitCode;
  std::vector<std::string> args;
  // Every part must appear, in any order, which leaves the wording between them free.
  std::vector<std::string> messageParts;  // on standard error
};

void PrintTo(const BadCase& c, std::ostream* os) { *os << c.name; }

class BadInput : public ::testing::TestWithParam<BadCase> {};

TEST_P(BadInput, SaysWhatIsWrongAndFails) {
  const BadCase& c = GetParam();
  const std::string dir = workDir(std::string("bad_") + c.name);
  std::string video;
  // A std::string, so that the comparisons below compare text and not pointers. The case
  // no_video_named matches no branch and leaves the video path empty.
  const std::string kind = c.name;
  if (kind == "not_a_video") {
    video = dir + "/notes.mp4";
    // The temporary stream closes the file at the end of the statement, before the tool opens it.
    std::ofstream(video) << "frame,time\n1,0.0\n2,0.004\n";
  } else if (kind == "missing_file") {
    video = dir + "/nothing_here.mkv";
  } else if (kind == "lens_outside_frame" || kind == "controller_outside_frame" || kind == "no_trial" ||
             kind == "regions_overlap") {
    // One clip serves four cases: three fail because of the regions in their arguments, and
    // no_trial because the clip never turns red.
    const MadeVideo v = clipOf(dir + "/clip.nut", phasesOnly());
    ASSERT_TRUE(v.ok) << v.error;
    video = v.path;
  }
  const ToolRun run = runTool(video, c.args, dir + "/out");
  EXPECT_EQ(run.exitCode, c.exitCode) << run.out << run.err;
  for (const std::string& part : c.messageParts) EXPECT_THAT(run.err, HasSubstr(part)) << run.err;
}

// The codes group the causes: 1 for usage, 2 for a file that cannot be read as video, 3 for
// regions, 4 for no trial. The lens at x 150 with width 20 ends at 170 of 160, and the controller
// at y 110 with height 20 ends at 130 of 120. In regions_overlap each region fits the frame, but
// they share x 100 to 124 and y 50 to 56.
const BadCase kBadCases[] = {
    {"not_a_video", 2, {}, {"notes.mp4 is not a video"}},
    {"missing_file", 2, {}, {"cannot open", "nothing_here.mkv"}},
    {"lens_outside_frame", 3, {"--lens", "150,10,20,20", "--controller", "10,70,40,20"},
     {"lens region 150,10,20,20 is not inside the 160x120 frame"}},
    {"controller_outside_frame", 3, {"--lens", "100,30,20,20", "--controller", "10,110,40,20"},
     {"controller region 10,110,40,20 is not inside the 160x120 frame"}},
    {"regions_overlap", 3, {"--lens", "100,32,24,24", "--controller", "90,50,40,20"},
     {"lens region 100,32,24,24 and the controller region 90,50,40,20 overlap", "--controller X,Y,W,H"}},
    // Regions given, so the search for them does not stop it first.
    {"no_trial", 4, {"--lens", "100,32,24,24", "--controller", "10,70,40,20"},
     {"no trial found", "grey 0.", "dark ", "blue "}},
    {"no_video_named", 1, {}, {"no video given", "usage:"}},
};

// The prefix Inputs keeps these cases in a suite of their own, apart from the plain tests below
// that also use the name BadInput.
INSTANTIATE_TEST_SUITE_P(Inputs, BadInput, ::testing::ValuesIn(kBadCases),
                         [](const auto& param) { return std::string(param.param.name); });

TEST(BadInput, LensNotFoundWithoutRedAndGreenSaysSo) {
  const std::string dir = workDir("bad_lens_not_found");
  const MadeVideo v = clipOf(dir + "/clip.nut", phasesOnly());
  ASSERT_TRUE(v.ok) << v.error;
  // With no regions given the tool must search for the lens itself, and this clip has neither red
  // nor green to find it by. The message must name the option that gets the user past this.
  const ToolRun run = runTool(v.path, {}, dir + "/out");
  EXPECT_EQ(run.exitCode, 3);
  EXPECT_THAT(run.err, HasSubstr("could not find the lens")) << run.err;
  EXPECT_THAT(run.err, HasSubstr("--lens")) << run.err;
}

TEST(BadInput, LensCutByTheFrameEdgeIsRefusedWithHowToGiveIt) {
  const std::string dir = workDir("bad_lens_cut");
  SynthScene scene;
  scene.lensX = 150.0;  // the disc reaches past the right edge
  // One full trial, so the colours needed to find the lens are there and its position is the
  // reason for the refusal.
  std::vector<SynthTrial> trials(1);
  const MadeVideo v = makeTrialsVideo(dir + "/clip.nut", scene, trials, kShortPhases, losslessSettings());
  ASSERT_TRUE(v.ok) << v.error;
  const ToolRun run = runTool(v.path, {}, dir + "/out");
  EXPECT_EQ(run.exitCode, 3) << run.out << run.err;
  EXPECT_THAT(run.err, HasSubstr("cut by the frame edge")) << run.err;
  EXPECT_THAT(run.err, HasSubstr("give it with --lens X,Y,W,H")) << run.err;
}

TEST(BadInput, TrialWhoseGreenNeverComesIsReportedNotAveraged) {
  const std::string dir = workDir("bad_green_never_comes");
  SynthScene scene;
  std::vector<SynthTrial> trials(2);
  trials[0].greenComes = false;  // A pressed again while armed
  trials[0].idleFrames = 10;
  trials[1].idleFrames = 0;
  trials[1].latency = 0.0375;
  const MadeVideo v = makeTrialsVideo(dir + "/clip.nut", scene, trials, kShortPhases, losslessSettings());
  ASSERT_TRUE(v.ok) << v.error;
  // The truth lists only trials that reach green, so it has one entry for two trials, while the
  // tool must list both.
  ASSERT_EQ(v.truth.size(), 1u);
  const Rect lens = lensBox(scene);
  // Takes 8 pixels off each side, so the centre stays where it was: a box 40 wide would become 24.
  // The region given keeps clear of the lens's rim.
  const ToolRun run = runTool(v.path, {"--lens", formatRect({lens.x + 8, lens.y + 8, lens.w - 16, lens.h - 16})},
                              dir + "/out");
  ASSERT_EQ(run.exitCode, 0) << run.out << run.err;
  ASSERT_EQ(run.trials.size(), 2u) << run.out;
  EXPECT_EQ(run.trials[0].at("measured"), "0");
  // Left blank and not 0, which could be taken for a measured latency.
  EXPECT_EQ(run.trials[0].at("latency_ms"), "");
  EXPECT_THAT(run.trials[0].at("note"), HasSubstr("the lens never turned green: it turned dark at"))
      << run.trials[0].at("note");
  EXPECT_THAT(run.out, HasSubstr("never turned green")) << run.out;
  EXPECT_EQ(run.trials[1].at("measured"), "1") << run.trials[1].at("note");
  // The latency set above, 0.0375 s, in milliseconds; the limit is a quarter of 1/240 s, about
  // 1.04 ms.
  EXPECT_NEAR(std::stod(run.trials[1].at("latency_ms")), 37.5, 1000.0 / 240.0 * 0.25);
  EXPECT_EQ(run.summary.at("count"), "1");
  // With one averaged trial the mean, the minimum and that trial's latency are the same figure; if
  // the unmeasured trial were counted as well, they would part.
  EXPECT_EQ(run.summary.at("mean_ms"), run.summary.at("min_ms"));
  EXPECT_NEAR(std::stod(run.summary.at("mean_ms")), std::stod(run.trials[1].at("latency_ms")), 1e-3);
}

}  // namespace
