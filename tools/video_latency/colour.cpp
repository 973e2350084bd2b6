#include "colour.h"

#include <cmath>

namespace {

// A lens darker than this part of a lit primary is dark: the black picture,
// or a moment between two flashes of a low-persistence display.
constexpr float kDarkFraction = 0.12f;
// A primary whose share of the light is larger than this names the colour.
constexpr float kDominantShare = 0.5f;

struct CodeTable {
  float linear[256];
  CodeTable() {
    for (int i = 0; i < 256; ++i) {
      const double c = i / 255.0;
      linear[i] = static_cast<float>(c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4));
    }
  }
};

const CodeTable kCodes;

}  // namespace

float linearFromCode(uint8_t code) { return kCodes.linear[code]; }

uint8_t codeFromLinear(float value) {
  const double v = value <= 0.0f ? 0.0 : value >= 1.0f ? 1.0 : static_cast<double>(value);
  const double c = v <= 0.0031308 ? v * 12.92 : 1.055 * std::pow(v, 1.0 / 2.4) - 0.055;
  return static_cast<uint8_t>(std::lround(c * 255.0));
}

const char* lensColourName(LensColour colour) {
  switch (colour) {
    case LensColour::Dark: return "dark";
    case LensColour::Grey: return "grey";
    case LensColour::Red: return "red";
    case LensColour::Green: return "green";
    case LensColour::Blue: return "blue";
  }
  return "?";
}

LensColour classifyLens(const Linear& light, float brightness) {
  const float sum = light[0] + light[1] + light[2];
  if (!(sum >= kDarkFraction * brightness) || sum <= 0.0f) return LensColour::Dark;
  if (light[0] > kDominantShare * sum) return LensColour::Red;
  if (light[1] > kDominantShare * sum) return LensColour::Green;
  if (light[2] > kDominantShare * sum) return LensColour::Blue;
  return LensColour::Grey;
}

float greenOverRed(const Linear& light) {
  const float sum = light[0] + light[1];
  if (sum <= 0.0f) return 0.5f;
  return light[1] / sum;
}
