// A second start press restarts only the measurement: a watch that was armed
// and a hold under way go on beside it. The noise toggle touches no phase.
#include "motion_run.h"
#include "vec_compare.h"

#include <gtest/gtest.h>

#include <set>

namespace {

using ColorChanges = std::vector<std::pair<int, Vec3>>;
using Messages = std::vector<std::pair<int, std::string>>;
using Cues = std::vector<std::pair<int, uint16_t>>;

// Every sample at this point gives a drift of 0, which makes the timeline the only thing that
// varies between the runs.
constexpr Vec3 kOrigin = {0, 0, 0};
constexpr Vec3 kFar = {0.5f, 0, 0};
constexpr Vec3 kMoved = {0.001f, 0, 0};  // beyond the 0.0005 minimum
// The analysis text when the samples it measures all lie at one point: the drift is 0, so the
// required move falls back to its minimum.
const std::string kStillAnalysis = "\nMax Delta from Initial Position: 0\nRequired Move: 0.0005";

// Serves as the input function of run(). Each frame's input follows from its number alone, so two
// runs of one script see the same frames. As an aggregate it lets Script{{1, 100}} set the presses
// and leave the rest at their defaults.
struct Script {
  std::set<int> presses = {};
  // Zero means no move at all, since frames are numbered from 1.
  int moveFrame = 0;           // from this frame on the controller lies at kMoved
  // The default range is empty: no frame is both at least 0 and at most -1.
  int farFirst = 0, farLast = -1;  // frames in which it lies far off
  std::set<int> noisePresses = {};

  MotionTestInput operator()(int f) const {
    Vec3 right = kOrigin;
    if (f >= farFirst && f <= farLast) right = kFar;
    // Tested last, so kMoved wins where the far range and the move overlap.
    if (moveFrame > 0 && f >= moveFrame) right = kMoved;
    return rightHandInput(right, presses.count(f) > 0, noisePresses.count(f) > 0);
  }
};

// A press is followed by blue 300 frames later and by the analysis after 301 more, so the press in
// frame 100 leads to 400 and 701. Were the first press still counting, blue would come in 301.
TEST(MotionRestart, PressWhileSettlingRestartsTheDelayFromThePress) {
  MotionRun run;
  run.run(800, Script{{1, 100}});
  // The cube is already black in frame 100, so the second press shows in the messages and cues but
  // not among the colours.
  EXPECT_EQ(run.colorChanges(), (ColorChanges{{1, kTestBlack}, {400, kTestBlue}, {701, kTestRed}}));
  EXPECT_EQ(run.messages(), (Messages{{1, kPlaceText}, {100, kPlaceText}, {400, kDelayText}, {701, kStillAnalysis}}));
  EXPECT_EQ(run.cues(), (Cues{{1, 1}, {100, 1}}));
}

TEST(MotionRestart, PressWhileSamplingDiscardsTheSamplesTaken) {
  // The samples of frames 302 to 399 lie far off; had they been kept the
  // drift would be 0.5 and the analysis would come early.
  MotionRun run;
  // After the press in 400 the new samples are those of frames 701 to 1001, all of them at the
  // origin.
  Script script{{1, 400}};
  script.farFirst = 302;
  script.farLast = 399;
  run.run(1100, script);
  EXPECT_EQ(run.colorChanges(),
            (ColorChanges{{1, kTestBlack}, {301, kTestBlue}, {400, kTestBlack}, {700, kTestBlue}, {1001, kTestRed}}));
  EXPECT_EQ(run.messages(), (Messages{{1, kPlaceText}, {301, kDelayText}, {400, kPlaceText}, {700, kDelayText},
                                      {1001, kStillAnalysis}}));
  EXPECT_EQ(run.test().reference, kOrigin);
}

// The watch armed in 602 measures from the origin, so the move of 0.001 in 700 exceeds 0.0005 and
// starts a hold that ends in 1000. Both activities set the one cube colour and the last to do so
// shows: the grey of 1000 stays until the red of 1251, although sampling is under way.
TEST(MotionRestart, PressWhileArmedKeepsTheOldWatchRunningBesideTheNewMeasurement) {
  MotionRun run;
  Script script{{1, 650}};
  script.moveFrame = 700;
  run.run(1400, script);
  // The old watch detects during the new settle delay and its hold ends
  // during the new sampling; the new analysis arms against the new position.
  EXPECT_EQ(run.colorChanges(), (ColorChanges{{1, kTestBlack},
                                              {301, kTestBlue},
                                              {602, kTestRed},
                                              {650, kTestBlack},
                                              {700, kTestGreen},
                                              {950, kTestBlue},
                                              {1000, kTestGrey},
                                              {1251, kTestRed}}));
  EXPECT_EQ(run.messages(), (Messages{{1, kPlaceText},
                                      {301, kDelayText},
                                      {602, kStillAnalysis},
                                      {650, kPlaceText},
                                      {950, kDelayText},
                                      {1000, kCompleteText},
                                      {1251, kStillAnalysis}}));
  EXPECT_EQ(run.cues(), (Cues{{1, 1}, {650, 1}}));
  EXPECT_EQ(phaseName(run.at(700).phase), std::string("Overlapping")) << "settling and holding at once";
  // The samples of frames 951 to 1251 all lie at kMoved, which becomes the new reference. A
  // controller resting there has moved by 0, so the new watch does not trigger.
  EXPECT_EQ(phaseName(run.at(1400).phase), std::string("Armed"));
  EXPECT_EQ(run.test().reference, kMoved);
}

// The hold runs from 700 to 1000 whatever the press in 800 does, and that press counts its own
// delay to 1100. Its black covers the green of the hold, so the end of the hold is seen as grey in
// the middle of the settling.
TEST(MotionRestart, PressDuringTheHoldLetsTheHoldComplete) {
  MotionRun run;
  Script script{{1, 800}};
  script.moveFrame = 700;
  run.run(1500, script);
  EXPECT_EQ(run.colorChanges(), (ColorChanges{{1, kTestBlack},
                                              {301, kTestBlue},
                                              {602, kTestRed},
                                              {700, kTestGreen},
                                              {800, kTestBlack},
                                              {1000, kTestGrey},
                                              {1100, kTestBlue},
                                              {1401, kTestRed}}));
  EXPECT_EQ(run.messages(), (Messages{{1, kPlaceText},
                                      {301, kDelayText},
                                      {602, kStillAnalysis},
                                      {800, kPlaceText},
                                      {1000, kCompleteText},
                                      {1100, kDelayText},
                                      {1401, kStillAnalysis}}));
}

TEST(MotionRestart, PressInTheAnalysisFrameStartsOverAndLeavesTheWatchArmed) {
  MotionRun run;
  // The run stops before the new delay would end in 902, so the black of the press is the last
  // change.
  run.run(700, Script{{1, 602}});
  EXPECT_EQ(run.colorChanges(), (ColorChanges{{1, kTestBlack}, {301, kTestBlue}, {602, kTestBlack}}));
  EXPECT_EQ(run.messages(), (Messages{{1, kPlaceText}, {301, kDelayText}, {602, kPlaceText}}));
  EXPECT_FALSE(run.test().armed) << "the press frame settles instead of storing the 301st sample";
}

// --- noise grid ---

constexpr uint32_t kGridVertices = 1024 * 8;

// Works on its own copy of the text. Each erase shortens it, so searching again from the start
// comes to an end.
std::string withoutNoiseMessages(std::string text) {
  for (const char* m : {"\nNoise: On.", "\nNoise: Off."}) {
    for (size_t at = text.find(m); at != std::string::npos; at = text.find(m)) text.erase(at, std::string(m).size());
  }
  return text;
}

TEST(MotionNoise, TogglingTheGridChangesNoPhaseColourOrMessage) {
  Script plain{{1, 650}};
  plain.moveFrame = 700;
  Script noisy = plain;
  // The toggles fall on the frames where the plain run changes something: presses, end of the
  // delay, analyses, detection and completion. Frame 1001 adds a toggle right after another.
  noisy.noisePresses = {1, 301, 602, 650, 700, 1000, 1001, 1251};

  MotionRun a, b;
  a.run(1400, plain);
  b.run(1400, noisy);
  for (int f = 1; f <= 1400; ++f) {
    ASSERT_EQ(a.at(f).cubeColor, b.at(f).cubeColor) << "frame " << f;
    ASSERT_EQ(a.at(f).phase, b.at(f).phase) << "frame " << f;
  }
  EXPECT_EQ(withoutNoiseMessages(b.transcript()), a.transcript());
  // Colours and phases could agree while a counter or a measured value had drifted apart, so the
  // stored state is compared as well.
  EXPECT_EQ(a.test().threshold, b.test().threshold);
  EXPECT_EQ(a.test().reference, b.test().reference);
  EXPECT_EQ(a.test().sampleCount, b.test().sampleCount);
  EXPECT_EQ(a.test().settleFrames, b.test().settleFrames);
  EXPECT_EQ(a.test().holdFrames, b.test().holdFrames);

  // The grid is on from one press to the next, and drawn in those frames.
  bool on = false;
  for (int f = 1; f <= 1400; ++f) {
    // Flipped before the check because a press already counts for the frame it arrives in: frame 1
    // has the grid, frame 301 does not.
    if (noisy.noisePresses.count(f)) on = !on;
    ASSERT_EQ(b.at(f).vertices, a.at(f).vertices + (on ? kGridVertices : 0)) << "frame " << f;
  }
}

TEST(MotionNoise, StartAndToggleInOneFrameWriteTheStartFirst) {
  MotionRun run;
  run.frame(rightHandInput(kOrigin, true, true));
  run.frame(rightHandInput(kOrigin, false, true));
  EXPECT_EQ(run.at(1).console, "\nPlace the controllers on a static surface.\nNoise: On.");
  EXPECT_EQ(run.at(2).console, "\nNoise: Off.");
}

}  // namespace
