#pragma once
// Names the colour of an eye's centre pixel as one of the enclosing cube's
// phase colours, allowing for sRGB encoding and small differences.
#include "trace_reader.h"

enum class Shade { None, Grey, Black, Blue, Red, Green, Other };

Shade shadeOf(const TracePixel& pixel);
const char* shadeName(Shade shade);
