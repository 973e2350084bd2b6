#pragma once
// The simulated headset's per-frame trace, read back by column name.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

struct Rgba8 {
  int r, g, b, a;
};

struct TraceRow {
  std::map<std::string, std::string> cells;

  const std::string& at(const std::string& column) const;
  int64_t integer(const std::string& column) const;
  uint64_t frame() const { return static_cast<uint64_t>(integer("frame")); }
  bool flag(const std::string& column) const { return integer(column) != 0; }
  // Right grip position in STAGE; empty while tracking is lost.
  std::optional<std::vector<double>> rightGrip() const;
  // Centre pixel of "left" or "right"; empty when nothing was read.
  std::optional<Rgba8> eye(const std::string& side) const;
};

struct Trace {
  std::vector<std::string> header;
  std::vector<TraceRow> rows;
  std::map<uint64_t, size_t> rowOfFrame;
  std::string error;  // why the file could not be read; empty when it was

  // The row of frame n; null when the runtime wrote none (its frame did
  // not end successfully).
  const TraceRow* frame(uint64_t n) const;
};

Trace readTrace(const std::string& path);
