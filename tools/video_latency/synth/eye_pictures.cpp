/*
 * Builds a Headset from a timeline CSV and a folder of PNGs. The header gives the two column
 * positions; each later line becomes one frame, timed in seconds from the first. A picture is
 * decoded to linear light and stored once, while frames refer to it by index and carry its mean as
 * their colour. A timeline without a single loadable picture is refused.
 */
#include "eye_pictures.h"

#include <cairo.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <sstream>
#include <vector>

namespace {

// Empty fields inside a line are kept but one after a final comma is not: "a,,b" gives three
// fields, "a,b," two.
std::vector<std::string> split(const std::string& line) {
  std::vector<std::string> out;
  std::stringstream in(line);
  for (std::string f; std::getline(in, f, ',');) out.push_back(f);
  return out;
}

bool loadPicture(const std::string& path, EyePicture* out) {
  // Cairo returns a surface object even when loading fails, so the status tells the outcome and
  // the failed surface is destroyed too.
  cairo_surface_t* s = cairo_image_surface_create_from_png(path.c_str());
  if (cairo_surface_status(s) != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(s);
    return false;
  }
  cairo_surface_flush(s);
  out->width = cairo_image_surface_get_width(s);
  out->height = cairo_image_surface_get_height(s);
  const int stride = cairo_image_surface_get_stride(s);
  const unsigned char* data = cairo_image_surface_get_data(s);
  const cairo_format_t format = cairo_image_surface_get_format(s);
  out->pixels.clear();
  double sum[3] = {0, 0, 0};
  for (int y = 0; y < out->height; ++y)
    for (int x = 0; x < out->width; ++x) {
      uint8_t r, g, b;
      if (format == CAIRO_FORMAT_ARGB32 || format == CAIRO_FORMAT_RGB24) {
        // Native-endian 0xAARRGGBB, premultiplied; the eye pictures are opaque
        // in colour (their alpha is what the swapchain stored, not a blend).
        uint32_t p;
        std::memcpy(&p, data + y * stride + x * 4, 4);
        const uint32_t a = format == CAIRO_FORMAT_ARGB32 ? p >> 24 : 255;
        auto unmultiply = [a](uint32_t c) {
          // Adding a / 2 rounds to nearest: c = 64 at a = 128 gives 16384 / 128 = 128. The cap
          // stops a channel above its alpha from wrapping in uint8_t.
          return static_cast<uint8_t>(a ? std::min(255u, (c * 255 + a / 2) / a) : 0);
        };
        r = unmultiply((p >> 16) & 255);
        g = unmultiply((p >> 8) & 255);
        b = unmultiply(p & 255);
      } else {
        r = g = b = 0;
      }
      const Linear l = {linearFromCode(r), linearFromCode(g), linearFromCode(b)};
      out->pixels.push_back(l);
      for (size_t c = 0; c < 3; ++c) sum[c] += static_cast<double>(l[c]);
    }
  cairo_surface_destroy(s);
  // At least 1, so that an empty picture does not divide by zero.
  const double n = std::max(1, out->width * out->height);
  out->mean = {static_cast<float>(sum[0] / n), static_cast<float>(sum[1] / n), static_cast<float>(sum[2] / n)};
  return out->width > 0 && out->height > 0;
}

}  // namespace

bool headsetFromEyePictures(const std::string& folder, const std::string& timeline, Headset* out,
                            std::string* error) {
  std::ifstream in(timeline);
  std::string line;
  if (!in || !std::getline(in, line)) {
    *error = "cannot read the timeline " + timeline;
    return false;
  }
  const std::vector<std::string> header = split(line);
  int frameColumn = -1, timeColumn = -1;
  for (size_t i = 0; i < header.size(); ++i) {
    if (header[i] == "frame") frameColumn = static_cast<int>(i);
    if (header[i] == "display_time_ns") timeColumn = static_cast<int>(i);
  }
  if (frameColumn < 0 || timeColumn < 0) {
    *error = timeline + ": needs the columns frame and display_time_ns";
    return false;
  }
  *out = Headset{};
  long long firstTime = 0;
  int lineNumber = 1;
  while (std::getline(in, line)) {
    ++lineNumber;
    const std::vector<std::string> f = split(line);
    // Both fields are indexed unchecked below, so with columns 0 and 3 a line needs four fields; a
    // blank line fails here too.
    if (f.size() <= static_cast<size_t>(std::max(frameColumn, timeColumn))) {
      *error = timeline + ": line " + std::to_string(lineNumber) + " has too few fields";
      return false;
    }
    const long long time = std::stoll(f[static_cast<size_t>(timeColumn)]);
    if (out->frames.empty()) firstTime = time;
    HeadsetFrame frame;
    // Subtracting as integers first keeps the nanoseconds exact before the scaling to seconds.
    frame.start = static_cast<double>(time - firstTime) * 1e-9;
    EyePicture picture;
    if (loadPicture(folder + "/frame" + f[static_cast<size_t>(frameColumn)] + "_left.png", &picture)) {
      frame.picture = static_cast<int>(out->pictures.size());
      frame.colour = picture.mean;
      out->pictures.push_back(std::move(picture));
    } else if (!out->frames.empty()) {
      // Frames ahead of the first loadable picture skip this and keep HeadsetFrame's defaults.
      frame.picture = out->frames.back().picture;
      frame.colour = out->frames.back().colour;
    }
    out->frames.push_back(frame);
  }
  if (out->pictures.empty()) {
    *error = "no eye picture frame<N>_left.png in " + folder + " for the frames of " + timeline;
    return false;
  }
  // The mean spacing: n frames span n - 1 intervals. A single frame leaves the default period.
  if (out->frames.size() > 1)
    out->period = (out->frames.back().start - out->frames.front().start) / static_cast<double>(out->frames.size() - 1);
  return true;
}
