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
// The room behind: tiles this many pixels a side, of up to this light.
constexpr double kTile = 6.0;
constexpr double kTileLight = 0.02;
constexpr double kCheckLight = 0.008;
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


// The part of each pixel of box the lens disc covers, moved by shift.
std::vector<float> lensCoverOf(const SynthScene& scene, Rect box, PictureShift shift) {
  std::vector<float> cover(static_cast<size_t>(box.w) * static_cast<size_t>(box.h), 0.0f);
  for (int y = 0; y < box.h; ++y)
    for (int x = 0; x < box.w; ++x) {
      int hits = 0;
      for (int sy = 0; sy < kLensSubPixels; ++sy)
        for (int sx = 0; sx < kLensSubPixels; ++sx) {
          const double px = box.x + x + (sx + 0.5) / kLensSubPixels - scene.lensX - shift.x;
          const double py = box.y + y + (sy + 0.5) / kLensSubPixels - scene.lensY - shift.y;
          hits += px * px + py * py < scene.lensRadius * scene.lensRadius;
        }
      cover[static_cast<size_t>(y * box.w + x)] =
          static_cast<float>(hits) / static_cast<float>(kLensSubPixels * kLensSubPixels);
    }
  return cover;
}

// How much of the pixel [p, p + 1] the span [from, to] covers.
double overlap1(double p, double from, double to) { return std::max(0.0, std::min(p + 1.0, to) - std::max(p, from)); }

// Tiles of random light (a wall, furniture).
double tileLight(int i, int j, unsigned seed) {
  uint32_t h = static_cast<uint32_t>(i) * 73856093u ^ static_cast<uint32_t>(j) * 19349663u ^ seed * 83492791u;
  h ^= h >> 13;
  h *= 0x5bd1e995u;
  h ^= h >> 15;
  return static_cast<double>(h & 0xffffu) / 65536.0 * kTileLight;
}

double tiles(double x, double y, unsigned seed);

// The part of [lo, lo + 1] where floor(u / 8) is odd.
double oddCheckShare(double lo) {
  const double cell = std::floor(lo / 8.0), edge = 8.0 * (cell + 1.0);
  const bool oddHere = static_cast<long>(cell) % 2 != 0;
  if (edge >= lo + 1.0) return oddHere ? 1.0 : 0.0;
  const double before = edge - lo;
  return oddHere ? before : 1.0 - before;
}

// What stands in the room over the scene's patch [x, x + 1] x [y, y + 1]:
// a faint check pattern the camera can focus on, or tiles of random light.
double roomTexture(const SynthScene& scene, double x, double y) {
  if (!scene.texturedRoom) {
    const double cx = oddCheckShare(x), cy = oddCheckShare(y);
    return kCheckLight * (cx + cy - 2.0 * cx * cy);
  }
  return tiles(x, y, scene.seed);
}

double tiles(double x, double y, unsigned seed) {
  const int i0 = static_cast<int>(std::floor(x / kTile)), j0 = static_cast<int>(std::floor(y / kTile));
  const double wx = std::min(1.0, (i0 + 1) * kTile - x), wy = std::min(1.0, (j0 + 1) * kTile - y);
  return wx * wy * tileLight(i0, j0, seed) + (1.0 - wx) * wy * tileLight(i0 + 1, j0, seed) +
         wx * (1.0 - wy) * tileLight(i0, j0 + 1, seed) + (1.0 - wx) * (1.0 - wy) * tileLight(i0 + 1, j0 + 1, seed);
}

}  // namespace

SceneRenderer::SceneRenderer(const SynthScene& scene, const Headset& headset, const std::vector<SynthTruth>& truth)
    : scene_(scene),
      headset_(headset),
      truth_(truth),
      motion_(scene, scene.lead + (headset.frames.empty() ? 0.0 : headset.frames.back().start + headset.period) +
                         scene.tail + 0.1),
      random_(scene.seed * 7919u + 17u) {
  margin_ = scene.shake > 0.0 ? static_cast<int>(std::ceil(motion_.reach())) : 0;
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
  body_ = body;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      // A dim room: a gradient and the texture of what stands in it.
      const float g = 0.02f + 0.05f * static_cast<float>(x + y) / static_cast<float>(w + h) +
                      static_cast<float>(roomTexture(scene, x, y));
      const float v = inside(body, x, y) ? kBodyLight : g;
      background_[static_cast<size_t>(y * w + x)] = {v, v * 0.97f, v * 0.92f};
    }
  path_ = controllerPath(scene);
  path_ = clip({path_.x - 1 - margin_, path_.y - margin_, path_.w + 2 + 2 * margin_, path_.h + 2 * margin_}, w, h);
  lensBox_ = clip({lensBox_.x - margin_, lensBox_.y - margin_, lensBox_.w + 2 * margin_, lensBox_.h + 2 * margin_}, w, h);

  lensCover_ = lensCoverOf(scene, lensBox_, {});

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

void SceneRenderer::shakenBackground(PictureShift shift) {
  const int w = scene_.width, h = scene_.height;
  shaken_.resize(background_.size());
  for (int y = 0; y < h; ++y) {
    const double sy = y - shift.y;
    const double bodyY = overlap1(sy, body_.y, body_.y + body_.h);
    for (int x = 0; x < w; ++x) {
      // The room over the pixel's patch of the scene, exactly, and the
      // headset body's part of it.
      const double sx = x - shift.x;
      const double g = 0.02 + 0.05 * (sx + sy) / static_cast<double>(w + h) + roomTexture(scene_, sx, sy);
      const double body = bodyY * overlap1(sx, body_.x, body_.x + body_.w);
      const float v = static_cast<float>(body * kBodyLight + (1.0 - body) * g);
      shaken_[static_cast<size_t>(y * w + x)] = {v, v * 0.97f, v * 0.92f};
    }
  }
}

void SceneRenderer::controllerColumns(double t, double delay, PictureShift shift, float* cover, float* value) const {
  const int samples = std::max(1, scene_.timeSamples);
  const double open = scene_.exposure / scene_.fps;
  // Each pixel column gets the exact part of it each stripe covers, so
  // that motion far below a pixel still changes the picture, as a camera's
  // sensor area does.
  const float part = 1.0f / static_cast<float>(samples);
  const double width = scene_.controller.w;
  const double stripes[4] = {0.0, width / 3, 2 * width / 3, width};
  std::fill(cover, cover + path_.w, 0.0f);
  std::fill(value, value + path_.w, 0.0f);
  for (int s = 0; s < samples; ++s) {
    const double at = t + delay + open * (s + 0.5) / samples;
    const double left = scene_.controller.x + controllerOffset(at) + shift.x;
    for (int x = 0; x < path_.w; ++x) {
      const double x0 = path_.x + x - left, x1 = x0 + 1.0;
      float c = 0.0f, v = 0.0f;
      for (int k = 0; k < 3; ++k) {
        const double o = std::min(x1, stripes[k + 1]) - std::max(x0, stripes[k]);
        if (o <= 0.0) continue;
        c += static_cast<float>(o);
        v += static_cast<float>(o) * (k == 1 ? kBandOfController : kBodyOfController);
      }
      cover[x] += part * c;
      value[x] += part * v;
    }
  }
}

void SceneRenderer::handColumns(double t, double delay, PictureShift shift, float* cover) const {
  const int samples = std::max(1, scene_.timeSamples);
  const double open = scene_.exposure / scene_.fps;
  const float part = 1.0f / static_cast<float>(samples);
  std::fill(cover, cover + scene_.width, 0.0f);
  for (int s = 0; s < samples && scene_.handLead > 0.0; ++s) {
    const double right = handEdge(t + delay + open * (s + 0.5) / samples) + shift.x;
    if (std::isnan(right)) continue;
    for (int x = 0; x < scene_.width; ++x) {
      const double o = std::min(x + 1.0, right) - std::max(static_cast<double>(x), right - kHandWidth);
      if (o > 0.0) cover[x] += part * static_cast<float>(o);
    }
  }
}

void SceneRenderer::frame(double t, std::vector<uint8_t>* rgb) {
  const int w = scene_.width, h = scene_.height;
  const double open = scene_.exposure / scene_.fps;
  const bool rolling = scene_.readout > 0.0;
  auto rowDelay = [&](int y) { return scene_.readout * y / h; };
  // The camera's place and exposure at the middle of the exposure.
  const PictureShift shift = motion_.shift(t + open / 2.0);
  const float gain = static_cast<float>(motion_.gain(t + open / 2.0));
  const bool shaken = scene_.shake > 0.0;
  if (shaken) {
    shakenBackground(shift);
    lensCover_ = lensCoverOf(scene_, lensBox_, shift);
  }
  const std::vector<Linear>& background = shaken ? shaken_ : background_;

  // The lens: the exposure's average of what the display showed.
  lensAccum_.assign(lensCover_.size(), Linear{0.0f, 0.0f, 0.0f});
  // Each headset frame lights the lens for the part of the exposure it
  // overlaps, exactly (a flashing display only for its persistence); each
  // row over its own exposure.
  const int sx = static_cast<int>(std::lround(shift.x)), sy = static_cast<int>(std::lround(shift.y));
  const double markerR = kMarkerRadius * scene_.lensRadius;
  for (int y = 0; y < lensBox_.h; ++y) {
    const double from = t - scene_.lead + rowDelay(lensBox_.y + y), to = from + open;
    for (size_t index = 0; index < headset_.frames.size(); ++index) {
      const HeadsetFrame& f = headset_.frames[index];
      const double end =
          index + 1 < headset_.frames.size() ? headset_.frames[index + 1].start : f.start + headset_.period;
      const double litEnd = scene_.lowPersistence ? std::min(end, f.start + scene_.persistence) : end;
      const double overlap = std::min(litEnd, to) - std::max(f.start, from);
      if (overlap <= 0.0) continue;
      const float lit = static_cast<float>(overlap / open);
      // The marker where this headset frame drew it, moved with the picture.
      double markerX = 0.0, markerY = 0.0;
      const bool marker = scene_.marker && f.picture < 0;
      if (marker) {
        markerCentre(scene_.lead + f.start, &markerX, &markerY);
        markerX += shift.x;
        markerY += shift.y;
      }
      for (int x = 0; x < lensBox_.w; ++x) {
        Linear c = f.colour;
        // The marker's share of the pixel, drawn over the cube and the wall.
        float markerCover = 0.0f;
        const double cellX = lensBox_.x + x, cellY = lensBox_.y + y;
        if (marker && cellX + 1.0 > markerX - markerR && cellX < markerX + markerR && cellY + 1.0 > markerY - markerR &&
            cellY < markerY + markerR) {
          int hits = 0;
          for (int subY = 0; subY < kMarkerSubPixels; ++subY)
            for (int subX = 0; subX < kMarkerSubPixels; ++subX) {
              const double dx = cellX + (subX + 0.5) / kMarkerSubPixels - markerX;
              const double dy = cellY + (subY + 0.5) / kMarkerSubPixels - markerY;
              hits += dx * dx + dy * dy < markerR * markerR;
            }
          markerCover = static_cast<float>(hits) / (kMarkerSubPixels * kMarkerSubPixels);
        }
        if (scene_.cubeWall && f.picture < 0 && classifyLens(c, 1.0f) == LensColour::Green) {
          // B on: a checkerboard of red cubes in front of the green.
          const int cube = std::max(2, static_cast<int>(scene_.lensRadius / 5));
          if (((lensBox_.x + x - sx) / cube + (lensBox_.y + y - sy) / cube) % 2 == 0) c = {1.0f, 0.0f, 0.0f};
        }
        for (float& v : c) v += static_cast<float>(scene_.lensGlow);
        if (f.picture >= 0) {
          const EyePicture& p = headset_.pictures[static_cast<size_t>(f.picture)];
          const double u =
              (lensBox_.x + x + 0.5 - shift.x - (scene_.lensX - scene_.lensRadius)) / (2 * scene_.lensRadius);
          const double v =
              (lensBox_.y + y + 0.5 - shift.y - (scene_.lensY - scene_.lensRadius)) / (2 * scene_.lensRadius);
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
  }

  // The controller: coverage and stripe light over the exposure, per pixel
  // of its path; the rows it covers, moved by the shake, each in part.
  pathCover_.assign(static_cast<size_t>(path_.w) * static_cast<size_t>(path_.h), 0.0f);
  pathValue_.assign(pathCover_.size(), 0.0f);
  columnCover_.resize(static_cast<size_t>(std::max(path_.w, w)));
  columnValue_.resize(columnCover_.size());
  const double top = scene_.controller.y + shift.y, bottom = top + scene_.controller.h;
  bool columnsDone = false;
  for (int y = 0; y < path_.h; ++y) {
    const float rows = static_cast<float>(overlap1(path_.y + y, top, bottom));
    if (rows <= 0.0f) continue;
    if (rolling || !columnsDone)
      controllerColumns(t, rowDelay(path_.y + y), shift, columnCover_.data(), columnValue_.data());
    columnsDone = true;
    for (int x = 0; x < path_.w; ++x) {
      const size_t i = static_cast<size_t>(y * path_.w + x);
      pathCover_[i] = rows * columnCover_[static_cast<size_t>(x)];
      pathValue_[i] = rows * columnValue_[static_cast<size_t>(x)];
    }
  }

  // The hand: each column's part covered over the exposure, over the middle
  // half of the controller's height.
  const double handTop = scene_.controller.y + scene_.controller.h / 4 + shift.y;
  const double handBottom = scene_.controller.y + 3 * scene_.controller.h / 4 + shift.y;
  if (scene_.handLead > 0.0) handCover_.assign(static_cast<size_t>(w) * static_cast<size_t>(h), 0.0f);
  bool handDone = false;
  std::vector<float> handRow(static_cast<size_t>(w));
  for (int y = 0; y < h && scene_.handLead > 0.0; ++y) {
    const float rows = static_cast<float>(overlap1(y, handTop, handBottom));
    if (rows <= 0.0f) continue;
    if (rolling || !handDone) handColumns(t, rowDelay(y), shift, handRow.data());
    handDone = true;
    for (int x = 0; x < w; ++x) handCover_[static_cast<size_t>(y * w + x)] = rows * handRow[static_cast<size_t>(x)];
  }

  rgb->resize(static_cast<size_t>(w) * static_cast<size_t>(h) * 3);
  uint8_t* out = rgb->data();
  uint32_t noise = static_cast<uint32_t>(random_()) | 1u;  // xorshift state, never 0
  const float sigma = static_cast<float>(scene_.noise);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      Linear c = background[static_cast<size_t>(y * w + x)];
      if (inside(lensBox_, x, y)) {
        const size_t i = static_cast<size_t>((y - lensBox_.y) * lensBox_.w + (x - lensBox_.x));
        const float cover = lensCover_[i];
        for (size_t o = 0; o < 3; ++o) c[o] = cover * lensAccum_[i][o] + (1.0f - cover) * c[o];
      }
      if (inside(path_, x, y)) {
        const size_t i = static_cast<size_t>((y - path_.y) * path_.w + (x - path_.x));
        for (size_t o = 0; o < 3; ++o) c[o] = pathValue_[i] + (1.0f - pathCover_[i]) * c[o];
      }
      if (scene_.handLead > 0.0) {
        const float cover = handCover_[static_cast<size_t>(y * w + x)];
        for (size_t o = 0; o < 3; ++o) c[o] = cover * kHandLight * (o == 0 ? 1.0f : 0.75f) + (1.0f - cover) * c[o];
      }
      for (size_t o = 0; o < 3; ++o) {
        const float v = std::clamp(c[o] * gain, 0.0f, 1.0f) * kCodeTableSize;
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
