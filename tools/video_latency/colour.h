#pragma once
// Colours as light: 8-bit sRGB codes to linear light, and the names of the
// lens colours the headset shows in a measurement.
#include <array>
#include <cstdint>

using Linear = std::array<float, 3>;  // red, green, blue, linear light, 0 to 1

float linearFromCode(uint8_t code);
uint8_t codeFromLinear(float value);  // clamped to 0..1, rounded

// The lens colours the measurement tells apart. Grey is a lit lens whose
// light no primary dominates (the idle picture, or a mixture in a change).
enum class LensColour { Dark, Grey, Red, Green, Blue };

const char* lensColourName(LensColour colour);

// brightness: the lens brightness (R+G+B) of a fully lit primary.
LensColour classifyLens(const Linear& light, float brightness);

// Where the light lies between pure red (0) and pure green (1), as a ratio
// that does not depend on brightness and is linear in a red/green mixture.
float greenOverRed(const Linear& light);
