#include "marker_track.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

// A block at least this dark against the background belongs to a marker.
constexpr double kMarkerDarkness = 0.5;
// Blocks darker than this part of the lens's lighter tenth are no part of its background.
constexpr double kLitShare = 0.15;
// A background darker than this (linear light) is a dark display: nothing to see against.
constexpr double kLitBackground = 0.004;
// Marker-like patches covering more of the lens region than this together
// are no marker (a dark picture), nor is one patch covering more than this.
constexpr double kMaxDarkShare = 0.3;
constexpr double kMaxMarkerShare = 0.15;
// A disc fills 0.79 of its bounding box; a patch filling less than this is no marker.
constexpr double kMinFill = 0.5;
// The centroid's window reaches this many blocks past the patch.
constexpr int kWindowMargin = 2;
// The centroid of box-sampled linear light is that of the marker itself;
// blocks averaged from gamma-coded cells, or a codec, move it by up to about
// this part of a block.
constexpr double kEdgeErrorBlocks = 0.05;
// A lens whose lighter quarter is this much lighter than its darker one is
// lit unevenly (the wall of cubes): darkness is then taken against its
// darker part, and a marker edge on the lighter colour counts only in part,
// which moves the centroid by up to about this part of a block.
constexpr double kUnevenLight = 1.5;
constexpr double kUnevenErrorBlocks = 0.5;

}  // namespace

double markerError(const Recording& rec, bool uneven) {
  return (uneven ? kUnevenErrorBlocks : kEdgeErrorBlocks) * rec.lensBlockSize;
}

MarkerSighting findMarker(const Recording& rec, size_t frame) {
  MarkerSighting s;
  const int cols = rec.lensBlockCols, rows = rec.lensBlockRows;
  const size_t n = rec.lensBlocksPerFrame();
  if (cols < 3 || rows < 3 || frame >= rec.frames() || rec.lensBlocks.size() < (frame + 1) * n) return s;
  const uint16_t* v = rec.lensBlocksOf(frame);
  // The background: most of the lens is not the marker. Its statistics
  // leave out what is far darker than its lit part (the marker, the rim
  // around the lens where the region reaches past it).
  std::vector<uint16_t> sorted(v, v + n);
  std::sort(sorted.begin(), sorted.end());
  const double lit = kLitShare * sorted[n * 9 / 10];
  const size_t from = static_cast<size_t>(std::lower_bound(sorted.begin(), sorted.end(), lit) - sorted.begin());
  const size_t count = n - from;
  if (count < n / 4) return s;
  const double lowQuarter = sorted[from + count / 4], highQuarter = sorted[from + 3 * count / 4];
  const bool uneven = highQuarter > kUnevenLight * lowQuarter;
  const double background = uneven ? lowQuarter : sorted[from + count / 2];
  if (background < kLitBackground * 255.0 * kBlockScale) return s;
  std::vector<double> dark(n);
  for (size_t i = 0; i < n; ++i) dark[i] = 1.0 - v[i] / background;

  // The largest connected patch of dark blocks that may be a marker (the
  // other hand's marker may be in view too).
  std::vector<int> label(n, -1);
  std::vector<size_t> stack, best;
  double bestMass = 0.0;
  size_t darkCount = 0;
  for (size_t start = 0; start < n; ++start) {
    if (dark[start] < kMarkerDarkness || label[start] >= 0) continue;
    std::vector<size_t> patch;
    double mass = 0.0;
    stack.assign(1, start);
    label[start] = static_cast<int>(start);
    while (!stack.empty()) {
      const size_t i = stack.back();
      stack.pop_back();
      patch.push_back(i);
      mass += dark[i];
      const int c = static_cast<int>(i % static_cast<size_t>(cols)), r = static_cast<int>(i / static_cast<size_t>(cols));
      const int near[4][2] = {{c - 1, r}, {c + 1, r}, {c, r - 1}, {c, r + 1}};
      for (const auto& q : near) {
        if (q[0] < 0 || q[1] < 0 || q[0] >= cols || q[1] >= rows) continue;
        const size_t j = static_cast<size_t>(q[1] * cols + q[0]);
        if (dark[j] < kMarkerDarkness || label[j] >= 0) continue;
        label[j] = static_cast<int>(start);
        stack.push_back(j);
      }
    }
    // A patch at the edge of the lens blocks may be cut by it (its centroid
    // would be off), or be the dark rim around the lens itself.
    int pc0 = cols, pc1 = -1, pr0 = rows, pr1 = -1;
    for (size_t i : patch) {
      const int c = static_cast<int>(i % static_cast<size_t>(cols)), r = static_cast<int>(i / static_cast<size_t>(cols));
      pc0 = std::min(pc0, c), pc1 = std::max(pc1, c), pr0 = std::min(pr0, r), pr1 = std::max(pr1, r);
    }
    if (pc0 == 0 || pr0 == 0 || pc1 == cols - 1 || pr1 == rows - 1) continue;
    // A marker is a filled disc, and small: a dark ring (the headset around
    // a lens region that reaches past the lens) is neither.
    const double box = static_cast<double>((pc1 - pc0 + 1) * (pr1 - pr0 + 1));
    if (static_cast<double>(patch.size()) < kMinFill * box ||
        static_cast<double>(patch.size()) > kMaxMarkerShare * static_cast<double>(n))
      continue;
    darkCount += patch.size();
    if (mass > bestMass) bestMass = mass, best = patch;
  }
  if (best.empty() || static_cast<double>(darkCount) > kMaxDarkShare * static_cast<double>(n)) return s;

  int c0 = cols, c1 = -1, r0 = rows, r1 = -1;
  for (size_t i : best) {
    const int c = static_cast<int>(i % static_cast<size_t>(cols)), r = static_cast<int>(i / static_cast<size_t>(cols));
    c0 = std::min(c0, c), c1 = std::max(c1, c), r0 = std::min(r0, r), r1 = std::max(r1, r);
  }
  // The centroid of all darkness (its fringe too, noise in both
  // directions) in a window around the patch: a box-sampled edge then moves
  // it in proportion.
  const int wc0 = std::max(0, c0 - kWindowMargin), wc1 = std::min(cols - 1, c1 + kWindowMargin);
  const int wr0 = std::max(0, r0 - kWindowMargin), wr1 = std::min(rows - 1, r1 + kWindowMargin);
  double mass = 0.0, mx = 0.0, my = 0.0;
  for (int r = wr0; r <= wr1; ++r)
    for (int c = wc0; c <= wc1; ++c) {
      // On an even background the noise goes both ways; on an uneven one the lighter colour is no darkness.
      const double d = std::clamp(dark[static_cast<size_t>(r * cols + c)], uneven ? 0.0 : -1.0, 1.0);
      mass += d;
      mx += d * (c + 0.5);
      my += d * (r + 0.5);
    }
  if (!(mass > 0.0)) return s;
  // Its centroid lies on it.
  const int cc = static_cast<int>(mx / mass), cr = static_cast<int>(my / mass);
  if (cc < 0 || cr < 0 || cc >= cols || cr >= rows || dark[static_cast<size_t>(cr * cols + cc)] < kMarkerDarkness)
    return s;
  s.seen = true;
  s.uneven = uneven;
  s.mass = mass;
  s.x = rec.lensArea.x + mx / mass * rec.lensBlockSize;
  s.y = rec.lensArea.y + my / mass * rec.lensBlockSize;
  return s;
}
