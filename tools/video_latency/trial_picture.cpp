/*
 * Lays one trial out top to bottom on a fixed-size cairo page: title and wrapped note, two rows of
 * thumbnails, then the close-up chart and its legend. writeTrialPicture walks down the page with a
 * running y and calls drawRow for each row; drawRow finds each frame's pixels in the crops map and
 * passes them to drawThumb. The cairo context is shared by all of them, so drawThumb keeps its
 * scaling between a save and a restore. Recording times are in seconds and become milliseconds
 * only in the labels and texts.
 */
#include "trial_picture.h"

#include "chart.h"
#include "close_up.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace {

// A row of 7 thumbnails takes 7 * 124 + 6 * 12 = 940, so from the margin at 40 it ends at 980,
// inside the page. More frames around an onset, or wider boxes, need a wider page.
constexpr int kWidth = 1000;
constexpr int kHeight = 722;
// The note under the title: 11 pt across the page.
constexpr size_t kNoteColumns = 165;
// Two lines at 46 and 60 stay above the first row's heading at 84; a third would come down to 74,
// close on it.
constexpr size_t kNoteLines = 2;
constexpr double kThumbW = 124.0;
constexpr double kThumbH = 96.0;
constexpr double kThumbGap = 12.0;
constexpr double kMargin = 40.0;

// A region's pixels, scaled to fit a thumbnail box, pixel edges kept sharp.
void drawThumb(cairo_t* cr, const std::vector<uint8_t>& rgb, Rect region, double x, double y, bool marked,
               Colour mark) {
  // Pixels that do not match the region's size are not drawn, frame and all, since the loop below
  // indexes by the region alone.
  if (rgb.size() != static_cast<size_t>(region.w) * static_cast<size_t>(region.h) * 3) return;
  cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_RGB24, region.w, region.h);
  cairo_surface_flush(s);
  unsigned char* data = cairo_image_surface_get_data(s);
  const int stride = cairo_image_surface_get_stride(s);
  for (int py = 0; py < region.h; ++py)
    for (int px = 0; px < region.w; ++px) {
      const uint8_t* p = &rgb[static_cast<size_t>(py * region.w + px) * 3];
      // RGB24 pixels are native-endian 32-bit words with red in bits 16 to 23, so the word is
      // built by shifts and copied whole: 255, 128, 0 becomes 0xFF8000. Rows step by cairo's
      // stride, which may be more than 4 * width.
      const uint32_t v = uint32_t{p[0]} << 16 | uint32_t{p[1]} << 8 | p[2];
      std::memcpy(data + py * stride + px * 4, &v, 4);
    }
  cairo_surface_mark_dirty(s);
  // The smaller ratio keeps the shape and fits both sides: a 62 x 32 region scales by min(2, 3) =
  // 2 to 124 x 64 and is centred with 16 above and below.
  const double scale = std::min(kThumbW / region.w, kThumbH / region.h);
  const double w = region.w * scale, h = region.h * scale;
  cairo_save(cr);
  cairo_translate(cr, x + (kThumbW - w) / 2, y + (kThumbH - h) / 2);
  cairo_scale(cr, scale, scale);
  cairo_set_source_surface(cr, s, 0, 0);
  // The filter belongs to the current source pattern, so it has to be set after the source and
  // before the paint.
  cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_NEAREST);
  cairo_paint(cr);
  cairo_restore(cr);
  cairo_surface_destroy(s);
  setColour(cr, marked ? mark : Colour{0.7, 0.7, 0.7});
  cairo_set_line_width(cr, marked ? 4.0 : 1.0);
  // The rectangle lies 2 outside the picture, so the 4 wide marked line just meets the picture's
  // edge and hides no pixels.
  cairo_rectangle(cr, x + (kThumbW - w) / 2 - 2, y + (kThumbH - h) / 2 - 2, w + 4, h + 4);
  cairo_stroke(cr);
}

// A row of the frames around one onset frame, each labelled with its
// number and its time from the onset.
void drawRow(cairo_t* cr, const Analysis& a, const std::map<size_t, FrameCrops>& crops, size_t centre,
             double onset, bool lens, double y, const std::string& title, Colour mark) {
  drawText(cr, kMargin, y - 8, title, 13.0, kInk, true);
  const Recording& r = a.recording;
  for (int i = -kFramesAroundOnset; i <= kFramesAroundOnset; ++i) {
    const long long f = static_cast<long long>(centre) + i;
    // Frames before the start or past the end leave their column empty; the others keep their
    // places, with the onset frame always in the middle column. The index is signed so that centre
    // - 3 can go below 0.
    if (f < 0 || f >= static_cast<long long>(r.frames())) continue;
    const auto it = crops.find(static_cast<size_t>(f));
    const double x = kMargin + (i + kFramesAroundOnset) * (kThumbW + kThumbGap);
    // A frame without stored crops still gets its labels.
    if (it != crops.end())
      drawThumb(cr, lens ? it->second.lens : it->second.controller, lens ? r.lens : r.controller, x, y, i == 0, mark);
    const double ms = (r.time[static_cast<size_t>(f)] - onset) * 1000.0;
    drawText(cr, x, y + kThumbH + 16, "frame " + std::to_string(f + 1), 11.0, kInk, i == 0);
    drawText(cr, x, y + kThumbH + 30, formatted("%+.2f ms", ms), 11.0, kInk, i == 0);
  }
}

// At most `lines` lines of at most `columns` characters, broken at blanks;
// a text cut short ends in "...".
std::vector<std::string> wrappedLines(const std::string& text, size_t columns, size_t lines) {
  std::vector<std::string> out;
  size_t at = 0;
  while (at < text.size() && out.size() < lines) {
    while (at < text.size() && text[at] == ' ') ++at;
    if (at >= text.size()) break;
    size_t end = std::min(text.size(), at + columns);
    if (end < text.size()) {
      // The search includes the character at `end`, so words that just fill the line stay whole:
      // "ab cd ef" at 5 columns gives "ab cd", then "ef". A word longer than the line is cut at
      // the column limit.
      const size_t blank = text.rfind(' ', end);
      if (blank != std::string::npos && blank > at) end = blank;
    }
    out.push_back(text.substr(at, end - at));
    at = end;
  }
  if (at < text.size() && !out.empty()) out.back() += " ...";
  return out;
}

}  // namespace

bool writeTrialPicture(const Analysis& a, const TrialResult& t, const std::map<size_t, FrameCrops>& crops,
                       const std::string& path) {
  const Recording& r = a.recording;
  const Page page = startPage(kWidth, kHeight);
  cairo_t* cr = page.cr;

  std::string title = "trial " + std::to_string(t.number) + ": ";
  if (t.timed) {
    // The frame length is the step up to the photon frame, so frame 0 has none and the part in
    // frames is left out. With a step of 4 ms, a latency of 50 ms reads as 12.50 frames.
    const double frame = t.lens.photonFrame > 0 ? r.time[t.lens.photonFrame] - r.time[t.lens.photonFrame - 1] : 0.0;
    title += formatted("latency %.2f", t.latencyMs) + formatted(" +- %.2f ms", t.uncertaintyMs) +
             (frame > 0 ? formatted(" (%.2f frames", t.latencyMs / (frame * 1000.0)) + formatted(" of %.3f ms)", frame * 1000.0)
                        : std::string());
    if (t.moveTimed)
      title += formatted("; after the Required Move %.2f", t.latencyAfterMoveMs) +
               formatted(" +- %.2f ms", t.afterMoveUncertaintyMs);
    if (!t.measured) title += ", not averaged";
  } else {
    title += t.lens.green ? "no motion onset" : "no green";
  }
  drawText(cr, kMargin, 28, title, 15.0, kInk, true);
  // The trial's note under it, wrapped (the whole of it is in trials.csv).
  const std::vector<std::string> note = wrappedLines(t.note, kNoteColumns, kNoteLines);
  for (size_t i = 0; i < note.size(); ++i) drawText(cr, kMargin, 46 + 14.0 * static_cast<double>(i), note[i], 11.0, kInk);

  double y = 92.0;
  if (t.timed)
    drawRow(cr, a, crops, t.motion.frame, t.motion.time, false, y,
            "controller around the motion onset (" + formatted("%.5f s", t.motion.time) + ")", kMotionColour);
  else
    drawText(cr, kMargin, y + 40, "no motion onset", 13.0, {0.5, 0.5, 0.5});
  // y moves on by the same amount whether or not the row was drawn, so the parts below keep their
  // places.
  y += kThumbH + 70;
  // Without a green the row centres on the last red frame and counts from that frame's own time,
  // so its middle label reads +0.00 ms.
  const size_t lensCentre = t.lens.green ? t.lens.photonFrame : t.lens.redLast;
  const double lensTime = t.lens.green ? t.photonTime : r.time[t.lens.redLast];
  drawRow(cr, a, crops, lensCentre, lensTime, true, y,
          t.lens.green ? "lens around the change to green (" + formatted("%.5f s", t.photonTime) + ")"
                       : "lens at the end of the red",
          kPhotonColour);
  y += kThumbH + 80;

  const double chartX = kMargin + 30;
  // The chart takes the height that is left: y is 434 here, so 722 - 434 - 60 = 228, with the
  // legend below it.
  drawCloseUp(cr, chartX, y, kWidth - 2 * kMargin - 60, kHeight - y - 60, a, t,
              t.timed ? "signals, ms from the motion onset (each as its part of the way: 0 rest/red, 1 moved/green)"
                         : "signals, ms from the lens event",
              true);
  drawText(cr, chartX, kHeight - 18,
           t.moveTimed ? "orange: controller departure from rest (dashed: threshold)   green: lens green part (dashed: half "
                         "way)   purple: the Required Move reached"
                       : "orange: controller departure from rest (dashed: threshold)   green: lens green part (dashed: half way)",
           11.0, kInk);

  return finishPage(page, path);
}
