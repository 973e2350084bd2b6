#include "stabiliser.h"

#include <algorithm>
#include <cmath>

namespace {

// Patches at most, at most one in each part of a grid over the picture so
// that one moving thing (the controller, the lens) holds few of them.
constexpr size_t kMaxPatches = 24;
constexpr int kSpreadCols = 6;
constexpr int kSpreadRows = 6;
// A patch whose shift lies this far from the frame before's is on
// something that moved by itself; the median of the others is the frame's.
constexpr double kJumpPixels = 1.0;
// A patch's shift this far from the median in either axis is not the background's.
constexpr double kInlierPixels = 0.5;
// A patch is kept when its texture (the smaller eigenvalue of its structure
// tensor) reaches this multiple of the dullest tenth of the picture's (the
// sensor noise alone).
constexpr double kTextureOverNoise = 2.0;
// A match is refused when what it leaves unexplained exceeds this part of
// the patch's own variance plus this much sensor noise (codes squared a pixel).
constexpr double kMaxResidualShare = 0.5;
constexpr double kNoiseFloor = 16.0;
// Refinement steps to a fraction of a pixel, and when they have converged.
constexpr int kRefineSteps = 3;
constexpr double kConverged = 0.02;
// The whole-pixel search re-centres on its border this often at most (a bump).
constexpr int kMaxRecentres = 4;

double smallerEigenvalue(const double h[3]) {
  const double m = 0.5 * (h[0] + h[2]), d = 0.5 * (h[0] - h[2]);
  return m - std::sqrt(d * d + h[1] * h[1]);
}

bool windowInside(const GrayView& f, int x, int y, int w, int h) {
  return x >= 0 && y >= 0 && x + w <= f.width && y + h <= f.height;
}

bool overlaps(Rect a, int x, int y, int w, int h) { return a.x < x + w && x < a.x + a.w && a.y < y + h && y < a.y + a.h; }

}  // namespace

SplitShift splitShift(float shift) {
  const float whole = std::floor(shift);
  return {static_cast<int>(whole), shift - whole};
}

void ShakeTracker::makePatch(const GrayView& first, int x, int y, Patch* p) const {
  p->x = x;
  p->y = y;
  const size_t n = static_cast<size_t>(size_) * static_cast<size_t>(size_);
  p->ref.resize(n);
  double sum = 0.0;
  for (int v = 0; v < size_; ++v)
    for (int u = 0; u < size_; ++u) {
      const uint8_t code = first.pixels[(y + v) * first.stride + x + u];
      p->ref[static_cast<size_t>(v * size_ + u)] = code;
      sum += code;
    }
  const float mean = static_cast<float>(sum / static_cast<double>(n));
  p->codeMean = mean;
  for (float& r : p->ref) r -= mean, p->variance += static_cast<double>(r) * r;
  p->gx.assign(n, 0.0f);
  p->gy.assign(n, 0.0f);
  p->h[0] = p->h[1] = p->h[2] = 0.0;
  // Central differences from the frame itself, so the border pixels have them too.
  for (int v = 0; v < size_; ++v)
    for (int u = 0; u < size_; ++u) {
      const uint8_t* at = first.pixels + (y + v) * first.stride + x + u;
      const size_t i = static_cast<size_t>(v * size_ + u);
      p->gx[i] = 0.5f * (static_cast<float>(at[1]) - static_cast<float>(at[-1]));
      p->gy[i] = 0.5f * (static_cast<float>(at[first.stride]) - static_cast<float>(at[-first.stride]));
      p->h[0] += p->gx[i] * p->gx[i];
      p->h[1] += p->gx[i] * p->gy[i];
      p->h[2] += p->gy[i] * p->gy[i];
    }
}

void ShakeTracker::start(const GrayView& first, const std::vector<Rect>& avoid, const float* toLinear) {
  patches_.clear();
  lastX_ = lastY_ = 0.0;
  toLinear_ = toLinear;
  size_ = 16;
  const int margin = std::max(size_ / 2, first.width / 32);
  // Candidates half a patch apart (further in a large picture), scored by
  // their texture; only those chosen are kept whole.
  const int step = std::max(size_ / 2, first.width / 160);
  struct Candidate {
    int x, y;
  };
  std::vector<Candidate> candidates;
  std::vector<double> scores;
  const double n = static_cast<double>(size_) * size_;
  for (int y = margin; y + size_ + margin <= first.height; y += step)
    for (int x = margin; x + size_ + margin <= first.width; x += step) {
      bool clear = true;
      for (Rect r : avoid) {
        const Rect grown{r.x - margin, r.y - margin, r.w + 2 * margin, r.h + 2 * margin};
        clear = clear && !overlaps(grown, x, y, size_, size_);
      }
      if (!clear) continue;
      double h[3] = {0.0, 0.0, 0.0};
      for (int v = 0; v < size_; ++v)
        for (int u = 0; u < size_; ++u) {
          const uint8_t* at = first.pixels + (y + v) * first.stride + x + u;
          const float gx = 0.5f * (static_cast<float>(at[1]) - static_cast<float>(at[-1]));
          const float gy = 0.5f * (static_cast<float>(at[first.stride]) - static_cast<float>(at[-first.stride]));
          h[0] += gx * gx;
          h[1] += gx * gy;
          h[2] += gy * gy;
        }
      scores.push_back(smallerEigenvalue(h) / n);
      candidates.push_back({x, y});
    }
  if (candidates.empty()) return;
  std::vector<double> sorted = scores;
  std::sort(sorted.begin(), sorted.end());
  const double floor = sorted[sorted.size() / 10];
  // The most textured candidate of each part of the picture, the best of those.
  std::vector<int> bestOfPart(kSpreadCols * kSpreadRows, -1);
  for (size_t i = 0; i < candidates.size(); ++i) {
    const int part = std::min(kSpreadRows - 1, candidates[i].y * kSpreadRows / first.height) * kSpreadCols +
                     std::min(kSpreadCols - 1, candidates[i].x * kSpreadCols / first.width);
    int& best = bestOfPart[static_cast<size_t>(part)];
    if (scores[i] > kTextureOverNoise * floor && (best < 0 || scores[i] > scores[static_cast<size_t>(best)]))
      best = static_cast<int>(i);
  }
  std::vector<size_t> order;
  for (int i : bestOfPart)
    if (i >= 0) order.push_back(static_cast<size_t>(i));
  std::sort(order.begin(), order.end(), [&](size_t a, size_t b) { return scores[a] > scores[b]; });
  for (size_t i : order) {
    if (patches_.size() == kMaxPatches) break;
    makePatch(first, candidates[i].x, candidates[i].y, &patches_.emplace_back());
  }
  if (patches_.size() < kMinPatches) patches_.clear();
}

bool ShakeTracker::matchPatch(const Patch& p, const GrayView& f, double* dx, double* dy, double* gain) {
  const int s = size_;
  const size_t n = static_cast<size_t>(s) * static_cast<size_t>(s);
  const double det = p.h[0] * p.h[2] - p.h[1] * p.h[1];
  if (!(det > 0.0)) return false;
  std::vector<float>& w = scratch_;
  w.resize(n);
  double lastMean = 0.0;
  // To a fraction of a pixel from (x, y): Gauss-Newton steps on the frame
  // sampled between pixels, with the patch's own gradients.
  auto refine = [&](double* x, double* y) {
    const double bx = *x, by = *y;
    for (int step = 0; step < kRefineSteps; ++step) {
      const SplitShift sx = splitShift(static_cast<float>(*x)), sy = splitShift(static_cast<float>(*y));
      if (!windowInside(f, p.x + sx.whole, p.y + sy.whole, s + 1, s + 1)) return false;
      const float fx = sx.part, fy = sy.part;
      double sum = 0.0;
      for (int v = 0; v < s; ++v) {
        const uint8_t* r0 = f.pixels + (p.y + sy.whole + v) * f.stride + p.x + sx.whole;
        const uint8_t* r1 = r0 + f.stride;
        for (int u = 0; u < s; ++u) {
          const float top = r0[u] + fx * (static_cast<float>(r0[u + 1]) - r0[u]);
          const float bottom = r1[u] + fx * (static_cast<float>(r1[u + 1]) - r1[u]);
          const float value = top + fy * (bottom - top);
          w[static_cast<size_t>(v * s + u)] = value;
          sum += value;
        }
      }
      const float mean = static_cast<float>(sum / static_cast<double>(n));
      lastMean = mean;
      double bxSum = 0.0, bySum = 0.0, left = 0.0;
      for (size_t i = 0; i < n; ++i) {
        const double e = p.ref[i] - (w[i] - mean);
        bxSum += p.gx[i] * e;
        bySum += p.gy[i] * e;
        left += e * e;
      }
      // What the shift leaves unexplained: a patch whose picture changed (a
      // lens, a hand) matches nothing well.
      if (left > kMaxResidualShare * p.variance + kNoiseFloor * static_cast<double>(n)) return false;
      const double ux = (p.h[2] * bxSum - p.h[1] * bySum) / det, uy = (p.h[0] * bySum - p.h[1] * bxSum) / det;
      *x += ux;
      *y += uy;
      if (std::fabs(*x - bx) > 1.5 || std::fabs(*y - by) > 1.5) return false;
      if (std::fabs(ux) < kConverged && std::fabs(uy) < kConverged) break;
    }
    return true;
  };
  // From the frame before's shift; failing that, the best whole pixel near
  // it first (a bump), then to a fraction.
  double x = lastX_, y = lastY_;
  if (!refine(&x, &y)) {
    auto cost = [&](int ix, int iy) {
      if (!windowInside(f, p.x + ix, p.y + iy, s, s)) return HUGE_VAL;
      double sum = 0.0, squares = 0.0, cross = 0.0;
      for (int v = 0; v < s; ++v) {
        const uint8_t* row = f.pixels + (p.y + iy + v) * f.stride + p.x + ix;
        const float* ref = p.ref.data() + v * s;
        for (int u = 0; u < s; ++u) {
          const double c = row[u];
          sum += c;
          squares += c * c;
          cross += c * ref[u];
        }
      }
      // The window's codes with their mean removed, against the patch's.
      return squares - sum * sum / static_cast<double>(n) - 2.0 * cross;
    };
    int bx = static_cast<int>(std::lround(lastX_)), by = static_cast<int>(std::lround(lastY_));
    for (int pass = 0; pass <= kMaxRecentres; ++pass) {
      double best = HUGE_VAL;
      int nx = bx, ny = by;
      for (int v = -1; v <= 1; ++v)
        for (int u = -1; u <= 1; ++u) {
          const double c = cost(bx + u, by + v);
          if (c < best) best = c, nx = bx + u, ny = by + v;
        }
      if (!(best < HUGE_VAL)) return false;
      const bool moved = nx != bx || ny != by;
      bx = nx;
      by = ny;
      if (!moved) break;
    }
    x = bx;
    y = by;
    if (!refine(&x, &y)) return false;
  }
  // The exposure: the light of the patch's mean code where it now lies
  // against the first frame's (the texture within it is faint beside the
  // shift of its mean).
  // A patch black in the first frame (a limited-range video's codes at or
  // below 16 have no light) tells nothing of the exposure.
  const double firstLight = lightOf(p.codeMean);
  *gain = firstLight > 0.0 ? lightOf(lastMean) / firstLight : 1.0;
  *dx = x;
  *dy = y;
  return true;
}

double ShakeTracker::lightOf(double code) const {
  const double c = std::clamp(code, 0.0, 255.0);
  const int i = std::min(254, static_cast<int>(c));
  return toLinear_[i] + (c - i) * (toLinear_[i + 1] - toLinear_[i]);
}

FrameShake ShakeTracker::next(const GrayView& frame) {
  FrameShake out;
  out.dx = static_cast<float>(lastX_);
  out.dy = static_cast<float>(lastY_);
  if (patches_.empty()) return out;
  // Kept from frame to frame: no allocation once they have grown.
  std::vector<double>& xs = xs_;
  std::vector<double>& ys = ys_;
  std::vector<double>& gains = gains_;
  std::vector<double>& allX = allX_;
  std::vector<double>& allY = allY_;
  std::vector<double>& allGains = allGains_;
  for (std::vector<double>* v : {&xs, &ys, &gains, &allX, &allY, &allGains, &kept_}) v->clear();
  for (const Patch& p : patches_) {
    double x = 0.0, y = 0.0, g = 1.0;
    if (!matchPatch(p, frame, &x, &y, &g)) continue;
    allX.push_back(x);
    allY.push_back(y);
    allGains.push_back(g);
    if (std::fabs(x - lastX_) > kJumpPixels || std::fabs(y - lastY_) > kJumpPixels) continue;
    xs.push_back(x);
    ys.push_back(y);
    gains.push_back(g);
  }
  // Too few near the frame before's shift: the camera jumped, and all of them count.
  if (xs.size() < kMinPatches) {
    xs = allX;
    ys = allY;
    gains = allGains;
  }
  if (xs.size() < kMinAgreeing) return out;
  auto median = [&](const std::vector<double>& of) {
    std::vector<double>& v = medianScratch_;
    v.assign(of.begin(), of.end());
    std::nth_element(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(v.size() / 2), v.end());
    return v[v.size() / 2];
  };
  const double mx = median(xs), my = median(ys);
  double sx = 0.0, sy = 0.0;
  std::vector<double>& kept = kept_;
  for (size_t i = 0; i < xs.size(); ++i)
    if (std::fabs(xs[i] - mx) <= kInlierPixels && std::fabs(ys[i] - my) <= kInlierPixels) {
      sx += xs[i];
      sy += ys[i];
      kept.push_back(gains[i]);
    }
  if (kept.size() < kMinAgreeing) return out;
  lastX_ = sx / static_cast<double>(kept.size());
  lastY_ = sy / static_cast<double>(kept.size());
  out.dx = static_cast<float>(lastX_);
  out.dy = static_cast<float>(lastY_);
  out.gain = static_cast<float>(median(kept));
  out.patches = static_cast<int>(kept.size());
  return out;
}
