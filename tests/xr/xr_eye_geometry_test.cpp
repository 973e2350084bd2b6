// Where things appear in each eye. From the poses and fields of view the
// runtime handed out for the frame (its view log), this test casts a ray
// through every pixel centre of each eye with maths of its own (no Mat4 of
// the product) and names what the ray meets first: a controller marker, a
// cube of the wall, or the enclosing cube, whose faces fill every direction
// out to the picture's edges. The runtime's picture of the same frame must
// show that, pixel for pixel, except within a pixel of an edge. The headset
// is a realistic one: non-square eyes, an asymmetric field of view (wider
// outwards than towards the nose, further down than up) and eyes 63 mm
// apart; the frame is one of the sampling phase, so the cube (blue), the
// markers (black) and the wall (red) differ in colour.
#include "tests/xr/eye_picture.h"
#include "tests/xr/quobbin_run.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace {

constexpr uint32_t kEyeWidth = 300;
constexpr uint32_t kEyeHeight = 332;  // square pixels for the default field of view
constexpr uint64_t kPress = 10;
constexpr uint64_t kPictureFrame = 400;  // blue: sampling runs from the 302nd frame after the press
constexpr double kMarkerRadius = 0.03;
constexpr double kWallHalfEdge = 0.01;
constexpr double kWallSpacing = 0.1;
constexpr int kWallCells = 32;
constexpr double kWallDepth = -2.0;  // the wall's plane in the stage space

struct Vec {
  double x, y, z;
};

Vec operator+(Vec a, Vec b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
Vec operator-(Vec a, Vec b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
Vec operator*(double s, Vec a) { return {s * a.x, s * a.y, s * a.z}; }
double dot(Vec a, Vec b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
Vec cross(Vec a, Vec b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }

// Stage positions of the two grips (the scenario's rest poses, no jitter).
const Vec kLeftGrip = {-0.15, 1.40, -0.40};
const Vec kRightGrip = {0.12, 1.45, -0.45};

std::string scenario() {
  std::ostringstream s;
  s << "eye " << kEyeWidth << " " << kEyeHeight << "\n"
    << "jitter both 0 0\n"
    << "rest left " << kLeftGrip.x << " " << kLeftGrip.y << " " << kLeftGrip.z << "\n"
    << "rest right " << kRightGrip.x << " " << kRightGrip.y << " " << kRightGrip.z << "\n"
    << "at " << kPress << " press right a\nat " << kPress + 2 << " release right a\n"
    << "at " << kPress << " press right b\nat " << kPress + 2 << " release right b\n";
  return s.str();
}

// One view as the runtime handed it out.
struct EyeView {
  Vec position;
  double qx, qy, qz, qw;
  double left, right, up, down;  // angles, radians
};

// Rotates v by the unit quaternion (x, y, z, w): v + 2w(u×v) + 2u×(u×v).
Vec rotate(const EyeView& e, Vec v) {
  const Vec u = {e.qx, e.qy, e.qz};
  const Vec t = 2.0 * cross(u, v);
  return v + e.qw * t + cross(u, t);
}

// The views of xrLocateViews at `displayTime`, left then right.
std::optional<std::array<EyeView, 2>> viewsAt(const std::string& path, int64_t displayTime) {
  std::ifstream in(path);
  std::string line;
  std::getline(in, line);  // header
  std::array<EyeView, 2> views{};
  bool found[2] = {false, false};
  while (std::getline(in, line)) {
    std::vector<double> cells;
    std::stringstream row(line);
    for (std::string cell; std::getline(row, cell, ',');) cells.push_back(std::stod(cell));
    if (cells.size() != 14 || static_cast<int64_t>(cells[1]) != displayTime) continue;
    const int eye = static_cast<int>(cells[2]);
    if (eye < 0 || eye > 1) continue;
    views[eye] = {{cells[3], cells[4], cells[5]}, cells[6], cells[7], cells[8], cells[9],
                  cells[10], cells[11], cells[12], cells[13]};
    found[eye] = true;
  }
  if (!found[0] || !found[1]) return std::nullopt;
  return views;
}

enum class Seen { cube, marker, wall, other };

const char* seenName(Seen s) {
  switch (s) {
    case Seen::cube: return "cube";
    case Seen::marker: return "marker";
    case Seen::wall: return "wall";
    default: return "other";
  }
}

// The R8G8B8A8_SRGB picture's colours in the sampling phase.
Seen seenIn(const uint8_t* p) {
  if (p[0] < 40 && p[1] < 40 && p[2] > 215) return Seen::cube;
  if (p[0] < 40 && p[1] < 40 && p[2] < 40) return Seen::marker;
  if (p[0] > 215 && p[1] < 40 && p[2] < 40) return Seen::wall;
  return Seen::other;
}

// Distance along the ray to a sphere, if it meets it.
std::optional<double> hitSphere(Vec origin, Vec dir, Vec centre, double radius) {
  const Vec oc = origin - centre;
  const double b = dot(oc, dir);
  const double c = dot(oc, oc) - radius * radius;
  const double disc = b * b - dot(dir, dir) * c;
  if (disc < 0) return std::nullopt;
  const double t = (-b - std::sqrt(disc)) / dot(dir, dir);
  return t > 0 ? std::optional<double>(t) : std::nullopt;
}

// Distance along the ray to an axis-aligned box, if it meets it.
std::optional<double> hitBox(Vec origin, Vec dir, Vec centre, double half) {
  double near = 0, far = 1e30;
  const double o[3] = {origin.x, origin.y, origin.z}, d[3] = {dir.x, dir.y, dir.z};
  const double c[3] = {centre.x, centre.y, centre.z};
  for (int i = 0; i < 3; ++i) {
    if (d[i] == 0) {
      if (std::fabs(o[i] - c[i]) > half) return std::nullopt;
      continue;
    }
    double t0 = (c[i] - half - o[i]) / d[i], t1 = (c[i] + half - o[i]) / d[i];
    if (t0 > t1) std::swap(t0, t1);
    near = std::max(near, t0);
    far = std::min(far, t1);
  }
  return near <= far ? std::optional<double>(near) : std::nullopt;
}

// The wall's cells are centred on (0.1 i, 0.1 j, -2) for i, j in 0..31;
// only those near where the ray crosses the wall's slab are tried.
std::optional<double> hitWall(Vec origin, Vec dir) {
  if (dir.z >= 0) return std::nullopt;
  const double ta = (kWallDepth + kWallHalfEdge - origin.z) / dir.z;
  const double tb = (kWallDepth - kWallHalfEdge - origin.z) / dir.z;
  const Vec a = origin + ta * dir, b = origin + tb * dir;
  auto cells = [](double from, double to, int& first, int& last) {
    first = std::max(0, static_cast<int>(std::ceil((std::min(from, to) - kWallHalfEdge) / kWallSpacing)));
    last = std::min(kWallCells - 1, static_cast<int>(std::floor((std::max(from, to) + kWallHalfEdge) / kWallSpacing)));
  };
  int i0, i1, j0, j1;
  cells(a.x, b.x, i0, i1);
  cells(a.y, b.y, j0, j1);
  std::optional<double> nearest;
  for (int i = i0; i <= i1; ++i)
    for (int j = j0; j <= j1; ++j)
      if (auto t = hitBox(origin, dir, {kWallSpacing * i, kWallSpacing * j, kWallDepth}, kWallHalfEdge))
        if (!nearest || *t < *nearest) nearest = t;
  return nearest;
}

// What the ray through pixel (u, v)'s centre meets first. The enclosing
// cube is 15 m across around the viewer: every ray ends on it.
Seen expectedAt(const EyeView& e, uint32_t u, uint32_t v, uint32_t width, uint32_t height) {
  const double tl = std::tan(e.left), tr = std::tan(e.right), tu = std::tan(e.up), td = std::tan(e.down);
  // Image x grows to the right, image y downwards; the view looks down -z.
  const double x = tl + (u + 0.5) / width * (tr - tl);
  const double y = tu - (v + 0.5) / height * (tu - td);
  const Vec dir = rotate(e, {x, y, -1.0});
  Seen seen = Seen::cube;
  double nearest = 1e30;
  for (const Vec& grip : {kLeftGrip, kRightGrip}) {
    if (auto t = hitSphere(e.position, dir, grip, kMarkerRadius); t && *t < nearest) {
      nearest = *t;
      seen = Seen::marker;
    }
  }
  if (auto t = hitWall(e.position, dir); t && *t < nearest) seen = Seen::wall;
  return seen;
}

TEST(XrEyeGeometry, EachEyeShowsTheMarkersTheWallAndTheCubeWhereItsLocatedViewSeesThem) {
  const std::string frame = std::to_string(kPictureFrame);
  const RunResult run = runQuobbin({.name = "eye_geometry",
                                    .scenario = scenario(),
                                    .until = "\nMax Delta from Initial Position: ",
                                    .pngFrames = frame,
                                    .viewLog = true});
  ASSERT_TRUE(reachedUntil(run));
  const TraceRow* row = run.trace.frame(kPictureFrame);
  ASSERT_NE(row, nullptr) << run.trace.error;
  ASSERT_EQ(row->integer("layer_count"), 1);
  const std::optional<std::array<EyeView, 2>> views =
      viewsAt(run.directory + "/views.csv", row->integer("display_time_ns"));
  ASSERT_TRUE(views.has_value()) << "the runtime logged no views for frame " << frame << "'s display time";
  // The eyes are apart by a real distance and look through asymmetric,
  // mirrored fields of view: a swap of eyes, of sides or of up and down
  // would move what they show.
  EXPECT_NEAR((*views)[1].position.x - (*views)[0].position.x, 0.063, 1e-6);
  EXPECT_NE((*views)[0].left, -(*views)[0].right);
  EXPECT_NE((*views)[0].up, -(*views)[0].down);

  const char* sides[2] = {"left", "right"};
  for (int eye = 0; eye < 2; ++eye) {
    SCOPED_TRACE(sides[eye]);
    const EyePicture picture = readEyePicture(run.directory + "/frame" + frame + "_" + sides[eye] + ".png");
    ASSERT_EQ(picture.error, "");
    // The eye's image is the size the headset recommends, not only its shape.
    ASSERT_EQ(picture.width, kEyeWidth);
    ASSERT_EQ(picture.height, kEyeHeight);
    const uint32_t w = picture.width, h = picture.height;
    std::vector<Seen> expected(size_t{w} * h);
    for (uint32_t v = 0; v < h; ++v)
      for (uint32_t u = 0; u < w; ++u) expected[size_t{v} * w + u] = expectedAt((*views)[eye], u, v, w, h);
    // The frame shows both markers and the wall in this eye at all.
    EXPECT_GT(std::count(expected.begin(), expected.end(), Seen::marker), 200);
    EXPECT_GT(std::count(expected.begin(), expected.end(), Seen::wall), 200);

    // A pixel may show something else than its own ray meets only where a
    // neighbouring pixel's ray meets that: on an edge.
    uint32_t wrong = 0;
    std::ostringstream firstWrong;
    for (uint32_t v = 0; v < h; ++v) {
      for (uint32_t u = 0; u < w; ++u) {
        const Seen actual = seenIn(&picture.rgba[(size_t{v} * w + u) * 4]);
        bool nearby = false;
        for (uint32_t y = v > 0 ? v - 1 : 0; y <= std::min(v + 1, h - 1) && !nearby; ++y)
          for (uint32_t x = u > 0 ? u - 1 : 0; x <= std::min(u + 1, w - 1) && !nearby; ++x)
            nearby = expected[size_t{y} * w + x] == actual;
        if (nearby) continue;
        if (wrong++ < 8)
          firstWrong << " (" << u << ", " << v << "): " << seenName(actual) << " instead of "
                     << seenName(expected[size_t{v} * w + u]) << ";";
      }
    }
    EXPECT_EQ(wrong, 0u) << "pixels that show what no ray near them meets:" << firstWrong.str();
  }
}

}  // namespace
