#pragma once
// Reads the per-frame trace of the simulated headset or of the trace layer
// (the same columns plus the layer's own): one header line, then one line
// per ended frame, every field checked.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// The centre pixel of one eye as the compositor read it back, 8-bit RGBA.
struct TracePixel {
  bool present;  // false: nothing was read in this frame
  std::array<uint8_t, 4> rgba;
};

struct TraceFrame {
  size_t line;  // line number in the file, for messages
  uint64_t frame;
  uint64_t displayTimeNs;
  bool shouldRender;
  uint32_t layerCount;
  bool gripPresent;           // false while right tracking is lost or inactive
  std::array<float, 3> grip;  // right grip in STAGE coordinates, metres
  bool gripLocated;           // the app located the right grip for this frame's display time
  bool rightA;
  TracePixel eye[2];  // 0 left, 1 right
  int viewsMatch;     // the layer's check of the submitted views: 1, 0, or -1 when not known
};

extern const char* const kTraceHeader;
// The trace layer's columns after the simulated headset's.
extern const char* const kLayerColumns;

// Reads the whole text; on the first bad line stops with false and a
// message that starts with "line N: ". A layer row whose xrEndFrame failed
// showed nothing and is left out.
bool readTrace(const std::string& text, std::vector<TraceFrame>& frames, std::string& error);
