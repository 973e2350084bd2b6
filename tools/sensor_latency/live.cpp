/*
 * Records from an ALSA device until a signal sets a flag, keeping the whole recording in memory as
 * one sample vector per channel. About once per second of recorded sound, the trailing window is
 * copied and analysed, and its newly completed trials are printed. Channels found by such a pass
 * go back into the loop's own options, so later passes reuse them. After the loop the full
 * recording is analysed again from the caller's options, so the final table does not depend on
 * what the live passes chose.
 */
#include "live.h"

#include "exit_codes.h"
#include "report.h"
#include "results.h"

#include <alsa/asoundlib.h>
#include <sndfile.h>

#include <csignal>
#include <cstdio>
#include <filesystem>

namespace {

constexpr unsigned kRate = 48000;
constexpr snd_pcm_uframes_t kChunkFrames = 4800;  // 0.1 s
constexpr unsigned kLatencyMicroseconds = 200000;
// Bounds the cost of a live pass: without it the copy and the analysis would grow with the length
// of the recording.
constexpr double kWindowSeconds = 20.0;  // analysed for the trials printed while recording
constexpr double kUpdateSeconds = 1.0;
constexpr double kSettleSeconds = 0.3;  // a trial is complete this long after its window closed

// A volatile sig_atomic_t is a type that a signal handler may write portably, and volatile makes
// the loop read it afresh.
volatile std::sig_atomic_t stopRequested = 0;

void requestStop(int) { stopRequested = 1; }

// Interleaves the separate channels again, one frame per write. Returns false when the file cannot
// be opened, a write falls short or the close reports an error.
bool writeRecording(const SoundFile& s, const std::string& path) {
  SF_INFO info{};
  info.samplerate = s.sampleRate;
  info.channels = static_cast<int>(s.channels.size());
  info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
  SNDFILE* f = sf_open(path.c_str(), SFM_WRITE, &info);
  if (!f) return false;
  std::vector<float> frame(s.channels.size());
  bool ok = true;
  for (size_t i = 0; i < s.frames() && ok; ++i) {
    for (size_t c = 0; c < s.channels.size(); ++c) frame[c] = s.channels[c][i];
    ok = sf_writef_float(f, frame.data(), 1) == 1;
  }
  // The close stands first in the expression, so the file is closed even after a failed write.
  return sf_close(f) == 0 && ok;
}

// The trailing window of the recording, measured for the trials that
// completed in it; the channels found the first time are kept.
void printNewTrials(const SoundFile& all, AnalysisOptions* o, double* printedUpTo, int* printed) {
  const size_t window = static_cast<size_t>(kWindowSeconds * kRate);
  const size_t first = all.frames() > window ? all.frames() - window : 0;
  Analysis a;
  a.sound.sampleRate = all.sampleRate;
  a.sound.path = all.path;
  for (const auto& c : all.channels)
    a.sound.channels.emplace_back(c.begin() + static_cast<std::ptrdiff_t>(first), c.end());
  analyseSound(&a, *o);
  // A window without a trial still goes on, because its channels were found and can be kept. After
  // other outcomes the options stay as they were and the next pass searches again.
  if (a.outcome != AnalysisOutcome::Measured && a.outcome != AnalysisOutcome::NoTrial) return;
  if (!o->light) {
    o->light = a.light;
    o->motion = a.motion;
    o->cue = a.cue;
    std::printf("light: channel %d, motion: channel %d%s\n", a.light, a.motion,
                a.cue ? (", cue: channel " + std::to_string(a.cue)).c_str() : "");
  }
  // Trial times count from the start of the window. With 25 s recorded, the 20 s window starts at
  // 5 s, so a motion at 3.2 s in it is printed as 8.2 s.
  const double offset = static_cast<double>(first) / kRate;
  // With a longest latency of 500 ms and 25 s recorded, this is 24.2 s: a trial at 24.5 s waits
  // for a later pass, as its light change may not be recorded yet.
  const double complete = all.seconds() - o->maxLatencyMs / 1000.0 - kSettleSeconds;
  for (Trial t : a.trials) {
    const double at = offset + (t.hasMotion ? t.motion : t.cue);
    // Successive windows overlap, so the same trial turns up again and again. The extra
    // millisecond absorbs a slight shift of its onset between passes.
    if (at <= *printedUpTo + 1e-3 || at > complete) continue;
    t.number = ++*printed;
    if (t.hasMotion) t.motion += offset;
    if (t.hasPhoton) t.photon += offset;
    printTrial(t, stdout);
    *printedUpTo = at;
  }
  std::fflush(stdout);
}

}  // namespace

int runLive(const std::string& device, int channels, const AnalysisOptions& options, const std::string& outDir) {
  snd_pcm_t* pcm = nullptr;
  int err = snd_pcm_open(&pcm, device.c_str(), SND_PCM_STREAM_CAPTURE, 0);
  // The argument 1 lets ALSA resample, so the samples arrive at kRate even if the hardware runs at
  // another rate.
  if (err >= 0)
    err = snd_pcm_set_params(pcm, SND_PCM_FORMAT_FLOAT_LE, SND_PCM_ACCESS_RW_INTERLEAVED,
                             static_cast<unsigned>(channels), kRate, 1, kLatencyMicroseconds);
  if (err < 0) {
    std::fprintf(stderr, "sensor-latency: cannot record from %s: %s\n", device.c_str(), snd_strerror(err));
    // The handle is still null when the open itself failed, but must be closed when only the
    // parameters were refused.
    if (pcm) snd_pcm_close(pcm);
    return kExitNoDevice;
  }
  // SA_RESTART is not set, so a signal can break off a waiting read and the loop gets to test the
  // flag. The handlers stay installed: another Ctrl+C during the final analysis only sets the flag
  // again.
  struct sigaction stop{};
  stop.sa_handler = requestStop;
  sigaction(SIGINT, &stop, nullptr);
  sigaction(SIGTERM, &stop, nullptr);
  std::printf("recording from %s: %d channels at %u Hz; Ctrl+C ends the recording\n", device.c_str(), channels, kRate);
  std::printf("%5s %12s %12s %12s %8s  %s\n", "trial", "motion (s)", "photon (s)", "latency (ms)", "+- (ms)", "note");
  std::fflush(stdout);

  SoundFile all;
  all.path = "live:" + device;
  all.sampleRate = static_cast<int>(kRate);
  all.format = "ALSA capture, 32-bit float";
  all.channels.assign(static_cast<size_t>(channels), {});
  AnalysisOptions o = options;
  std::vector<float> chunk(kChunkFrames * static_cast<size_t>(channels));
  // Starting below zero lets a trial at the very start of the recording count as new.
  double printedUpTo = -1.0, lastUpdate = 0.0;
  int printed = 0;
  while (!stopRequested) {
    const snd_pcm_sframes_t got = snd_pcm_readi(pcm, chunk.data(), kChunkFrames);
    if (got < 0) {
      if (got == -EINTR) continue;
      // Gets the stream going again after an overrun or a suspend. If that fails, only the loop
      // ends: what was recorded so far is still measured.
      if (snd_pcm_recover(pcm, static_cast<int>(got), 1) < 0) {
        std::fprintf(stderr, "sensor-latency: recording from %s failed: %s\n", device.c_str(),
                     snd_strerror(static_cast<int>(got)));
        break;
      }
      continue;
    }
    // The chunk holds whole frames side by side: with two channels, the second sample of frame 3
    // is at 3 * 2 + 1 = 7. A read may return fewer frames than asked for, hence the bound.
    for (snd_pcm_sframes_t i = 0; i < got; ++i)
      for (size_t c = 0; c < all.channels.size(); ++c)
        all.channels[c].push_back(chunk[static_cast<size_t>(i) * all.channels.size() + c]);
    if (all.seconds() - lastUpdate >= kUpdateSeconds) {
      lastUpdate = all.seconds();
      printNewTrials(all, &o, &printedUpTo, &printed);
    }
  }
  snd_pcm_close(pcm);
  std::printf("\nrecorded %.1f s\n\n", all.seconds());

  Analysis a;
  a.sound = std::move(all);
  AnalysisOptions final = options;  // the whole recording, its channels found afresh unless named
  analyseSound(&a, final);
  int code = kExitMeasured;
  if (a.outcome != AnalysisOutcome::Measured) {
    std::fprintf(stderr, "sensor-latency: %s\n", a.error.c_str());
    code = a.outcome == AnalysisOutcome::NoTrial ? kExitNoTrial : kExitNoChannels;
  } else {
    printHeader(a, stdout);
    printTable(a, stdout);
    printSummary(a, stdout);
    std::string error;
    if (!writeResults(a, outDir, &error)) {
      std::fprintf(stderr, "sensor-latency: %s\n", error.c_str());
      return kExitCannotWrite;
    }
  }
  // The recording is kept whatever it showed.
  std::error_code ec;
  // Needed when nothing was measured, since writeResults was not called then. An error here is not
  // reported by itself; it shows when the recording cannot be opened.
  std::filesystem::create_directories(outDir, ec);
  const std::string wav = (std::filesystem::path(outDir) / "recording.wav").string();
  if (!writeRecording(a.sound, wav)) {
    std::fprintf(stderr, "sensor-latency: cannot write %s\n", wav.c_str());
    return kExitCannotWrite;
  }
  std::printf("\nresults: %s (the recording: %s)\n", outDir.c_str(), wav.c_str());
  return code;
}
