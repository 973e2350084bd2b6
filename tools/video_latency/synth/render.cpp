#include "render.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr int kCodeTableSize = 4096;
constexpr size_t kGaussTableSize = 1 << 16;
constexpr int kLensSubPixels = 4;
// The controller: a light body with a dark band across its middle third.
constexpr float kBodyOfController = 0.45f;
constexpr float kBandOfController = 0.08f;
constexpr float kBodyLight = 0.012f;
constexpr int kBodyMargin = 6;
// The user puts the controller back this long after the green ends, taking this long.
constexpr double kReturnDelay = 0.05;
constexpr double kReturnTime = 0.2;
// The hand: a band of this light and width, the middle half of the
// controller's height, entering from this far left within this long.
constexpr float kHandLight = 0.4f;
constexpr double kHandWidth = 20.0;
constexpr double kHandApproach = 30.0;
constexpr double kHandEntry = 0.06;
// The marker: a black disc of this part of the lens radius, at rest this
// far right of and above the lens centre.
constexpr double kMarkerRadius = 0.15;
constexpr double kMarkerRestX = 0.22;
constexpr double kMarkerRestY = -0.1;
constexpr int kMarkerSubPixels = 4;
// A camera's colour crosstalk: how much of each primary lands in each channel.
constexpr float kCrosstalk[3][3] = {{0.88f, 0.08f, 0.04f}, {0.06f, 0.86f, 0.08f}, {0.03f, 0.10f, 0.87f}};

bool inside(Rect r, int x, int y) { return x >= r.x && y >= r.y && x < r.x + r.w && y < r.y + r.h; }

Rect clip(Rect r, int w, int h) {
  const int x0 = std::max(0, r.x), y0 = std::max(0, r.y);
  const int x1 = std::min(w, r.x + r.w), y1 = std::min(h, r.y + r.h);
  return {x0, y0, std::max(0, x1 - x0), std::max(0, y1 - y0)};
}


}  // namespace

SceneRenderer::SceneRenderer(const SynthScene& scene, const Headset& headset, const std::vector<SynthTruth>& truth)
    : scene_(scene), headset_(headset), truth_(truth), random_(scene.seed * 7919u + 17u) {
  for (const SynthTruth& t : truth) {
    motionStart_.push_back(t.motionTime);
    // Back to rest when the green ends (the test is complete).
    double back = INFINITY;
    for (const HeadsetFrame& f : headset.frames) {
      const double start = scene.lead + f.start;
      if (start > t.greenTime && classifyLens(f.colour, 1.0f) != LensColour::Green) {
        back = start + kReturnDelay;
        break;
      }
    }
    returnStart_.push_back(back);
  }

  const int w = scene.width, h = scene.height;
  background_.resize(static_cast<size_t>(w) * static_cast<size_t>(h));
  lensBox_ = clip(lensBox(scene), w, h);
  const Rect body = clip({lensBox_.x - kBodyMargin, lensBox_.y - kBodyMargin, lensBox_.w + 2 * kBodyMargin,
                          lensBox_.h + 2 * kBodyMargin},
                         w, h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      // A dim room: a gradient with a faint check pattern the camera can focus on.
      const float g = 0.02f + 0.05f * static_cast<float>(x + y) / static_cast<float>(w + h);
      const float check = ((x / 8 + y / 8) % 2) ? 0.008f : 0.0f;
      const float v = inside(body, x, y) ? kBodyLight : g + check;
      background_[static_cast<size_t>(y * w + x)] = {v, v * 0.97f, v * 0.92f};
    }
  lensCover_.assign(static_cast<size_t>(lensBox_.w) * static_cast<size_t>(lensBox_.h), 0.0f);
  for (int y = 0; y < lensBox_.h; ++y)
    for (int x = 0; x < lensBox_.w; ++x) {
      int hits = 0;
      for (int sy = 0; sy < kLensSubPixels; ++sy)
        for (int sx = 0; sx < kLensSubPixels; ++sx) {
          const double px = lensBox_.x + x + (sx + 0.5) / kLensSubPixels - scene.lensX;
          const double py = lensBox_.y + y + (sy + 0.5) / kLensSubPixels - scene.lensY;
          hits += px * px + py * py < scene.lensRadius * scene.lensRadius;
        }
      lensCover_[static_cast<size_t>(y * lensBox_.w + x)] =
          static_cast<float>(hits) / static_cast<float>(kLensSubPixels * kLensSubPixels);
    }
  path_ = controllerPath(scene);
  path_ = clip({path_.x - 1, path_.y, path_.w + 2, path_.h}, w, h);

  codeOfLinear_.resize(kCodeTableSize + 1);
  for (int i = 0; i <= kCodeTableSize; ++i) {
    const double v = static_cast<double>(i) / kCodeTableSize;
    const double c = v <= 0.0031308 ? v * 12.92 : 1.055 * std::pow(v, 1.0 / 2.4) - 0.055;
    codeOfLinear_[static_cast<size_t>(i)] = static_cast<float>(c * 255.0);
  }
  std::normal_distribution<float> normal(0.0f, 1.0f);
  gauss_.resize(kGaussTableSize);
  for (float& g : gauss_) g = normal(random_);
}

double SceneRenderer::controllerOffset(double t) const {
  double offset = 0.0;
  for (size_t i = 0; i < motionStart_.size(); ++i) {
    if (scene_.pushTime > 0.0) {
      // A hand's push: minimum jerk from rest to rest over pushTime.
      const double u = std::clamp((t - motionStart_[i]) / scene_.pushTime, 0.0, 1.0);
      offset += scene_.travel * u * u * u * (10.0 - 15.0 * u + 6.0 * u * u);
    } else {
      offset += std::clamp(scene_.speed * (t - motionStart_[i]), 0.0, scene_.travel);
    }
    if (std::isfinite(returnStart_[i]))
      offset -= scene_.travel * std::clamp((t - returnStart_[i]) / kReturnTime, 0.0, 1.0);
  }
  return offset;
}

void SceneRenderer::markerCentre(double displayTime, double* x, double* y) const {
  // The lag of the trial whose push this frame may show: the last one that began before it.
  size_t k = 0;
  while (k + 1 < truth_.size() && truth_[k + 1].motionTime <= displayTime) ++k;
  const double lag = truth_.empty() ? 0.0 : markerLag(scene_, truth_[k], displayTime);
  const double moved = scene_.markerScale * controllerOffset(displayTime - lag);
  const double norm = std::hypot(scene_.markerDirX, scene_.markerDirY);
  *x = scene_.lensX + kMarkerRestX * scene_.lensRadius + moved * scene_.markerDirX / norm;
  *y = scene_.lensY + kMarkerRestY * scene_.lensRadius + moved * scene_.markerDirY / norm;
}

double SceneRenderer::handEdge(double t) const {
  if (scene_.handLead <= 0.0) return NAN;
  for (size_t i = 0; i < motionStart_.size(); ++i) {
    const double enter = motionStart_[i] - scene_.handLead;
    if (t < enter || t >= returnStart_[i]) continue;
    // It slides in from the left over kHandEntry, then stays behind the controller and pushes it.
    const double place = scene_.controller.x + controllerOffset(t);
    const double u = std::min(1.0, (t - enter) / kHandEntry);
    return place - kHandApproach * (1.0 - u);
  }
  return NAN;
}

void SceneRenderer::frame(double t, std::vector<uint8_t>* rgb) {
  const int w = scene_.width, h = scene_.height;
  const int samples = std::max(1, scene_.timeSamples);
  const double open = scene_.exposure / scene_.fps;

  // The lens: the exposure's average of what the display showed.
  lensAccum_.assign(lensCover_.size(), Linear{0.0f, 0.0f, 0.0f});
  // Each headset frame lights the lens for the part of the exposure it
  // overlaps, exactly (a flashing display only for its persistence).
  const double from = t - scene_.lead, to = from + open;
  for (size_t index = 0; index < headset_.frames.size(); ++index) {
    const HeadsetFrame& f = headset_.frames[index];
    const double end = index + 1 < headset_.frames.size() ? headset_.frames[index + 1].start : f.start + headset_.period;
    const double litEnd = scene_.lowPersistence ? std::min(end, f.start + scene_.persistence) : end;
    const double overlap = std::min(litEnd, to) - std::max(f.start, from);
    if (overlap <= 0.0) continue;
    const float lit = static_cast<float>(overlap / open);
    double markerX = 0.0, markerY = 0.0;
    const double markerR = kMarkerRadius * scene_.lensRadius;
    const bool marker = scene_.marker && f.picture < 0;
    if (marker) markerCentre(scene_.lead + f.start, &markerX, &markerY);
    for (int y = 0; y < lensBox_.h; ++y)
      for (int x = 0; x < lensBox_.w; ++x) {
        Linear c = f.colour;
        // The marker's share of the pixel, drawn over the cube and the wall.
        float markerCover = 0.0f;
        const double cellX = lensBox_.x + x, cellY = lensBox_.y + y;
        if (marker && cellX + 1.0 > markerX - markerR && cellX < markerX + markerR && cellY + 1.0 > markerY - markerR &&
            cellY < markerY + markerR) {
          int hits = 0;
          for (int sy = 0; sy < kMarkerSubPixels; ++sy)
            for (int sx = 0; sx < kMarkerSubPixels; ++sx) {
              const double dx = cellX + (sx + 0.5) / kMarkerSubPixels - markerX;
              const double dy = cellY + (sy + 0.5) / kMarkerSubPixels - markerY;
              hits += dx * dx + dy * dy < markerR * markerR;
            }
          markerCover = static_cast<float>(hits) / (kMarkerSubPixels * kMarkerSubPixels);
        }
        if (scene_.cubeWall && f.picture < 0 && classifyLens(c, 1.0f) == LensColour::Green) {
          // B on: a checkerboard of red cubes in front of the green.
          const int cube = std::max(2, static_cast<int>(scene_.lensRadius / 5));
          if (((lensBox_.x + x) / cube + (lensBox_.y + y) / cube) % 2 == 0) c = {1.0f, 0.0f, 0.0f};
        }
        for (float& v : c) v += static_cast<float>(scene_.lensGlow);
        if (f.picture >= 0) {
          const EyePicture& p = headset_.pictures[static_cast<size_t>(f.picture)];
          const double u = (lensBox_.x + x + 0.5 - (scene_.lensX - scene_.lensRadius)) / (2 * scene_.lensRadius);
          const double v = (lensBox_.y + y + 0.5 - (scene_.lensY - scene_.lensRadius)) / (2 * scene_.lensRadius);
          const int px = std::clamp(static_cast<int>(u * p.width), 0, p.width - 1);
          const int py = std::clamp(static_cast<int>(v * p.height), 0, p.height - 1);
          c = p.pixels[static_cast<size_t>(py * p.width + px)];
        }
        for (float& v : c) v *= 1.0f - markerCover;
        Linear& a = lensAccum_[static_cast<size_t>(y * lensBox_.w + x)];
        for (int o = 0; o < 3; ++o)
          a[static_cast<size_t>(o)] +=
              lit * (kCrosstalk[0][o] * c[0] + kCrosstalk[1][o] * c[1] + kCrosstalk[2][o] * c[2]);
      }
  }

  // The controller: coverage and stripe light over the exposure, per pixel of its path.
  pathCover_.assign(static_cast<size_t>(path_.w) * static_cast<size_t>(path_.h), 0.0f);
  pathValue_.assign(pathCover_.size(), 0.0f);
  // Each pixel column gets the exact part of it each stripe covers, so
  // that motion far below a pixel still changes the picture, as a camera's
  // sensor area does.
  const float part = 1.0f / static_cast<float>(samples);
  const double width = scene_.controller.w;
  const double stripes[4] = {0.0, width / 3, 2 * width / 3, width};
  for (int s = 0; s < samples; ++s) {
    const double at = t + open * (s + 0.5) / samples;
    const double left = scene_.controller.x + controllerOffset(at);
    for (int x = 0; x < path_.w; ++x) {
      const double x0 = path_.x + x - left, x1 = x0 + 1.0;
      float cover = 0.0f, value = 0.0f;
      for (int k = 0; k < 3; ++k) {
        const double overlap = std::min(x1, stripes[k + 1]) - std::max(x0, stripes[k]);
        if (overlap <= 0.0) continue;
        cover += static_cast<float>(overlap);
        value += static_cast<float>(overlap) * (k == 1 ? kBandOfController : kBodyOfController);
      }
      if (cover == 0.0f) continue;
      for (int y = 0; y < path_.h; ++y) {
        const size_t i = static_cast<size_t>(y * path_.w + x);
        pathCover_[i] += part * cover;
        pathValue_[i] += part * value;
      }
    }
  }

  // The hand: each column's part covered over the exposure.
  handCover_.assign(static_cast<size_t>(w), 0.0f);
  for (int s = 0; s < samples && scene_.handLead > 0.0; ++s) {
    const double right = handEdge(t + open * (s + 0.5) / samples);
    if (std::isnan(right)) continue;
    for (int x = 0; x < w; ++x) {
      const double overlap = std::min(x + 1.0, right) - std::max(static_cast<double>(x), right - kHandWidth);
      if (overlap > 0.0) handCover_[static_cast<size_t>(x)] += part * static_cast<float>(overlap);
    }
  }
  const int handTop = scene_.controller.y + scene_.controller.h / 4;
  const int handBottom = scene_.controller.y + 3 * scene_.controller.h / 4;

  rgb->resize(static_cast<size_t>(w) * static_cast<size_t>(h) * 3);
  uint8_t* out = rgb->data();
  uint32_t noise = static_cast<uint32_t>(random_()) | 1u;  // xorshift state, never 0
  const float sigma = static_cast<float>(scene_.noise);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      Linear c = background_[static_cast<size_t>(y * w + x)];
      if (inside(lensBox_, x, y)) {
        const size_t i = static_cast<size_t>((y - lensBox_.y) * lensBox_.w + (x - lensBox_.x));
        const float cover = lensCover_[i];
        for (size_t o = 0; o < 3; ++o) c[o] = cover * lensAccum_[i][o] + (1.0f - cover) * c[o];
      }
      if (inside(path_, x, y)) {
        const size_t i = static_cast<size_t>((y - path_.y) * path_.w + (x - path_.x));
        for (size_t o = 0; o < 3; ++o) c[o] = pathValue_[i] + (1.0f - pathCover_[i]) * c[o];
      }
      if (y >= handTop && y < handBottom) {
        const float cover = handCover_[static_cast<size_t>(x)];
        for (size_t o = 0; o < 3; ++o) c[o] = cover * kHandLight * (o == 0 ? 1.0f : 0.75f) + (1.0f - cover) * c[o];
      }
      for (size_t o = 0; o < 3; ++o) {
        const float v = std::clamp(c[o], 0.0f, 1.0f) * kCodeTableSize;
        const size_t k = static_cast<size_t>(v);
        const float f = v - static_cast<float>(k);
        float code = k >= kCodeTableSize ? codeOfLinear_[kCodeTableSize]
                                         : codeOfLinear_[k] + f * (codeOfLinear_[k + 1] - codeOfLinear_[k]);
        noise ^= noise << 13;
        noise ^= noise >> 17;
        noise ^= noise << 5;
        code += sigma * gauss_[noise & (kGaussTableSize - 1)];
        *out++ = static_cast<uint8_t>(std::clamp(std::lround(code), 0L, 255L));
      }
    }
}
