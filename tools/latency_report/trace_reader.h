#pragma once
// Reads the simulated headset's per-frame trace: one header line, then one
// line per ended frame, every field checked.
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
};

extern const char* const kTraceHeader;

// Reads the whole text; on the first bad line stops with false and a
// message that starts with "line N: ".
bool readTrace(const std::string& text, std::vector<TraceFrame>& frames, std::string& error);
