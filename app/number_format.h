#pragma once
// The fixed number format of console output, without runtime-library help.
#include <cstdint>

constexpr uint32_t kNumberTextSize = 24;  // 23 characters and the terminator

// Writes the text of x into text (terminated) and returns its length.
uint32_t formatNumber(double x, char (&text)[kNumberTextSize]);
