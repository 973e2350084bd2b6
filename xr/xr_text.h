#pragma once
// The fixed-size character arrays of OpenXR records.
#include <cstdint>

// Copies text into the array, cut to fit, always terminated.
template <uint32_t N>
void copyXrText(char (&destination)[N], const char* text) {
  uint32_t i = 0;
  for (; i + 1 < N && text[i] != 0; ++i) destination[i] = text[i];
  destination[i] = 0;
}

// A runtime may fill an array to the end; the last byte ends the text.
template <uint32_t N>
void terminateXrText(char (&text)[N]) {
  text[N - 1] = 0;
}
