// The layer's trace file: one row per xrEndFrame, in the columns of the
// simulated headset's trace followed by the layer's own. A row waits in a
// small queue until the copy of its eye pixels has finished.
#pragma once

#include "pixel_reader.h"

#include <cstdint>
#include <cstdio>
#include <deque>
#include <optional>
#include <string>

extern const char* const kTraceEnvironment;
extern const char* const kTraceHeader;

enum Button : uint32_t { kLeftA, kLeftB, kRightA, kRightB, kButtonCount };

// What the app's xrGetActionStateBoolean calls returned for each button in
// one frame.
struct ButtonReads {
  bool read[kButtonCount];
  bool state[kButtonCount];
  bool active[kButtonCount];
};

struct TraceRow {
  uint64_t frame;
  XrTime displayTime;
  bool shouldRender;
  uint32_t layerCount;
  std::optional<XrVector3f> rightGrip;  // as the app's xrLocateSpace returned it for this display time
  ButtonReads buttons;
  int64_t appMicroseconds;
  int viewsMatch;  // 1, 0, or -1: no projection layer
  XrResult endResult;
  int pixelSlot;  // -1: no copy submitted
  std::array<Rgba, kPixelViews> eyes;
};

struct TraceFile {
  std::FILE* file = nullptr;
  std::deque<TraceRow> pending;
};

// Opens the file QUOBBIN_LAYER_TRACE names (truncated) and writes the
// header; says once on standard error when it cannot.
void openTraceFile(TraceFile& trace);
void closeTraceFile(TraceFile& trace);
void writeTraceRow(TraceFile& trace, const TraceRow& row);
