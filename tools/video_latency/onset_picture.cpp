/*
 * Draws one trial's check picture: two rows of controller pixels beside their difference from
 * rest, then a displacement chart and a lens chart over the same span of time. The work is split
 * in two: trackForOnsetPicture needs only the measurement, so it can run before any pixels are
 * decoded, and writeOnsetPicture takes its track with the crops and the rest picture. A missing
 * crop or rest picture travels through the helpers as an empty vector and ends as a "(not
 * decoded)" note, not as a failure.
 */
#include "onset_picture.h"

#include "chart.h"
#include "controller_track.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

constexpr double kMargin = 50.0;
// A small region is blown up to at least this width, in whole pixels.
constexpr int kMinShownWidth = 300;
constexpr double kChartHeight = 170.0;
constexpr double kCaptionWidth = 400.0;
// The charts span from this long before the motion onset to this long after the green.
constexpr double kBefore = 0.03;
constexpr double kAfter = 0.03;
// The difference from rest: this percentile of its size shows at full colour.
constexpr double kDifferencePercentile = 0.995;
constexpr Colour kBrightness = {0.3, 0.3, 0.3};

// Whole-number division keeps every source pixel the same size on the page: a region 100 wide is
// drawn 3x, one wider than 150 at 1x. The inner max keeps an empty region from dividing by zero.
int scaleFor(Rect r) { return std::max(1, kMinShownWidth / std::max(1, r.w)); }

// The caller destroys the surface. rgb must hold w * h * 3 bytes, which drawPixels checks first.
cairo_surface_t* surfaceOf(const std::vector<uint8_t>& rgb, int w, int h) {
  cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_RGB24, w, h);
  cairo_surface_flush(s);
  unsigned char* data = cairo_image_surface_get_data(s);
  const int stride = cairo_image_surface_get_stride(s);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const uint8_t* p = &rgb[static_cast<size_t>(y * w + x) * 3];
      // Cairo's RGB24 pixel is a 32-bit word in the machine's byte order with red in bits 16 to
      // 23, so it is built as a number, not byte by byte.
      const uint32_t v = uint32_t{p[0]} << 16 | uint32_t{p[1]} << 8 | p[2];
      std::memcpy(data + y * stride + x * 4, &v, 4);
    }
  // Cairo has to be told that the pixels were written behind its back, or it may draw from stale
  // contents.
  cairo_surface_mark_dirty(s);
  return s;
}

// Pixels drawn whole (each a square of `scale`), framed, with two lines of caption above.
void drawPixels(cairo_t* cr, const std::vector<uint8_t>& rgb, Rect r, int scale, double x, double y,
                const std::string& caption, const std::string& detail, Colour frame) {
  drawText(cr, x, y - 20, caption, 12.0, kInk, true);
  drawText(cr, x, y - 6, detail, 11.0, kInk);
  // surfaceOf indexes by the region's size, so a crop that is empty or of another size must stop
  // here.
  if (rgb.size() != static_cast<size_t>(r.w) * static_cast<size_t>(r.h) * 3) {
    drawText(cr, x, y + 20, "(not decoded)", 11.0, {0.5, 0.5, 0.5});
    return;
  }
  cairo_surface_t* s = surfaceOf(rgb, r.w, r.h);
  cairo_save(cr);
  cairo_translate(cr, x, y);
  cairo_scale(cr, scale, scale);
  cairo_set_source_surface(cr, s, 0, 0);
  // The filter belongs to the current source pattern, so it is set after the source. Nearest keeps
  // the enlarged pixels as hard-edged squares.
  cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_NEAREST);
  cairo_paint(cr);
  cairo_restore(cr);
  cairo_surface_destroy(s);
  setColour(cr, frame);
  cairo_set_line_width(cr, 2.0);
  cairo_rectangle(cr, x - 1, y - 1, r.w * scale + 2, r.h * scale + 2);
  cairo_stroke(cr);
}

// The frame's difference from rest in luma codes, pixel by pixel.
std::vector<double> differenceOf(const std::vector<uint8_t>& rgb, const RestPicture& rest) {
  if (rest.size() != rgb.size() || rgb.empty()) return {};
  std::vector<double> d(rgb.size() / 3);
  for (size_t i = 0; i < d.size(); ++i) {
    const uint8_t* p = &rgb[3 * i];
    const float* q = &rest[3 * i];
    // The weights sum to 1: a pixel 10 codes brighter in all three channels gives 10. The sign is
    // kept, as it later picks red or blue.
    d[i] = 0.299 * (p[0] - q[0]) + 0.587 * (p[1] - q[1]) + 0.114 * (p[2] - q[2]);
  }
  return d;
}

// The gain that shows a difference's large end at full colour, never the sensor's noise alone.
double gainFor(const std::vector<double>& d) {
  if (d.empty()) return 1.0;
  std::vector<double> size(d.size());
  for (size_t i = 0; i < d.size(); ++i) size[i] = std::fabs(d[i]);
  // Of 1000 pixels, k is 995: the few larger differences saturate rather than dim all the others.
  // The min keeps k inside the vector.
  const size_t k = std::min(size.size() - 1, static_cast<size_t>(kDifferencePercentile * static_cast<double>(size.size())));
  std::nth_element(size.begin(), size.begin() + static_cast<std::ptrdiff_t>(k), size.end());
  // The floor of 8 codes caps the gain at about 32x. A percentile of 51 codes gives 5x.
  return 255.0 / std::max(8.0, size[k]);
}

// Brighter red, darker blue, on black.
std::vector<uint8_t> differencePicture(const std::vector<double>& d, double gain) {
  std::vector<uint8_t> out(d.size() * 3, 0);
  for (size_t i = 0; i < d.size(); ++i) {
    const double v = std::min(255.0, std::fabs(d[i]) * gain);
    out[3 * i + (d[i] > 0 ? 0 : 2)] = static_cast<uint8_t>(v);
    out[3 * i + 1] = static_cast<uint8_t>(v * 0.25);
  }
  return out;
}

// Null where the frame has no crops. An entry made for the lens alone gives an empty vector
// instead, and both end up as not decoded.
const std::vector<uint8_t>* controllerOf(const std::map<size_t, FrameCrops>& crops, size_t frame) {
  const auto it = crops.find(frame);
  return it == crops.end() ? nullptr : &it->second.controller;
}

}  // namespace

OnsetTrack trackForOnsetPicture(const Analysis& a, const TrialResult& t) {
  OnsetTrack track;
  if (!t.timed) return track;
  // The controller's displacement frame by frame, from its own pattern.
  const Recording& r = a.recording;
  const size_t photon = t.lens.photonFrame;
  // From the first frame after rest, the start moves back into the rest or on past it, until it is
  // the first frame within kBefore of the onset. It never goes before restFirst or beyond the
  // photon frame.
  size_t first = t.motion.restLast + 1, last = photon;
  while (first > t.motion.restFirst && r.time[first - 1] >= t.motion.time - kBefore) --first;
  while (first < photon && r.time[first] < t.motion.time - kBefore) ++first;
  while (last + 1 < r.frames() && r.time[last + 1] <= t.photonTime + kAfter) ++last;
  track.first = first;
  track.shifts = trackController(r, t.motion.restFirst, t.motion.restLast, first, last);
  return track;
}

bool writeOnsetPicture(const Analysis& a, const TrialResult& t, const OnsetTrack& track,
                       const std::map<size_t, FrameCrops>& crops, const RestPicture& rest, double pxPerMm,
                       const std::string& path) {
  // Nothing to draw is not a failure: the caller reports false as a file that could not be
  // written.
  if (!t.timed) return true;
  const Recording& r = a.recording;
  const Rect region = r.controller;
  const int scale = scaleFor(region);
  const double shownW = region.w * scale, shownH = region.h * scale;
  // The difference beside the picture, far enough right for the captions.
  const double secondX = kMargin + std::max(shownW, kCaptionWidth) + kMargin;
  const int width = static_cast<int>(std::max(1000.0, secondX + shownW + kMargin));
  // The 310 covers the fixed steps of y below: 70 at the top, 60 after each row, 80 after the
  // first chart, and 40 left under the second. Change them together.
  const int height = static_cast<int>(2 * shownH + 2 * kChartHeight + 310);
  const Page page = startPage(width, height);
  cairo_t* cr = page.cr;

  const size_t photon = t.lens.photonFrame;
  const size_t first = track.first;
  const std::vector<Shift>& shifts = track.shifts;
  // The last tracked shift sets the direction of the motion for the whole chart.
  const Shift end = shifts.empty() ? Shift{} : shifts.back();
  const double norm = std::hypot(end.x, end.y);
  const double unit = pxPerMm > 0.0 ? 1.0 / pxPerMm : 1.0;
  const char* unitName = pxPerMm > 0.0 ? "mm" : "px";
  std::vector<double> times;
  std::vector<float> moved;
  double atGreen = 0.0, top = 0.0;
  for (size_t i = 0; i < shifts.size(); ++i) {
    // Projection onto that direction: with the end at (3, 4), a shift of (3, 0) counts as 9 / 5 =
    // 1.8 px. Sideways movement drops out and movement backwards is negative.
    const double d = norm > 0.0 ? (shifts[i].x * end.x + shifts[i].y * end.y) / norm : 0.0;
    times.push_back(r.time[first + i]);
    moved.push_back(static_cast<float>(d * unit));
    // Kept in pixels, since the title gives it in both units where there is a scale.
    if (first + i == photon) atGreen = d;
    top = std::max(top, d * unit);
  }

  std::string title = "trial " + std::to_string(t.number) + formatted(": motion onset %.5f s", t.motion.time) +
                      formatted(" +- %.2f ms", t.motionUncertaintyMs) + formatted(", green %.5f s", t.photonTime) +
                      formatted("; moved %.3f ", atGreen * unit) + unitName + " by the green frame";
  if (pxPerMm > 0.0) title += formatted(" (%.2f px)", atGreen);
  drawText(cr, kMargin, 28, title, 14.0, kInk, true);

  const size_t onsetFrame = t.motion.frame;
  double y = 70.0;
  const struct {
    size_t frame;
    std::string what;
    Colour colour;
  } rows[2] = {{onsetFrame, "the motion onset", kMotionColour}, {photon, "the change to green", kPhotonColour}};
  // One gain for both differences, from the later one: the onset's small change shows in proportion.
  const std::vector<uint8_t> none;
  const std::vector<uint8_t>* later = controllerOf(crops, photon);
  const double gain = gainFor(differenceOf(later ? *later : none, rest));
  for (const auto& row : rows) {
    const std::vector<uint8_t>* pixels = controllerOf(crops, row.frame);
    const std::vector<uint8_t>& shown = pixels ? *pixels : none;
    const std::string at = "frame " + std::to_string(row.frame + 1) +
                           formatted(", %+.2f ms from the onset", (r.time[row.frame] - t.motion.time) * 1000.0);
    drawPixels(cr, shown, region, scale, kMargin, y + 32,
               "controller at " + row.what + (scale > 1 ? " (pixels " + std::to_string(scale) + "x)" : ""), at,
               row.colour);
    drawPixels(cr, differencePicture(differenceOf(shown, rest), gain), region, scale, secondX, y + 32,
               "its difference from rest", "red brighter, blue darker, " + formatted("x%.1f", gain), row.colour);
    y += shownH + 60;
  }

  // Raised so that the level line of the required move fits inside the chart.
  if (t.moveTimed) top = std::max(top, t.requiredMove * 1000.0);  // mm: a scale was given
  const double from = t.motion.time - kBefore, to = t.photonTime + kAfter;
  // A tenth of the top is left free below zero and above the top: 2 mm gives -0.2 to 2.2. The 1e-3
  // keeps the range from collapsing when nothing moved.
  const Chart c{cr, kMargin + 20, y + 20, width - 2 * kMargin - 40, kChartHeight, from, to, -0.1 * std::max(top, 1e-3),
                1.1 * std::max(top, 1e-3)};
  drawAxes(c, std::string("controller displacement along its motion (") + unitName +
                  "), tracked by its own pattern; ms from the motion onset",
           true, t.motion.time);
  drawSeries(c, times, moved, kMotionColour, 1.5, true);
  if (t.moveTimed) drawLevel(c, from, to, t.requiredMove * 1000.0, kMoveColour);  // mm: a scale was given
  drawOnset(c, t.motion.time, kMotionColour, "motion onset", 0);
  drawOnset(c, t.photonTime, kPhotonColour, "photon onset", 1);
  if (t.moveTimed) drawOnset(c, t.moveTime, kMoveColour, "Required Move", 2);
  y += kChartHeight + 80;

  // The lens: its green part and its light, each frame; a flashing display's
  // dark frames show as the light falling between flashes.
  std::vector<double> lensTimes;
  std::vector<float> green, light;
  const float span = t.lens.greenLevel - t.lens.redLevel;
  for (size_t i = 0; i < r.frames(); ++i) {
    if (r.time[i] < from - kBefore || r.time[i] > to + kAfter) continue;
    lensTimes.push_back(r.time[i]);
    const Linear& l = r.lensLight[i];
    light.push_back(a.lens.brightness > 0.0f ? (l[0] + l[1] + l[2]) / a.lens.brightness : NAN);
    // Rescaled so that the trial's red level is 0 and its green level 1: with levels 0.1 and 0.7,
    // a share of 0.4 gives 0.5, where the level line is drawn. Dark frames get NaN, having too
    // little light to tell a colour by.
    green.push_back(a.lens.colours[i] == LensColour::Dark || span <= 0.0f
                        ? NAN
                        : (a.lens.greenShare[i] - t.lens.redLevel) / span);
  }
  const Chart l{cr, kMargin + 20, y, width - 2 * kMargin - 40, kChartHeight, from, to, -0.1, 1.3};
  drawAxes(l,
           a.lens.flashPeriod > 0.0
               ? "lens: green part (green) and light (grey, 1 a lit lens); the display flashes every " +
                     formatted("%.2f ms", a.lens.flashPeriod * 1000.0)
               : std::string("lens: green part (green) and light (grey), 1 a lit lens"),
           true, t.motion.time);
  drawLevel(l, from, to, 0.5, kPhotonColour);
  drawSeries(l, lensTimes, light, kBrightness, 1.0, true);
  drawSeries(l, lensTimes, green, kPhotonColour, 1.5, true);
  drawOnset(l, t.photonTime, kPhotonColour, "photon onset", 0);
  drawOnset(l, t.motion.time, kMotionColour, "", 0);
  return finishPage(page, path);
}
