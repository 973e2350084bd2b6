// The view log: with SIMXR_VIEW_LOG set, one line per view of every
// xrLocateViews that succeeded, so a test can project the scene itself from
// the very poses and fields of view the app was given.
#include "internal.h"

#include <cstdio>
#include <cstdlib>

namespace simxr {

namespace {

constexpr const char* kViewLogVariable = "SIMXR_VIEW_LOG";
constexpr const char* kViewLogHeader =
    "frame,display_time_ns,view,position_x,position_y,position_z,orientation_x,orientation_y,orientation_z,"
    "orientation_w,angle_left,angle_right,angle_up,angle_down\n";

// Opened at the first located view, truncated then, kept for the process.
std::FILE* viewLog() {
  static std::FILE* file = [] {
    const char* path = std::getenv(kViewLogVariable);
    if (path == nullptr || *path == 0) return static_cast<std::FILE*>(nullptr);
    std::FILE* f = std::fopen(path, "w");
    if (f == nullptr) {
      std::fprintf(stderr, "simxr: cannot write the view log %s\n", path);
      return f;
    }
    std::fputs(kViewLogHeader, f);
    return f;
  }();
  return file;
}

}  // namespace

void logViews(const Session& session, XrTime displayTime, const XrView* views) {
  std::FILE* file = viewLog();
  if (file == nullptr) return;
  for (uint32_t i = 0; i < 2; ++i) {
    const XrPosef& p = views[i].pose;
    const XrFovf& f = views[i].fov;
    // Nine significant digits read back as the very floats the app got.
    std::fprintf(file, "%llu,%lld,%u,%.9g,%.9g,%.9g,%.9g,%.9g,%.9g,%.9g,%.9g,%.9g,%.9g,%.9g\n",
                 static_cast<unsigned long long>(session.framesWaited), static_cast<long long>(displayTime), i,
                 double(p.position.x), double(p.position.y), double(p.position.z), double(p.orientation.x),
                 double(p.orientation.y), double(p.orientation.z), double(p.orientation.w), double(f.angleLeft),
                 double(f.angleRight), double(f.angleUp), double(f.angleDown));
  }
  std::fflush(file);
}

}  // namespace simxr
