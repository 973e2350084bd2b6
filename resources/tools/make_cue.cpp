// Writes the cue sound: a RIFF WAVE file, 16-bit PCM stereo at 44,100 Hz,
// 3.0 s long, with the chunks "fmt ", "bext", "junk" and "data" in that
// order. 4,304 silent frames, then a short bell-like tone that rises within
// a few milliseconds and decays to nothing well before 1.8 s.
// Deterministic: the same bytes on every run.
#include "byte_output.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {

constexpr uint32_t kSampleRate = 44100;
constexpr uint16_t kChannels = 2;
constexpr uint16_t kBitsPerSample = 16;
constexpr uint32_t kFrames = 132300;  // 3.0 s
constexpr uint32_t kSilentFrames = 4304;
constexpr uint32_t kBextBytes = 602;  // broadcast extension, version 1, no coding history
constexpr uint32_t kJunkBytes = 28;
constexpr double kAttackSeconds = 0.003;
constexpr double kDecaySeconds = 0.12;  // time constant of the exponential decay
constexpr double kPeak = 20000.0;
constexpr double kFundamentalHz = 880.0;
constexpr double kOvertoneHz = 1760.0 * 1.5;
constexpr double kOvertoneLevel = 0.25;
constexpr double kRightPhase = 0.5;  // radians, so the two channels differ
constexpr double kPi = 3.141592653589793;

void putId(std::vector<uint8_t>& out, const char* id) { out.insert(out.end(), id, id + 4); }

void putText(std::vector<uint8_t>& out, const char* text, size_t field) {
  const size_t n = std::strlen(text);
  for (size_t i = 0; i < field; ++i) out.push_back(i < n ? static_cast<uint8_t>(text[i]) : 0);
}

int16_t sampleAt(uint32_t frame, double phaseOffset) {
  if (frame < kSilentFrames) return 0;
  // Counted so that the first frame after the silence already sounds.
  const double t = static_cast<double>(frame - kSilentFrames + 1) / kSampleRate;
  const double attack = t < kAttackSeconds ? std::sin(0.5 * kPi * t / kAttackSeconds) : 1.0;
  const double envelope = attack * std::exp(-t / kDecaySeconds);
  const double tone = std::sin(2.0 * kPi * kFundamentalHz * t + phaseOffset) +
                      kOvertoneLevel * std::sin(2.0 * kPi * kOvertoneHz * t + phaseOffset);
  const double value = kPeak * envelope * tone / (1.0 + kOvertoneLevel);
  return static_cast<int16_t>(std::lround(value));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_cue OUTPUT.wav\n");
    return 2;
  }
  const uint32_t blockAlign = kChannels * kBitsPerSample / 8;
  const uint32_t dataBytes = kFrames * blockAlign;
  const uint32_t riffBytes = 4 + (8 + 16) + (8 + kBextBytes) + (8 + kJunkBytes) + (8 + dataBytes);

  std::vector<uint8_t> out;
  putId(out, "RIFF");
  put32(out, riffBytes);
  putId(out, "WAVE");

  putId(out, "fmt ");
  put32(out, 16);
  put16(out, 1);  // PCM
  put16(out, kChannels);
  put32(out, kSampleRate);
  put32(out, kSampleRate * blockAlign);
  put16(out, blockAlign);
  put16(out, kBitsPerSample);

  putId(out, "bext");
  put32(out, kBextBytes);
  const size_t bextStart = out.size();
  putText(out, "Quobbin test cue", 256);  // description
  putText(out, "Quobbin", 32);            // originator
  putText(out, "quobbin-cue-1", 32);      // originator reference
  putText(out, "2026-01-01", 10);         // origination date
  putText(out, "00:00:00", 8);            // origination time
  put32(out, 0);                          // time reference, low and high words
  put32(out, 0);
  put16(out, 1);  // version
  out.resize(bextStart + kBextBytes, 0);  // UMID and reserved bytes

  putId(out, "junk");
  put32(out, kJunkBytes);
  out.resize(out.size() + kJunkBytes, 0);

  putId(out, "data");
  put32(out, dataBytes);
  for (uint32_t frame = 0; frame < kFrames; ++frame) {
    put16(out, static_cast<uint16_t>(sampleAt(frame, 0.0)));
    put16(out, static_cast<uint16_t>(sampleAt(frame, kRightPhase)));
  }

  return writeBytes(argv[1], out);
}
