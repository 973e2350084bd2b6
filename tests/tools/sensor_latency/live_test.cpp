// --live on ALSA's file plugin: the test's own ALSA configuration makes a
// capture device over the null device whose samples come from a raw file
// of a made-up recording. The tool must print each trial while it records,
// and on SIGINT (Ctrl+C) print the summary and write the files and the
// recording.
#include "sensor_run.h"
#include "sound_file.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <thread>

namespace {

using ::testing::HasSubstr;
using ::testing::Not;

int trialRows(const std::string& text) {
  int rows = 0;
  for (size_t at = text.find("\n    "); at != std::string::npos; at = text.find("\n    ", at + 1))
    if (at + 5 < text.size() && text[at + 5] >= '1' && text[at + 5] <= '9') ++rows;
  return rows;
}

TEST(Live, PrintsTrialsAsTheyCompleteAndWritesEverythingOnCtrlC) {
  const std::string dir = workDir("live");
  SynthSpec recipe;
  recipe.noise = 0.001f;
  recipe.acCutoffHz = 3.0;
  recipe.trials = ordinaryTrials(3);
  const SynthRecording r = synthesise(recipe);
  {
    std::ofstream raw(dir + "/input.raw", std::ios::binary);
    for (size_t i = 0; i < r.channels[0].size(); ++i)
      for (const auto& c : r.channels) raw.write(reinterpret_cast<const char*>(&c[i]), sizeof(float));
  }
  std::ofstream(dir + "/asound.conf") << "pcm.sensors {\n  type file\n  slave.pcm \"silence\"\n  file \"/dev/null\"\n"
                                      << "  infile \"" << dir << "/input.raw\"\n  format \"raw\"\n}\n"
                                      << "pcm.silence {\n  type null\n}\n";
  const std::string out = dir + "/live.stdout";
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    setenv("ALSA_CONFIG_PATH", (dir + "/asound.conf").c_str(), 1);
    if (!std::freopen(out.c_str(), "w", stdout) || !std::freopen((dir + "/live.stderr").c_str(), "w", stderr))
      _exit(127);
    execl(SENSOR_LATENCY_PATH, SENSOR_LATENCY_PATH, "--live", "sensors", "--out", (dir + "/out").c_str(),
          static_cast<char*>(nullptr));
    _exit(127);
  }
  // The trials appear while the recording runs; a limit only so that a
  // hang fails instead of blocking the suite.
  const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (trialRows(readText(out)) < 3 && std::chrono::steady_clock::now() < limit)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  const std::string whileRecording = readText(out);
  kill(pid, SIGINT);
  int status = 0;
  waitpid(pid, &status, 0);
  ASSERT_EQ(trialRows(whileRecording), 3) << whileRecording << readText(dir + "/live.stderr");
  EXPECT_THAT(whileRecording, Not(HasSubstr("95% CI"))) << "the summary came before Ctrl+C";
  ASSERT_TRUE(WIFEXITED(status)) << status;
  EXPECT_EQ(WEXITSTATUS(status), 0) << readText(out) << readText(dir + "/live.stderr");
  EXPECT_THAT(readText(out), HasSubstr("95% CI of the mean")) << readText(out);

  const auto trials = readCsv(dir + "/out/trials.csv");
  ASSERT_EQ(trials.size(), 3u);
  for (size_t i = 0; i < 3; ++i)
    EXPECT_NEAR(std::stod(trials[i].at("latency_ms")), r.truth[i].latencyMs(), 0.1) << "trial " << i + 1;
  SoundFile recorded;
  ASSERT_EQ(readSoundFile(dir + "/out/recording.wav", &recorded, nullptr).outcome, ReadOutcome::Read);
  ASSERT_EQ(recorded.channels.size(), 2u);
  // Ctrl+C came after the last trial: the recording holds at least the
  // input up to that trial's photon onset, sample for sample.
  const size_t lastTrial = static_cast<size_t>(r.truth.back().photon * recipe.rate);
  ASSERT_GE(recorded.frames(), lastTrial);
  const size_t compared = std::min(recorded.frames(), r.channels[0].size());
  for (size_t i = 0; i < compared; i += 997) EXPECT_EQ(recorded.channels[0][i], r.channels[0][i]) << i;
}

TEST(Live, ADeviceThatCannotBeOpenedHasItsOwnExitCode) {
  const std::string dir = workDir("live_no_device");
  std::ofstream(dir + "/asound.conf") << "pcm.nothing {\n  type hw\n  card 97\n}\n";
  const std::string command = "ALSA_CONFIG_PATH='" + dir + "/asound.conf' '" + SENSOR_LATENCY_PATH +
                              "' --live nothing --out '" + dir + "/out' >'" + dir + "/o' 2>'" + dir + "/e'";
  const int status = std::system(command.c_str());
  EXPECT_EQ(WEXITSTATUS(status), 10);
  EXPECT_THAT(readText(dir + "/e"), HasSubstr("cannot record from nothing")) << readText(dir + "/e");
}

}  // namespace
