// Runs the built motion-replay tool on CSV files generated here and checks
// its console output, its per-frame CSV and its handling of bad lines.
#include "tests/support/test_output.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

using ::testing::HasSubstr;

// The eleven columns of an input line; timelineCsv() writes its values in this order.
const char* const kHeader = "frame,start,noise,left_located,left_x,left_y,left_z,right_located,right_x,right_y,right_z";

std::string readFile(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// The newline at the end of the text adds no empty entry, so a file of a header and 1100 frames
// gives 1101 lines.
std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> result;
  std::stringstream in(text);
  std::string line;
  while (std::getline(in, line)) result.push_back(line);
  return result;
}

std::vector<std::string> fields(const std::string& line) {
  std::vector<std::string> result;
  std::stringstream in(line);
  std::string field;
  while (std::getline(in, field, ',')) result.push_back(field);
  // getline yields nothing after a final comma, so "1,2," would give two fields; this adds the
  // empty third.
  if (!line.empty() && line.back() == ',') result.push_back("");
  return result;
}

// Nine significant digits are enough for a float to be read back as exactly the same value.
std::string number(float v) {
  char text[32];
  std::snprintf(text, sizeof text, "%.9g", static_cast<double>(v));
  return text;
}

// What one run of the tool left behind. exitCode is -1 when the command did not exit normally, and
// csv stays empty when csvWritten is false.
struct ToolRun {
  int exitCode;
  std::string out, err, csv;
  bool csvWritten;
};

class MotionReplay : public ::testing::Test {
 protected:
  void SetUp() override {
    // The test's own folder in the build tree: the sanitizer build runs
    // the same cases beside this one.
    std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    // A slash in the name would be taken as a path separator.
    for (char& c : name) c = c == '/' ? '_' : c;  // a case of a parameterised test: "Test/Case"
    dir = makeTestDirectory(name);
    ASSERT_FALSE(dir.empty()) << "cannot make a folder in " << QUOBBIN_TEST_OUTPUT_DIR;
  }
  void TearDown() override { std::filesystem::remove_all(dir); }

  // Runs the tool through the shell with both output streams sent to files, then reads everything
  // back before TearDown removes the folder.
  ToolRun replay(const std::string& input) {
    const std::string in = (dir / "in.csv").string(), out = (dir / "out.csv").string();
    const std::string so = (dir / "stdout").string(), se = (dir / "stderr").string();
    // The temporary stream closes at the end of this statement, so the input is complete on disk
    // before the tool starts.
    std::ofstream(in) << input;
    const std::string command = std::string("'") + MOTION_REPLAY_PATH + "' '" + in + "' '" + out + "' >'" + so +
                                "' 2>'" + se + "'";
    const int status = std::system(command.c_str());
    // std::system returns a wait status, not the exit code itself, so it has to be decoded.
    ToolRun run{WIFEXITED(status) ? WEXITSTATUS(status) : -1, readFile(so), readFile(se), "",
                std::filesystem::exists(out)};
    if (run.csvWritten) run.csv = readFile(out);
    return run;
  }

  std::filesystem::path dir;
};

// The timeline run: press in frame 1, the controller far off while settling,
// sample 150 (frame 452) drifted by 2^-9, the last sample (frame 602) at a
// new place, the right grip lost in frames 650 to 660 (read as the origin),
// a move of 2.5 mm in frame 700; the noise grid on from frame 5 to 9.
std::string timelineCsv() {
  std::string csv = std::string(kHeader) + "\n";
  for (int f = 1; f <= 1100; ++f) {
    float x = 0.25f, y = 1.5f, z = 1.0f;
    // Sample k falls in frame 302 + k, so frame 301 already shows Sampling but must not be
    // measured: its 0.5 offset would swamp the expected drift of 0.001953.
    if (f <= 301) x = 0.75f;
    if (f == 452) x = 0.251953125f;
    // The expected drift also stays 0.001953 despite this 0.25 jump, and frame 602 expects a watch
    // distance of 0: the last sample sets the place that is watched, not the drift.
    if (f >= 602) y = 1.75f;
    if (f >= 700) z = 1.0025f;
    const bool lost = f >= 650 && f <= 660;
    // If the tool used these zeros as a position, the grip would seem to move by more than 1 m and
    // trigger a detection long before frame 700.
    if (lost) x = y = z = 0.0f;
    // Each noise press toggles the grid, so the presses in frames 5 and 10 switch it on and off
    // again.
    csv += std::to_string(f) + "," + (f == 1 ? "1" : "0") + "," + (f == 5 || f == 10 ? "1" : "0") +
           ",1,-0.25,0.5,1," + (lost ? "0" : "1") + "," + number(x) + "," + number(y) + "," + number(z) + "\n";
  }
  return csv;
}

TEST_F(MotionReplay, PrintsTheConsoleOutputOfTheRun) {
  const ToolRun run = replay(timelineCsv());
  ASSERT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(run.err, "");
  // The drift is 2^-9 = 0.001953125 and the required move is 1.1 times that, 0.0021484375; both
  // are printed with six decimals. The 0.0025 move in frame 700 is above it.
  EXPECT_EQ(run.out,
            "\nPlace the controllers on a static surface.\nNoise: On.\nNoise: Off.\nDelay over. Measuring Drift"
            "\nMax Delta from Initial Position: 0.001953\nRequired Move: 0.002148\n=== Test Complete. ===\n");
}

TEST_F(MotionReplay, WritesWhatEachFrameShowed) {
  const ToolRun run = replay(timelineCsv());
  ASSERT_EQ(run.exitCode, 0) << run.err;
  const std::vector<std::string> out = lines(run.csv);
  // With the header at index 0, the row of frame f is out[f], which the checks below rely on.
  ASSERT_EQ(out.size(), 1101u);
  EXPECT_EQ(out[0], "frame,phase,cube_r,cube_g,cube_b,watch_distance,threshold,vertices,indices");

  // Both markers and the cube are 236 vertices; the grid adds 8192.
  const std::pair<int, const char*> exact[] = {
      {1, "1,Settling,0,0,0,,0,236,1380"},
      {5, "5,Settling,0,0,0,,0,8428,38244"},
      {300, "300,Settling,0,0,0,,0,236,1380"},
      {301, "301,Sampling,0,0,1,,0,236,1380"},
      {601, "601,Sampling,0,0,1,,0,236,1380"},
      {602, "602,Armed,1,0,0,0,0.00214843755,236,1380"},
      {650, "650,Armed,1,0,0,0,0.00214843755,122,708"},  // lost grip: last located position, no marker
      {699, "699,Armed,1,0,0,0,0.00214843755,236,1380"},
      {701, "701,Hold,0,1,0,,0.00214843755,236,1380"},
      {999, "999,Hold,0,1,0,,0.00214843755,236,1380"},
      {1000, "1000,Idle,0.1,0.1,0.1,,0.00214843755,236,1380"},
  };
  // The cube has 8 vertices and 36 indices, a marker 114 and 672. Two markers and the cube give
  // 236 and 1380; with the right marker gone, frame 650 has 122 and 708.
  for (const auto& [frame, text] : exact) EXPECT_EQ(out[static_cast<size_t>(frame)], text);

  // The detecting frame is not among the exact rows: its distance comes from subtracting rounded
  // floats, so it is only required to exceed the threshold.
  const std::vector<std::string> detection = fields(out[700]);
  ASSERT_EQ(detection.size(), 9u);
  EXPECT_EQ(detection[1], "Hold");
  EXPECT_GT(std::stof(detection[5]), 0.00214843755f);

  // Every frame's phase against the timeline.
  for (int f = 1; f <= 1100; ++f) {
    // Settling lasts 300 frames, Sampling 301, Armed until the move in frame 700, and Hold 300
    // frames from there.
    const char* phase = f <= 300 ? "Settling" : f <= 601 ? "Sampling" : f <= 699 ? "Armed" : f <= 999 ? "Hold" : "Idle";
    ASSERT_EQ(fields(out[static_cast<size_t>(f)])[1], phase) << "frame " << f;
  }
}

TEST_F(MotionReplay, ReadsWindowsLineEndings) {
  std::string csv = timelineCsv();
  // Inserting the carriage return pushes the newline to at + 1, so the search resumes at at + 2;
  // from at + 1 it would find the same newline forever.
  for (size_t at = csv.find('\n'); at != std::string::npos; at = csv.find('\n', at + 2)) csv.insert(at, "\r");
  const ToolRun run = replay(csv);
  ASSERT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(lines(run.csv).size(), 1101u);
}

struct BadInput {
  const char* name;
  std::string csv;
  const char* message;
};

// GoogleTest calls this to print a parameter, so a failure shows the case's name instead of its
// raw bytes.
void PrintTo(const BadInput& c, std::ostream* os) { *os << c.name; }

class MotionReplayBadInput : public MotionReplay, public ::testing::WithParamInterface<BadInput> {};

// Several cases put a good frame before the bad line, so the empty output and the missing CSV show
// that the whole input is checked before the first frame runs.
TEST_P(MotionReplayBadInput, StopsWithExitCode2NamingTheLine) {
  const BadInput& c = GetParam();
  const ToolRun run = replay(c.csv);
  EXPECT_EQ(run.exitCode, 2);
  EXPECT_THAT(run.err, HasSubstr(c.message));
  EXPECT_EQ(run.out, "") << "nothing runs when the input is bad";
  EXPECT_FALSE(run.csvWritten);
}

const std::string kGood = "1,1,0,1,0,0,0,1,0.1,0.2,0.3\n";
const std::string kHead = std::string(kHeader) + "\n";

INSTANTIATE_TEST_SUITE_P(
    Lines, MotionReplayBadInput,
    ::testing::Values(
        BadInput{"WrongHeader", "frame,start\n" + kGood, "line 1: the header must be"},
        BadInput{"Empty", "", "line 1: the file is empty"},
        BadInput{"TooFewFields", kHead + kGood + "2,0,0,1,0,0,0,1,0.1,0.2\n", "line 3: expected 11 fields, found 10"},
        BadInput{"TooManyFields", kHead + "1,0,0,1,0,0,0,1,0.1,0.2,0.3,9\n", "line 2: expected 11 fields, found 12"},
        BadInput{"BlankLine", kHead + kGood + "\n", "line 3: expected 11 fields, found 1"},
        BadInput{"TrailingJunk", kHead + kGood + "2,0,0,1,0,0,0,1,0.1,0.2x,0.3\n",
                 "line 3: field right_y is not a number: \"0.2x\""},
        BadInput{"EmptyNumber", kHead + "1,0,0,1,,0,0,1,0.1,0.2,0.3\n", "line 2: field left_x is not a number: \"\""},
        BadInput{"NotFinite", kHead + "1,0,0,1,0,0,0,1,nan,0.2,0.3\n", "line 2: field right_x is not a number"},
        BadInput{"FlagNotZeroOrOne", kHead + "1,2,0,1,0,0,0,1,0.1,0.2,0.3\n", "line 2: field start is not 0 or 1"},
        BadInput{"FrameNotANumber", kHead + "one,0,0,1,0,0,0,1,0.1,0.2,0.3\n",
                 "line 2: field frame is not a frame number"},
        BadInput{"FrameMissing", kHead + kGood + "3,0,0,1,0,0,0,1,0.1,0.2,0.3\n",
                 "line 3: frame 3 does not follow frame 1"}),
    [](const ::testing::TestParamInfo<BadInput>& row) { return std::string(row.param.name); });

// The recording the README shows: it must still read, and still hold a
// whole measurement whose watch detects the move.
TEST_F(MotionReplay, ShippedExampleRecordingHoldsAWholeMeasurement) {
  // readFile gives an empty string for a file it cannot open, so the next check catches a missing
  // recording as well as an empty one.
  const std::string example = readFile(MOTION_REPLAY_EXAMPLE);
  ASSERT_FALSE(example.empty()) << MOTION_REPLAY_EXAMPLE;
  const ToolRun run = replay(example);
  ASSERT_EQ(run.exitCode, 0) << run.err;
  size_t at = 0;
  for (const char* message : {"\nPlace the controllers on a static surface.", "\nDelay over. Measuring Drift",
                              "\nMax Delta from Initial Position: ", "\nRequired Move: ", "\n=== Test Complete. ===\n"}) {
    // Each search starts where the previous message was found, so the messages must appear in this
    // order and not merely somewhere in the output.
    at = run.out.find(message, at);
    ASSERT_NE(at, std::string::npos) << message << " missing or out of order in:" << run.out;
  }
  const std::vector<std::string> out = lines(run.csv);
  // Starts at the header, whose second field is "phase" and not "Hold", so a match has a row
  // before it and out[hold - 1] below is valid.
  size_t hold = 0;
  while (hold < out.size() && fields(out[hold]).at(1) != "Hold") ++hold;
  ASSERT_LT(hold, out.size()) << "no detection";
  EXPECT_EQ(fields(out[hold - 1]).at(1), "Armed");
  const std::vector<std::string> detection = fields(out[hold]);
  // Fields 5 and 6 are watch_distance and threshold. They are compared with each other and not
  // with fixed numbers, so the recording can be replaced without changing the test.
  EXPECT_GT(std::stof(detection.at(5)), std::stof(detection.at(6))) << out[hold];
}

}  // namespace
