/*
 * Formats the state of a MotionTest after a frame as one CSV row, with the columns in the order of
 * the header.
 */
#include "replay_output.h"

#include <cstdio>

const char* const kReplayOutputHeader = "frame,phase,cube_r,cube_g,cube_b,watch_distance,threshold,vertices,indices";

std::string replayPhaseName(const MotionTest& test) {
  std::string name;
  auto add = [&name](const char* part) {
    if (!name.empty()) name += '+';
    name += part;
  };
  // Settling is looked at only while measuring. Measuring and armed without settling gives
  // "Sampling+Armed".
  if (test.measuring) add(test.settling ? "Settling" : "Sampling");
  if (test.armed) add("Armed");
  if (test.detected) add("Hold");
  return name.empty() ? "Idle" : name;
}

namespace {

// Shortest text that reads back as the same float.
std::string floatText(float v) {
  char text[32];
  std::snprintf(text, sizeof text, "%.9g", static_cast<double>(v));
  return text;
}

// Six significant digits keep colours short: 0.1f prints as 0.1, where floatText gives
// 0.100000001.
std::string colorText(float v) {
  char text[32];
  std::snprintf(text, sizeof text, "%g", static_cast<double>(v));
  return text;
}

}  // namespace

// Without a watch result the distance cell stays empty, but its comma remains, so a row still has
// nine columns.
void writeReplayLine(std::ostream& out, const ReplayFrameResult& r) {
  const MotionTest& t = *r.test;
  out << r.frame << ',' << replayPhaseName(t) << ',' << colorText(t.cubeColor.x) << ',' << colorText(t.cubeColor.y)
      << ',' << colorText(t.cubeColor.z) << ',' << (r.watchRan ? floatText(r.watchDistance) : std::string()) << ','
      << floatText(t.threshold) << ',' << r.vertices << ',' << r.indices << '\n';
}
