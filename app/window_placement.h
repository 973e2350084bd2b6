#pragma once
// Where the start-up window stands: fully left of the monitor with a gap of
// 80 pixels, vertically centred on the monitor's height.
#include <cstdint>

constexpr int32_t kAppWindowSize = 800;
constexpr int32_t kAppWindowMinimumSize = 400;
constexpr int32_t kAppWindowGap = 80;

struct MonitorRect {
  int32_t left;
  int32_t top;
  int32_t right;
  int32_t bottom;
};

struct WindowPosition {
  int32_t x;
  int32_t y;
};

constexpr WindowPosition appWindowPosition(const MonitorRect& monitor) {
  return {monitor.left - kAppWindowSize - kAppWindowGap, (monitor.bottom - monitor.top - kAppWindowSize) / 2};
}
