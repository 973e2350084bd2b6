/*
 * Records what a light sensor on the panel would see as a WAV file of two float channels, at the
 * path given by an environment variable: the light of the frame centre, and how far the right hand
 * is from its rest position. recordSensorFrame has to be called with frames in display order,
 * because each call writes the samples between the previous frame and the current one and then
 * keeps the current one for the next call. State is held per session handle.
 */
#include "sensor_wav.h"

#include "internal.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <vector>

namespace simxr {

namespace {

constexpr const char* kSensorWavVariable = "SIMXR_SENSOR_WAV";
constexpr uint32_t kRate = 48000;
constexpr uint16_t kChannels = 2;
// A distance of 0.1 m reaches full scale; 0.05 m gives 0.5.
constexpr float kMotionPerMetre = 10.0f;

struct SensorFile {
  std::FILE* file = nullptr;
  XrTime origin = 0;          // display time of sample 0
  uint64_t written = 0;       // frames of samples written
  bool havePrevious = false;
  XrTime previousTime = 0;
  float previousLight = 0.0f;
};

std::map<uint64_t, SensorFile>& files() {
  static std::map<uint64_t, SensorFile> open;
  return open;
}

// Writes byte by byte, lowest first, because WAV is little-endian whatever the host is.
void put32(std::FILE* f, uint32_t v) {
  const unsigned char b[4] = {static_cast<unsigned char>(v), static_cast<unsigned char>(v >> 8),
                              static_cast<unsigned char>(v >> 16), static_cast<unsigned char>(v >> 24)};
  std::fwrite(b, 1, 4, f);
}
void put16(std::FILE* f, uint16_t v) {
  const unsigned char b[2] = {static_cast<unsigned char>(v), static_cast<unsigned char>(v >> 8)};
  std::fwrite(b, 1, 2, f);
}

// The header with the sizes so far: the file is a whole WAV after every
// frame, as the app is ended from outside.
void writeHeader(std::FILE* f, uint64_t frames) {
  const uint32_t data = static_cast<uint32_t>(frames * kChannels * 4);
  std::fseek(f, 0, SEEK_SET);
  std::fwrite("RIFF", 1, 4, f);
  // The RIFF size leaves out its own first 8 bytes: the header of 44 less 8 is 36.
  put32(f, 36 + data);
  std::fwrite("WAVEfmt ", 1, 8, f);
  put32(f, 16);
  put16(f, 3);  // IEEE float
  put16(f, kChannels);
  put32(f, kRate);
  put32(f, kRate * kChannels * 4);
  put16(f, kChannels * 4);
  put16(f, 32);
  std::fwrite("data", 1, 4, f);
  put32(f, data);
}

float srgbToLinear(uint8_t code) {
  const float c = static_cast<float>(code) / 255.0f;
  return c <= 0.04045f ? c / 12.92f : std::pow((c + 0.055f) / 1.055f, 2.4f);
}

}  // namespace

// Turns the latency into frames: 20 ms at 90 Hz is 1.8 frames.
double trackingLagFrames(const Scenario& s) { return s.trackingLatencyMs / 1000.0 * s.headset.refreshHz; }

void recordSensorFrame(const Session& session, const FrameRecord& frame, const uint8_t* centre) {
  const char* path = std::getenv(kSensorWavVariable);
  const Instance* inst = instanceOf(session);
  if (!path || !*path || !inst) return;
  SensorFile& sf = files()[static_cast<uint64_t>(session.handle)];
  if (!sf.file) {
    sf.file = std::fopen(path, "wb");
    if (!sf.file) {
      std::fprintf(stderr, "simxr: cannot write sensor recording %s\n", path);
      return;
    }
    sf.origin = frame.displayTime;
    writeHeader(sf.file, 0);
  }
  const Scenario& sc = inst->scenario;
  // Luminance must be summed from linear values, so the sRGB bytes are decoded first. A null
  // centre counts as a dark frame.
  const float light = centre ? 0.2126f * srgbToLinear(centre[0]) + 0.7152f * srgbToLinear(centre[1]) +
                                   0.0722f * srgbToLinear(centre[2])
                             : 0.0f;
  if (sf.havePrevious) {
    // Samples up to this frame's display time show the previous frame's pulse.
    const double toSeconds = 1e-9;
    const double pulseFrom = static_cast<double>(sf.previousTime - sf.origin) * toSeconds;
    const double pulseTo = pulseFrom + sc.persistenceMs / 1000.0;
    const double until = static_cast<double>(frame.displayTime - sf.origin) * toSeconds;
    const uint64_t end = static_cast<uint64_t>(std::floor(until * kRate + 0.5));
    std::vector<float> samples;
    for (uint64_t n = sf.written; n < end; ++n) {
      // Each sample holds the light over its own interval [n - 1/2, n + 1/2).
      const double a = (static_cast<double>(n) - 0.5) / kRate, b = a + 1.0 / kRate;
      // The overlap of pulse and interval as a share from 0 to 1. A 2 ms pulse starting at sample
      // 0 lights samples 0 and 96 by half and the 95 between them fully, 96 samples' worth in all.
      const double lit = std::max(0.0, std::min(b, pulseTo) - std::max(a, pulseFrom)) * kRate;
      // The frame position of the sample's time, as the runtime's own poses count it.
      const XrTime t = sf.origin + static_cast<XrTime>(std::llround(static_cast<double>(n) * 1e9 / kRate));
      const XrVector3f p = scriptedPosition(sc, Hand::Right, framePosition(session, t));
      const XrVector3f r = sc.hands[static_cast<int>(Hand::Right)].rest.position;
      const float dx = p.x - r.x, dy = p.y - r.y, dz = p.z - r.z;
      samples.push_back(static_cast<float>(sf.previousLight * lit));
      samples.push_back(std::min(1.0f, kMotionPerMetre * std::sqrt(dx * dx + dy * dy + dz * dz)));
    }
    // writeHeader leaves the position just behind the header, so without this seek the new samples
    // would overwrite the first ones.
    std::fseek(sf.file, 0, SEEK_END);
    std::fwrite(samples.data(), sizeof(float), samples.size(), sf.file);
    // A display time that does not advance adds no samples, and the count must not shrink then.
    sf.written = std::max(sf.written, end);
    writeHeader(sf.file, sf.written);
    std::fflush(sf.file);
  }
  sf.havePrevious = true;
  sf.previousTime = frame.displayTime;
  sf.previousLight = light;
}

}  // namespace simxr
