#pragma once
// The app's console number format, so that a value recomputed from the trace
// can be compared with the text the app printed: at most six fraction
// digits, cut rather than rounded, no trailing zeros.
#include <string>

std::string consoleNumberText(double x);
