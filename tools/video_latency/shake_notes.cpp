/*
 * Puts into words how far the camera moved and its exposure drifted, and evens out the controller
 * blocks over stretches where that matters. extentOf reduces a span of FrameShake entries to its
 * extremes, from which the description, the warnings and the note on one push are worded.
 * keepStillStretches is the only one that changes the recording: it rewrites `blocks` in place, so
 * whatever reads them afterwards sees the new values, while `shake` stays as it was.
 */
#include "shake_notes.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace {

// Beyond this, pixels, the camera is said to have moved.
constexpr double kMovedPixels = 1.0;
// Within a push's start, this much movement is worth a note.
constexpr double kPushMovedPixels = 0.5;
// An exposure whose gain swung by more than this part is said to have drifted.
constexpr double kDriftShare = 0.05;
// Frames not followed beyond this part of the video are warned about.
constexpr double kLostShare = 0.01;
// A stretch whose shift, averaged over this many frames, stays within this
// many pixels kept still; its exposure, averaged over more (it drifts
// slowly), changed when it left this part.
constexpr size_t kStillAverage = 9;
constexpr double kStillPixels = 0.15;
constexpr size_t kGainAverage = 31;
constexpr double kStillGain = 0.02;

struct Extent {
  double reach = 0.0;  // the largest shift, pixels
  // Starting at 1, the first frame's own gain, the range always includes it: gains of 1.02 to 1.03
  // are reported as 1 to 1.03.
  double lowGain = 1.0, highGain = 1.0;
  size_t lost = 0;  // frames whose shift was not found
};

// `last` is included, and a span running past the end is cut short.
Extent extentOf(const Recording& rec, size_t first, size_t last) {
  Extent e;
  for (size_t f = first; f <= last && f < rec.shake.size(); ++f) {
    const FrameShake& s = rec.shake[f];
    e.reach = std::max(e.reach, static_cast<double>(std::hypot(s.dx, s.dy)));
    e.lowGain = std::min(e.lowGain, static_cast<double>(s.gain));
    e.highGain = std::max(e.highGain, static_cast<double>(s.gain));
    // Frame 0 is what the others are compared with, so it cannot be lost.
    if (f > 0 && s.patches < static_cast<int>(ShakeTracker::kMinAgreeing)) ++e.lost;
  }
  return e;
}

// The pattern may hold at most two conversions, both for doubles; with only one, printf ignores
// the second argument. Text beyond 511 characters is cut.
std::string format(const char* pattern, double a, double b = 0.0) {
  char text[512];
  std::snprintf(text, sizeof text, pattern, a, b);
  return text;
}

}  // namespace

std::string describeShake(const Recording& rec) {
  if (rec.shakePatches == 0 || rec.shake.empty())
    return "not followed (too little texture outside the lens and the controller)";
  const Extent e = extentOf(rec, 0, rec.shake.size() - 1);
  std::string text = e.reach > kMovedPixels ? format("moved up to %.1f px", e.reach) : "still";
  text += format(", exposure x%.3f to x%.3f", e.lowGain, e.highGain);
  text += ", followed from " + std::to_string(rec.shakePatches) + " background patches";
  if (e.lost > 0) text += " (lost in " + std::to_string(e.lost) + " frames)";
  return text;
}

std::vector<std::string> shakeWarnings(const Recording& rec) {
  std::vector<std::string> w;
  if (rec.shake.empty()) return w;
  if (rec.shakePatches == 0) {
    w.push_back("too little texture outside the lens and the controller to follow the camera: if it shook, the "
                "regions did not follow (film from a fixed stand, with something textured in view)");
    return w;
  }
  const Extent e = extentOf(rec, 0, rec.shake.size() - 1);
  if (e.reach > kMovedPixels)
    w.push_back(format("the camera moved by up to %.1f px during the video (shake or a bump): the regions were "
                       "followed with it from the background; a fixed stand is better", e.reach));
  // The spread is compared, not the distance from 1: x0.98 to x1.04 is 0.06 and is warned about.
  if (e.highGain - e.lowGain > kDriftShare)
    w.push_back(format("the camera's exposure changed from x%.3f to x%.3f of the first frame's (automatic exposure?): "
                       "the regions' light was divided by it; lock the exposure", e.lowGain, e.highGain));
  // Of 1000 frames, 10 lost pass in silence and 11 are warned about.
  if (static_cast<double>(e.lost) > kLostShare * static_cast<double>(rec.shake.size()))
    w.push_back("the camera's shift could not be found in " + std::to_string(e.lost) + " of " +
                std::to_string(rec.shake.size()) + " frames (the background changed or left the picture): there the "
                "regions stayed where they were last");
  return w;
}

// Stretches are first and last frames, both included. They must not overlap, nor be given twice:
// the blocks are rewritten in place, and a moving stretch would have its gain multiplied in again.
void keepStillStretches(Recording* rec, const std::vector<std::pair<size_t, size_t>>& stretches) {
  const size_t per = rec->blocksPerFrame();
  if (rec->stillBlocks.size() != rec->blocks.size() || rec->shake.size() != rec->frames()) return;
  for (auto [first, last] : stretches) {
    last = std::min(last, rec->frames() - 1);
    if (first > last) continue;
    // The shift and gain averaged over a few frames: the estimates' own noise
    // is no movement of the camera (an exposure drifts slowly).
    std::vector<double> gain;
    double lowX = HUGE_VAL, highX = -HUGE_VAL, lowY = HUGE_VAL, highY = -HUGE_VAL;
    for (size_t f = first; f <= last; ++f) {
      double x = 0.0, y = 0.0, g = 0.0;
      size_t n = 0, m = 0;
      // Four frames either side, cut at the ends of the stretch: in one starting at 100, frame 102
      // averages 100 to 106. The test comes before the subtraction because size_t would wrap below
      // zero. Frame f itself is always in, so n and m are never 0.
      for (size_t k = f >= first + kStillAverage / 2 ? f - kStillAverage / 2 : first;
           k <= f + kStillAverage / 2 && k <= last; ++k)
        x += rec->shake[k].dx, y += rec->shake[k].dy, ++n;
      for (size_t k = f >= first + kGainAverage / 2 ? f - kGainAverage / 2 : first;
           k <= f + kGainAverage / 2 && k <= last; ++k)
        g += rec->shake[k].gain, ++m;
      x /= static_cast<double>(n);
      y /= static_cast<double>(n);
      gain.push_back(g / static_cast<double>(m));
      lowX = std::min(lowX, x), highX = std::max(highX, x), lowY = std::min(lowY, y), highY = std::max(highY, y);
    }
    // Still is judged by how much the smoothed shift varies within the stretch, on each axis
    // alone, and not by its distance from the first frame.
    const bool still = highX - lowX <= kStillPixels && highY - lowY <= kStillPixels;
    const auto [lowGain, highGain] = std::minmax_element(gain.begin(), gain.end());
    const bool drifted = *highGain - *lowGain > kStillGain;
    for (size_t f = first; f <= last; ++f) {
      // Without a real drift nothing is divided out, so that the gain's noise does not reach the
      // blocks.
      const double smooth = drifted && gain[f - first] > 0.0 ? gain[f - first] : 1.0;
      const double raw = rec->shake[f].gain > 0.0f ? rec->shake[f].gain : 1.0;
      for (size_t b = f * per; b < (f + 1) * per; ++b) {
        // stillBlocks were never divided by a gain, but blocks were, by each frame's own: that is
        // multiplied back before the smooth one divides. A block of 20000 with raw 1.05 and smooth
        // 1.04 becomes 20192.
        const double v = still ? rec->stillBlocks[b] / smooth : rec->blocks[b] * raw / smooth;
        rec->blocks[b] = static_cast<uint16_t>(std::clamp(std::lround(v), 0L, 65535L));
      }
    }
  }
}

std::string shakeNote(const Recording& rec, size_t first, size_t last) {
  if (rec.shakePatches == 0 || first >= rec.shake.size()) return "";
  last = std::min(last, rec.shake.size() - 1);
  // Starting from the first frame's own shift, the ranges measure movement within the span only,
  // whatever the camera had shifted before it.
  double lowX = rec.shake[first].dx, highX = lowX, lowY = rec.shake[first].dy, highY = lowY;
  for (size_t f = first; f <= last; ++f) {
    lowX = std::min(lowX, static_cast<double>(rec.shake[f].dx));
    highX = std::max(highX, static_cast<double>(rec.shake[f].dx));
    lowY = std::min(lowY, static_cast<double>(rec.shake[f].dy));
    highY = std::max(highY, static_cast<double>(rec.shake[f].dy));
  }
  const Extent e = extentOf(rec, first, last);
  std::string note;
  // The diagonal of the box around all the shifts: 3 px across and 4 px down give 5.0.
  const double moved = std::hypot(highX - lowX, highY - lowY);
  if (moved > kPushMovedPixels)
    note = format("the camera moved %.1f px while the push started (followed from the background)", moved);
  if (e.lost > 0)
    note += std::string(note.empty() ? "" : "; ") + "the camera's shift was not found in " + std::to_string(e.lost) +
            " frames around the motion onset, which may be off there";
  return note;
}
