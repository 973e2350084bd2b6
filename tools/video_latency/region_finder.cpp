#include "region_finder.h"

#include "colour.h"

#include <algorithm>
#include <cmath>

namespace {

// A lens cell is one whose red-and-green score reaches this part of the best.
constexpr float kLensCellShare = 0.5f;
// Cells this close to the lens score are kept out of the motion search
// (lens edges, glow).
constexpr float kLensExclusionShare = 0.1f;
// No cell below this red-and-green score is a lens (linear light).
constexpr float kMinLensScore = 0.05f;
// A controller cell moves at least this part of the most moving cell.
constexpr float kMotionCellShare = 0.25f;
// The lens box is cut by this part of its size on every side so that it
// lies inside a round lens, its corners too.
constexpr double kLensInset = 0.2;
// A lens region found smaller than this, pixels a side, is doubtful.
constexpr int kMinLensPixels = 4;

struct CellBox {
  int c0, r0, c1, r1;  // inclusive
};

struct Component {
  CellBox box;
  size_t size;
};

// The 8-connected sets of marked cells, as boxes.
std::vector<Component> componentsOf(const std::vector<bool>& marked, int cols, int rows) {
  std::vector<Component> out;
  std::vector<int> label(marked.size(), 0);
  std::vector<int> stack;
  for (int start = 0; start < cols * rows; ++start) {
    if (!marked[static_cast<size_t>(start)] || label[static_cast<size_t>(start)]) continue;
    CellBox b{cols, rows, -1, -1};
    size_t size = 0;
    stack.assign(1, start);
    label[static_cast<size_t>(start)] = 1;
    while (!stack.empty()) {
      const int at = stack.back();
      stack.pop_back();
      ++size;
      const int c = at % cols, r = at / cols;
      b = {std::min(b.c0, c), std::min(b.r0, r), std::max(b.c1, c), std::max(b.r1, r)};
      for (int dr = -1; dr <= 1; ++dr)
        for (int dc = -1; dc <= 1; ++dc) {
          const int nc = c + dc, nr = r + dr;
          if (nc < 0 || nr < 0 || nc >= cols || nr >= rows) continue;
          const size_t n = static_cast<size_t>(nr * cols + nc);
          if (marked[n] && !label[n]) {
            label[n] = 1;
            stack.push_back(nr * cols + nc);
          }
        }
    }
    out.push_back({b, size});
  }
  return out;
}

// The largest 8-connected set of marked cells, as a box.
bool largestComponent(const std::vector<bool>& marked, int cols, int rows, CellBox* box) {
  size_t best = 0;
  for (const Component& c : componentsOf(marked, cols, rows))
    if (c.size > best) {
      best = c.size;
      *box = c.box;
    }
  return best > 0;
}

// Every cell next to a marked one marked too.
std::vector<bool> dilated(const std::vector<bool>& marked, int cols, int rows) {
  std::vector<bool> out(marked.size());
  for (int r = 0; r < rows; ++r)
    for (int c = 0; c < cols; ++c)
      for (int dr = -1; dr <= 1; ++dr)
        for (int dc = -1; dc <= 1; ++dc) {
          const int nc = c + dc, nr = r + dr;
          if (nc >= 0 && nr >= 0 && nc < cols && nr < rows && marked[static_cast<size_t>(nr * cols + nc)])
            out[static_cast<size_t>(r * cols + c)] = true;
        }
  return out;
}

Rect pixelsOf(const GridStats& g, CellBox b) {
  const double cw = static_cast<double>(g.width) / g.cols, ch = static_cast<double>(g.height) / g.rows;
  const int x0 = static_cast<int>(std::floor(b.c0 * cw)), y0 = static_cast<int>(std::floor(b.r0 * ch));
  const int x1 = std::min(g.width, static_cast<int>(std::ceil((b.c1 + 1) * cw)));
  const int y1 = std::min(g.height, static_cast<int>(std::ceil((b.r1 + 1) * ch)));
  return {x0, y0, x1 - x0, y1 - y0};
}

float lensScore(const GridStats& g, size_t i) { return std::min(g.redPeak[i], g.greenPeak[i]); }

}  // namespace

bool pickLens(const GridStats& g, Rect* out, std::string* problem) {
  const size_t cells = g.redPeak.size();
  float best = 0.0f;
  for (size_t i = 0; i < cells; ++i) best = std::max(best, lensScore(g, i));
  if (best < kMinLensScore) {
    *problem = "no part of the picture turned both strong red and strong green";
    return false;
  }
  std::vector<bool> marked(cells);
  for (size_t i = 0; i < cells; ++i) marked[i] = lensScore(g, i) >= kLensCellShare * best;
  // Joined across single cells that never turned green (the wall of red
  // cubes in front of the green), the box then drawn back by that cell.
  // Of the parts that turned red and green (both lenses may be in view),
  // the largest that lies wholly inside the frame.
  const std::vector<Component> parts = componentsOf(dilated(marked, g.cols, g.rows), g.cols, g.rows);
  const Component* chosen = nullptr;
  size_t cut = 0;
  for (const Component& c : parts) {
    const bool atEdge = c.box.c0 == 0 || c.box.r0 == 0 || c.box.c1 == g.cols - 1 || c.box.r1 == g.rows - 1;
    if (atEdge) {
      cut = std::max(cut, c.size);
      continue;
    }
    if (chosen == nullptr || c.size > chosen->size) chosen = &c;
  }
  if (chosen == nullptr || (cut > 0 && chosen->size * 4 < cut)) {
    *problem = "the part of the picture that turned red and green is cut by the frame edge";
    return false;
  }
  CellBox box = chosen->box;
  box = {std::min(box.c0 + 1, box.c1), std::min(box.r0 + 1, box.r1), std::max(box.c1 - 1, box.c0),
         std::max(box.r1 - 1, box.r0)};
  Rect r = pixelsOf(g, box);
  const int dx = static_cast<int>(r.w * kLensInset), dy = static_cast<int>(r.h * kLensInset);
  *out = {r.x + dx, r.y + dy, std::max(1, r.w - 2 * dx), std::max(1, r.h - 2 * dy)};
  if (out->w < kMinLensPixels || out->h < kMinLensPixels) {
    *problem = "the part that turned red and green, " + formatRect(*out) + ", is too small to be a lens";
    return false;
  }
  return true;
}

bool pickController(const GridStats& g, Rect lens, Rect* out) {
  const size_t cells = g.motion.size();
  float bestLens = 0.0f;
  for (size_t i = 0; i < cells; ++i) bestLens = std::max(bestLens, lensScore(g, i));
  // Keep out the lens, its edges and one cell around them.
  std::vector<bool> lensLike(cells);
  const double cw = static_cast<double>(g.width) / g.cols, ch = static_cast<double>(g.height) / g.rows;
  for (int r = 0; r < g.rows; ++r)
    for (int c = 0; c < g.cols; ++c) {
      const size_t i = static_cast<size_t>(r * g.cols + c);
      const double x = (c + 0.5) * cw, y = (r + 0.5) * ch;
      const bool inLens = x >= lens.x && x < lens.x + lens.w && y >= lens.y && y < lens.y + lens.h;
      lensLike[i] = inLens || (bestLens >= kMinLensScore && lensScore(g, i) >= kLensExclusionShare * bestLens);
    }
  std::vector<bool> excluded(cells);
  for (int r = 0; r < g.rows; ++r)
    for (int c = 0; c < g.cols; ++c)
      for (int dr = -1; dr <= 1; ++dr)
        for (int dc = -1; dc <= 1; ++dc) {
          const int nc = c + dc, nr = r + dr;
          if (nc >= 0 && nr >= 0 && nc < g.cols && nr < g.rows && lensLike[static_cast<size_t>(nr * g.cols + nc)])
            excluded[static_cast<size_t>(r * g.cols + c)] = true;
        }
  float best = 0.0f;
  for (size_t i = 0; i < cells; ++i)
    if (!excluded[i]) best = std::max(best, g.motion[i]);
  if (best <= 0.0f) return false;
  std::vector<bool> marked(cells);
  for (size_t i = 0; i < cells; ++i) marked[i] = !excluded[i] && g.motion[i] >= kMotionCellShare * best;
  CellBox box{};
  if (!largestComponent(marked, g.cols, g.rows, &box)) return false;
  box = {std::max(0, box.c0 - 1), std::max(0, box.r0 - 1), std::min(g.cols - 1, box.c1 + 1),
         std::min(g.rows - 1, box.r1 + 1)};
  *out = pixelsOf(g, box);
  return true;
}
