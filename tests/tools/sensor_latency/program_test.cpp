// The program as a user runs it: its files, --help, and one clear message
// and exit code for each kind of bad input, with nothing written.
#include "sensor_run.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sndfile.h>

#include <filesystem>
#include <fstream>
#include <functional>

namespace fs = std::filesystem;

namespace {

using ::testing::HasSubstr;
using ::testing::Not;

// The tests start from this recipe of three evenly configured trials with light noise, and each
// changes just the fields its case is about, so what differs from here is what the case tests.
SynthSpec plainSpec() {
  SynthSpec s;
  s.noise = 0.001f;
  s.acCutoffHz = 3.0;
  s.trials = ordinaryTrials(3);
  return s;
}

TEST(Program, WritesTheTableTheCsvFilesAndThePictures) {
  const std::string dir = workDir("program_files");
  const std::vector<SynthTruth> truth = writeRecording(dir + "/run.wav", plainSpec());
  const SensorRun r = runSensorLatency({dir + "/run.wav"}, dir + "/out");
  ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
  EXPECT_THAT(r.out, HasSubstr("channel 1: light (found: a regular pulse train")) << r.out;
  EXPECT_THAT(r.out, HasSubstr("channel 2: motion (found:")) << r.out;
  EXPECT_THAT(r.out, HasSubstr("refresh 90.00 Hz, persistence 1.00 ms")) << r.out;
  ASSERT_EQ(r.trials.size(), truth.size());
  // The truth is indexed from 0 but the table numbers its trials from 1, hence i + 1. The two
  // limits are the same size in different units: 0.1 ms for the latency, and 1e-4 s, also 0.1 ms,
  // for the two moments it is taken from.
  for (size_t i = 0; i < truth.size(); ++i) {
    EXPECT_EQ(r.trials[i].at("trial"), std::to_string(i + 1));
    EXPECT_NEAR(std::stod(r.trials[i].at("latency_ms")), truth[i].latencyMs(), 0.1);
    EXPECT_NEAR(std::stod(r.trials[i].at("motion_s")), truth[i].motion, 1e-4);
    EXPECT_NEAR(std::stod(r.trials[i].at("photon_s")), truth[i].photon, 1e-4);
    EXPECT_GT(std::stod(r.trials[i].at("uncertainty_ms")), 0.0);
    EXPECT_EQ(r.trials[i].at("note"), "measured");
  }
  ASSERT_EQ(r.summary.size(), 1u);
  EXPECT_EQ(r.summary[0].at("count"), "3");
  // Compared as text, so the number of decimals is part of what is checked: three here in the CSV
  // file, against two in the printed "90.00 Hz" above.
  EXPECT_EQ(r.summary[0].at("refresh_hz"), "90.000");
  for (const char* picture : {"plot.png", "histogram.png"}) {
    std::ifstream in(dir + "/out/" + picture, std::ios::binary);
    // Zeroed first, so a picture that is missing or too short leaves zeros and fails the
    // comparison instead of reading stray memory. A PNG file starts with one non-text byte and
    // then the letters PNG, so the comparison skips the first byte.
    char magic[4] = {};
    in.read(magic, 4);
    EXPECT_EQ(std::string(magic + 1, 3), "PNG") << picture;
  }
  // After a successful run no name in the results folder may still carry the .partial mark.
  for (const auto& e : fs::directory_iterator(dir + "/out"))
    EXPECT_THAT(e.path().filename().string(), Not(HasSubstr(".partial"))) << e.path();
}

// One measured trial has no spread and no confidence interval: they are
// left blank, never printed as a certain 0.
TEST(Program, OneTrialHasNoSpreadNorInterval) {
  const std::string dir = workDir("program_one_trial");
  SynthSpec recipe = plainSpec();
  // Keeps the first of the three trials, the one of 20 ms, so truth[0] is the whole truth.
  recipe.trials.resize(1);
  const std::vector<SynthTruth> truth = writeRecording(dir + "/run.wav", recipe);
  const SensorRun r = runSensorLatency({dir + "/run.wav"}, dir + "/out");
  ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
  ASSERT_EQ(r.summary.size(), 1u);
  const auto& row = r.summary[0];
  EXPECT_EQ(row.at("count"), "1");
  EXPECT_NEAR(std::stod(row.at("mean_ms")), truth[0].latencyMs(), 0.1);
  for (const char* blank : {"std_ms", "ci95_low_ms", "ci95_high_ms"}) EXPECT_EQ(row.at(blank), "") << blank;
  const size_t line = r.out.find("latency (ms)  count");
  ASSERT_NE(line, std::string::npos) << r.out;
  // Cuts out the one line below the table's heading: from just after the newline that ends the
  // heading up to the next newline. With those newlines at 40 and 70 it takes 29 characters, 41 to
  // 69. The checks below then cannot be met or broken by text elsewhere in the output.
  const std::string figures = r.out.substr(r.out.find('\n', line) + 1, r.out.find('\n', r.out.find('\n', line) + 1) -
                                                                           r.out.find('\n', line) - 1);
  // The space on each side matters: without the leading one, a true figure such as 20.00 would
  // match as well.
  EXPECT_THAT(figures, Not(HasSubstr(" 0.00 "))) << figures;
  EXPECT_THAT(figures, Not(HasSubstr(" to "))) << figures;
  EXPECT_THAT(figures, HasSubstr("  -")) << figures;
  // Counted in the singular, as a reader says it.
  EXPECT_THAT(r.out, HasSubstr(": 1 departure from rest\n")) << r.out;
}

// runSensorLatency adds --out after these arguments, so help must win even though another option
// follows it and no recording is named.
TEST(Program, HelpGoesToStandardOutput) {
  const std::string dir = workDir("program_help");
  const SensorRun r = runSensorLatency({"--help"}, dir + "/out");
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_THAT(r.out, HasSubstr("usage: sensor-latency"));
  EXPECT_TRUE(r.err.empty()) << r.err;
}

// One row of the table of failures: how to make the input, the exit code that kind of failure must
// give, and a part of the message that must appear on standard error.
struct BadInput {
  const char* name;
  // Makes the input in the folder; returns the arguments.
  std::function<std::vector<std::string>(const std::string&)> make;
  int exitCode;
  const char* message;
};

// GoogleTest finds this by argument-dependent lookup and prints the case's name in its reports;
// otherwise it would fall back to dumping the bytes of the struct.
void PrintTo(const BadInput& b, std::ostream* os) { *os << b.name; }

// Writes the recording and puts its path ahead of the extra arguments, so a case lists just the
// options it adds.
std::vector<std::string> recording(const std::string& dir, const SynthSpec& s, std::vector<std::string> extra = {}) {
  writeRecording(dir + "/run.wav", s);
  extra.insert(extra.begin(), dir + "/run.wav");
  return extra;
}

const BadInput kBadInputs[] = {
    {"not_audio",
     [](const std::string& dir) {
       // The stream is a temporary, so it is closed and its text flushed at the end of this
       // statement, before the program opens the file.
       std::ofstream(dir + "/notes.wav") << "these are notes, not sound\n";
       return std::vector<std::string>{dir + "/notes.wav"};
     },
     2, "is not a sound file"},
    {"missing_file", [](const std::string& dir) { return std::vector<std::string>{dir + "/none.wav"}; }, 2,
     "none.wav: no such file"},
    {"channel_out_of_range", [](const std::string& dir) { return recording(dir, plainSpec(), {"--motion", "3"}); }, 4,
     "channel 3 was named, but the recording has 2 channels"},
    {"one_channel_two_roles",
     [](const std::string& dir) { return recording(dir, plainSpec(), {"--light", "1", "--motion", "1"}); }, 4,
     "named for two roles"},
    {"rate_too_low",
     [](const std::string& dir) {
       // At 8000 samples a second a pulse of 0.3 ms covers only 2.4 samples, which must be refused
       // rather than timed badly.
       SynthSpec s = plainSpec();
       s.rate = 8000;
       s.persistenceMs = 0.3;
       s.acCutoffHz = 0.0;
       return recording(dir, s);
     },
     5, "too few to time a pulse's start"},
    {"silent_motion_channel",
     [](const std::string& dir) {
       // Without noise or movement nothing is left on the motion channel. Naming it with --motion
       // makes the message speak of that channel directly; no_motion_anywhere uses the same
       // recording without the option, so there the search for a channel must fail, with the same
       // exit code.
       SynthSpec s = plainSpec();
       s.noise = 0.0f;
       s.motionSize = 0.0f;
       return recording(dir, s, {"--motion", "2"});
     },
     6, "channel 2 is silent"},
    {"clipped_light_channel",
     [](const std::string& dir) {
       SynthSpec s = plainSpec();
       s.acCutoffHz = 0.0;
       // All three light levels lie above the full scale of 1, so the channel is clipped whatever
       // state the light is in.
       s.idle = s.armed = s.triggered = 1.5f;
       s.persistenceMs = 0.0;
       return recording(dir, s, {"--light", "1"});
     },
     6, "channel 1 is clipped throughout"},
    {"no_motion_anywhere",
     [](const std::string& dir) {
       SynthSpec s = plainSpec();
       s.noise = 0.0f;
       s.motionSize = 0.0f;
       return recording(dir, s);
     },
     6, "no motion channel: channel 2 is silent"},
    {"motion_channel_never_moves",
     [](const std::string& dir) {
       // The noise of plainSpec stays, which is the difference from the silent cases: the channel
       // carries a signal but no movement, and that has its own code, 7 instead of 6.
       SynthSpec s = plainSpec();
       s.motionSize = 0.0f;
       return recording(dir, s);
     },
     7, "no motion channel: channel 2 never leaves its rest"},
    {"no_trial",
     [](const std::string& dir) {
       SynthSpec s = plainSpec();
       // The light answers after 300 ms, but the option below allows 100 ms, so no answer can be
       // paired with its movement although both channels are good.
       for (SynthTrial& t : s.trials) t.latency = 0.3;
       return recording(dir, s, {"--max-latency", "100"});
     },
     8, "no trial found: the light channel (1) shows a pulse train at 90.00 Hz"},
    {"no_trial_to_average",
     [](const std::string& dir) {
       // A slow panel on every change: each trial timed only to within a frame.
       SynthSpec s = plainSpec();
       // Every trial has to be spoiled, because a single averaged one is enough for a successful
       // run, as OneTrialHasNoSpreadNorInterval shows. The exit code is that of no_trial; the
       // message tells the two apart.
       for (SynthTrial& t : s.trials) t.firstFrameShare = 0.5f;
       return recording(dir, s);
     },
     8, "no trial to average: the light answers 3 movements, but each trial is not averaged (its +- of"},
    {"unknown_option", [](const std::string&) { return std::vector<std::string>{"--frobnicate"}; }, 1,
     "unknown option --frobnicate"},
    {"bad_max_latency", [](const std::string&) { return std::vector<std::string>{"x.wav", "--max-latency", "-3"}; }, 1,
     "--max-latency needs milliseconds"},
};

class BadInputs : public testing::TestWithParam<BadInput> {};

TEST_P(BadInputs, ClearMessageOwnExitCodeNothingWritten) {
  const std::string dir = workDir(std::string("bad_") + GetParam().name);
  // Runs after workDir, which empties the folder this writes into.
  const std::vector<std::string> args = GetParam().make(dir);
  const SensorRun r = runSensorLatency(args, dir + "/out");
  EXPECT_EQ(r.exitCode, GetParam().exitCode) << r.out << r.err;
  EXPECT_THAT(r.err, HasSubstr(GetParam().message)) << r.err;
  // Neither the test nor the runner makes this folder, and workDir has removed any from an earlier
  // run, so if it exists the program made it.
  EXPECT_FALSE(fs::exists(dir + "/out")) << "results written for a failed run";
}

// The names become part of the test names, so each must be unique and hold only letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(Program, BadInputs, testing::ValuesIn(kBadInputs),
                         [](const testing::TestParamInfo<BadInput>& i) { return std::string(i.param.name); });

TEST(Program, AFolderThatCannotBeWrittenLeavesNoFiles) {
  const std::string dir = workDir("program_unwritable");
  writeRecording(dir + "/run.wav", plainSpec());
  // A plain file where a parent folder is needed makes creating taken/out fail for every user,
  // which removed write permission would not do for root. The recording itself is good, so the
  // folder is the one cause of failure, and its code, 9, is not used by any case in the table.
  std::ofstream(dir + "/taken") << "a file where the folder should go\n";
  const SensorRun r = runSensorLatency({dir + "/run.wav"}, dir + "/taken/out");
  EXPECT_EQ(r.exitCode, 9) << r.out << r.err;
  EXPECT_THAT(r.err, HasSubstr("cannot make the folder")) << r.err;
}

}  // namespace
