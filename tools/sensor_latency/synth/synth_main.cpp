// sensor-latency-synth: writes a made-up recording of a latency measurement
// with known latencies, for trying the tool and for its benchmark.
#include "synth/synth_recording.h"

#include <sndfile.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

const char* const kUsage =
    "usage: sensor-latency-synth OUT.wav [options]\n"
    "  --trials N          trials, 3 s apart (default 10)\n"
    "  --latency MS        the motion-to-photon latency before the frame wait (default 30)\n"
    "  --rate HZ           sample rate (default 48000)\n"
    "  --format F          16, 24 or float (default 16)\n"
    "  --refresh HZ        display refresh (default 90)\n"
    "  --persistence MS    lit time per frame, 0 for a steadily lit display (default 1)\n"
    "  --ac HZ             high-pass of the input (default 3; 0: DC coupled)\n"
    "  --hum LEVEL         50 Hz hum amplitude (default 0.02)\n"
    "  --noise LEVEL       noise standard deviation (default 0.002)\n"
    "  --cue               a third channel with a cue at each trial's start\n";

double number(const char* text) { return std::strtod(text, nullptr); }

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2 || argv[1][0] == '-') {
    std::fputs(kUsage, argc >= 2 && std::string(argv[1]) == "--help" ? stdout : stderr);
    return argc >= 2 && std::string(argv[1]) == "--help" ? 0 : 1;
  }
  SynthSpec s;
  s.acCutoffHz = 3.0;
  s.hum = 0.02f;
  s.noise = 0.002f;
  int trials = 10;
  double latency = 0.030;
  for (int i = 2; i < argc; ++i) {
    const std::string a = argv[i];
    const char* v = i + 1 < argc ? argv[i + 1] : "";
    if (a == "--cue") {
      s.channelCount = 3;
      s.cueChannel = 2;
      continue;
    }
    if (i + 1 >= argc) {
      std::fprintf(stderr, "sensor-latency-synth: %s needs a value\n%s", a.c_str(), kUsage);
      return 1;
    }
    ++i;
    if (a == "--trials") trials = std::atoi(v);
    else if (a == "--latency") latency = number(v) / 1000.0;
    else if (a == "--rate") s.rate = std::atoi(v);
    else if (a == "--format") s.subformat = std::string(v) == "24" ? SF_FORMAT_PCM_24 : std::string(v) == "float" ? SF_FORMAT_FLOAT : SF_FORMAT_PCM_16;
    else if (a == "--refresh") s.refreshHz = number(v);
    else if (a == "--persistence") s.persistenceMs = number(v);
    else if (a == "--ac") s.acCutoffHz = number(v);
    else if (a == "--hum") s.hum = static_cast<float>(number(v));
    else if (a == "--noise") s.noise = static_cast<float>(number(v));
    else {
      std::fprintf(stderr, "sensor-latency-synth: unknown option %s\n%s", a.c_str(), kUsage);
      return 1;
    }
  }
  for (int t = 0; t < trials; ++t) {
    SynthTrial tr;
    tr.latency = latency + 0.0031 * (t % 5);
    s.trials.push_back(tr);
  }
  const SynthRecording r = synthesise(s);
  std::string error;
  if (!writeSynthFile(argv[1], s, r, &error)) {
    std::fprintf(stderr, "sensor-latency-synth: %s\n", error.c_str());
    return 1;
  }
  std::printf("trial,motion_s,photon_s,latency_ms\n");
  for (size_t i = 0; i < r.truth.size(); ++i)
    std::printf("%zu,%.6f,%.6f,%.4f\n", i + 1, r.truth[i].motion, r.truth[i].photon, r.truth[i].latencyMs());
  return 0;
}
