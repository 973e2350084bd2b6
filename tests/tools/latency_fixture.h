#pragma once
// Synthetic simulated-headset traces for latency-report, the tool's run on
// them, and its findings read back (its tables through reportTable).
#include "tests/support/latency_report_run.h"

#include <gmock/gmock.h>

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

struct Rgb {
  uint8_t r, g, b;
};

// The centre pixels a correct app shows in an R8G8B8A8_SRGB swapchain.
constexpr Rgb kGreyPixel{89, 89, 89};
constexpr Rgb kBlackPixel{0, 0, 0};
constexpr Rgb kBluePixel{0, 0, 255};
constexpr Rgb kRedPixel{255, 0, 0};
constexpr Rgb kGreenPixel{0, 255, 0};

constexpr uint64_t kFramePeriodNs = 11111111;  // 90 Hz
// Rendered frames from the press on: black for the settle delay, then blue
// for the frame that ends it and the first 300 samples; the frame of the
// 301st sample arms the watch (red). Green holds for 300 frames.
constexpr int kSettle = 300;
constexpr int kBlue = 301;
constexpr int kHold = 300;

struct TraceRow {
  uint64_t frame = 0;
  uint64_t displayTimeNs = 0;
  bool rendered = true;
  bool tracked = true;             // the runtime tracks the right grip
  bool located = true;             // the app located it
  std::array<float, 3> grip = {};  // STAGE
  bool rightA = false;
  std::optional<Rgb> eye[2];
};

class TraceBuilder {
 public:
  // Frames 1..count at 90 Hz, all rendered, the right grip at rest, grey.
  explicit TraceBuilder(uint64_t count, std::array<float, 3> rest = {0.2f, 1.1f, -0.35f});

  TraceRow& at(uint64_t frame) { return rows_.at(frame - 1); }
  // Right A down in frames [frame, frame + held).
  void press(uint64_t frame, uint64_t held = 3);
  // The right grip moves by the offset (STAGE) from this frame on.
  void move(uint64_t frame, std::array<float, 3> by);
  void place(uint64_t frame, std::array<float, 3> at);  // in this frame only
  void lose(uint64_t first, uint64_t last);             // tracking lost, nothing located
  void skipRendering(uint64_t first, uint64_t count);
  // The phases a correct app shows after a press in frame `press`, counting
  // rendered frames: black, blue, red; green from `green[eye]` (0: never)
  // for 300 rendered frames, then grey.
  void paint(uint64_t press, std::array<uint64_t, 2> green);
  void paintBoth(uint64_t press, uint64_t green) { paint(press, {green, green}); }
  void setEyes(uint64_t first, uint64_t last, Rgb colour);

  // The rendered frame `count` frames after `from` (the frame itself being 1).
  uint64_t renderedFrame(uint64_t from, int count) const;
  std::string csv() const;

 private:
  std::vector<TraceRow> rows_;
};

extern const char* const kTraceCsvHeader;

struct ReportRun {
  int exitCode;
  std::string out, err;
};

// The running test's folder under the build tree, emptied when a test first asks.
std::string testWorkDir();
ReportRun runLatencyReport(const std::string& trace, const std::optional<std::string>& console = std::nullopt,
                           const std::vector<std::string>& extraArgs = {});
// The report with each finding on one line again: latency-report breaks a
// finding wider than a 100-column terminal at blanks and starts each further
// line with at least 8 blanks, under the finding's text.
std::string unwrappedReport(const std::string& out);
// HasSubstr for a finding's text that may be broken over lines.
inline ::testing::Matcher<const std::string&> SaysInReport(const std::string& text) {
  return ::testing::ResultOf("the report with its findings unwrapped", unwrappedReport, ::testing::HasSubstr(text));
}
// The console text of one analysed measurement as the app writes it.
std::string consoleOfMeasurement(const std::string& drift, const std::string& move);
