#include "pixel_shade.h"

#include <algorithm>

namespace {

// A primary colour: its channel at least this, the other two at most kOff.
constexpr int kFull = 200;
constexpr int kOff = 55;
// Black: every channel at most this.
constexpr int kBlackTop = 12;
// The idle grey 0.1 is 26 in a UNORM image and 89 in an sRGB one: any
// neutral pixel between these bounds, channels within kNeutral of each other.
constexpr int kGreyLow = 16;
constexpr int kGreyHigh = 120;
constexpr int kNeutral = 10;

}  // namespace

Shade shadeOf(const TracePixel& pixel) {
  if (!pixel.present) return Shade::None;
  const int r = pixel.rgba[0], g = pixel.rgba[1], b = pixel.rgba[2];
  if (g >= kFull && r <= kOff && b <= kOff) return Shade::Green;
  if (r >= kFull && g <= kOff && b <= kOff) return Shade::Red;
  if (b >= kFull && r <= kOff && g <= kOff) return Shade::Blue;
  const int low = std::min({r, g, b}), high = std::max({r, g, b});
  if (high <= kBlackTop) return Shade::Black;
  if (high - low <= kNeutral && low >= kGreyLow && high <= kGreyHigh) return Shade::Grey;
  return Shade::Other;
}

const char* shadeName(Shade shade) {
  switch (shade) {
    case Shade::None:
      return "no picture";
    case Shade::Grey:
      return "grey";
    case Shade::Black:
      return "black";
    case Shade::Blue:
      return "blue";
    case Shade::Red:
      return "red";
    case Shade::Green:
      return "green";
    case Shade::Other:
      return "another colour";
  }
  return "?";
}
