/*
 * Reads 8-bit planar YUV frames in place. yuvPlanesOf fills a YuvPlanes with the frame's plane
 * pointers, range and matrix weights, and the other functions work from that. meanLightOf averages
 * the codes of each plane, turns the three means into RGB codes with rgbCodesOf, and applies the
 * transfer curve once at the end; lumaToLinear gives a 256-entry table for looking up single luma
 * codes instead.
 */
#include "yuv_planes.h"

#include <algorithm>
#include <cstddef>
#include <cmath>

extern "C" {
#include <libavutil/frame.h>
#include <libavutil/pixdesc.h>
}

namespace {

struct LumaTables {
  float full[256];
  float limited[256];
  LumaTables() {
    for (int i = 0; i < 256; ++i) {
      full[i] = linearFromCode(static_cast<uint8_t>(i));
      // Limited range puts black at 16 and white at 235: 16 gives 0 and 235 gives 219 * 255 / 219
      // = 255. Codes outside that are clamped to the ends.
      const double code = std::clamp((i - 16) * 255.0 / 219.0, 0.0, 255.0) / 255.0;
      limited[i] = static_cast<float>(code <= 0.04045 ? code / 12.92 : std::pow((code + 0.055) / 1.055, 2.4));
    }
  }
};

// Made at the first use: its full-range table is colour.cpp's, whose own
// table a constructor run at start-up may not have filled yet (the order
// of the files' start-up code is the linker's).
const LumaTables& lumaTables() {
  static const LumaTables tables;
  return tables;
}

// Takes fractional codes, which a table cannot index. The clamp is needed because rgbCodesOf can
// return values below 0 or above 255.
float linearOf(double code) {
  const double c = std::clamp(code, 0.0, 255.0) / 255.0;
  return static_cast<float>(c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4));
}

// The end bounds are exclusive, and an empty rectangle gives 0. The rectangle must lie inside the
// plane, as nothing here checks it.
double planeMean(const uint8_t* plane, int stride, int x0, int y0, int x1, int y1) {
  uint64_t sum = 0;
  for (int y = y0; y < y1; ++y) {
    const uint8_t* row = plane + static_cast<std::ptrdiff_t>(y) * stride;
    uint32_t rowSum = 0;
    for (int x = x0; x < x1; ++x) rowSum += row[x];
    sum += rowSum;
  }
  const double n = static_cast<double>(std::max(1, (x1 - x0) * (y1 - y0)));
  return static_cast<double>(sum) / n;
}

}  // namespace

// Other formats return false with `out` untouched. The pointers refer to the frame's own buffers,
// with no reference taken, so they last only as long as those do.
bool yuvPlanesOf(const AVFrame* f, YuvPlanes* out) {
  switch (static_cast<AVPixelFormat>(f->format)) {
    case AV_PIX_FMT_YUV420P:
    case AV_PIX_FMT_YUVJ420P:
    case AV_PIX_FMT_YUV422P:
    case AV_PIX_FMT_YUVJ422P:
    case AV_PIX_FMT_YUV444P:
    case AV_PIX_FMT_YUVJ444P: break;
    default: return false;
  }
  const AVPixFmtDescriptor* d = av_pix_fmt_desc_get(static_cast<AVPixelFormat>(f->format));
  if (d == nullptr) return false;
  out->width = f->width;
  out->height = f->height;
  out->y = f->data[0];
  out->u = f->data[1];
  out->v = f->data[2];
  out->yStride = f->linesize[0];
  out->uStride = f->linesize[1];
  out->vStride = f->linesize[2];
  out->chromaShiftX = d->log2_chroma_w;
  out->chromaShiftY = d->log2_chroma_h;
  const AVPixelFormat format = static_cast<AVPixelFormat>(f->format);
  // The YUVJ formats mean full range by themselves, even where the frame's range is not tagged.
  out->fullRange = f->color_range == AVCOL_RANGE_JPEG || format == AV_PIX_FMT_YUVJ420P ||
                   format == AV_PIX_FMT_YUVJ422P || format == AV_PIX_FMT_YUVJ444P;
  switch (f->colorspace) {
    case AVCOL_SPC_BT709: out->kr = 0.2126, out->kb = 0.0722; break;
    case AVCOL_SPC_BT2020_NCL:
    case AVCOL_SPC_BT2020_CL: out->kr = 0.2627, out->kb = 0.0593; break;
    default: out->kr = 0.299, out->kb = 0.114; break;  // untagged streams are taken as BT.601
  }
  return true;
}

const float* lumaToLinear(bool fullRange) { return fullRange ? lumaTables().full : lumaTables().limited; }

Linear meanLightOf(const YuvPlanes& p, Rect r) {
  const double y = planeMean(p.y, p.yStride, r.x, r.y, r.x + r.w, r.y + r.h);
  const int cx0 = r.x >> p.chromaShiftX, cy0 = r.y >> p.chromaShiftY;
  // Keeps at least one chroma sample: with a shift of 1, x = 4 and w = 1 give 2 to 2, widened to 2
  // to 3.
  const int cx1 = std::max(cx0 + 1, (r.x + r.w) >> p.chromaShiftX);
  const int cy1 = std::max(cy0 + 1, (r.y + r.h) >> p.chromaShiftY);
  const double cb = planeMean(p.u, p.uStride, cx0, cy0, cx1, cy1) - 128.0;
  const double cr = planeMean(p.v, p.vStride, cx0, cy0, cx1, cy1) - 128.0;
  double rgb[3];
  rgbCodesOf(p, y, cb + 128.0, cr + 128.0, rgb);
  return {linearOf(rgb[0]), linearOf(rgb[1]), linearOf(rgb[2])};
}

// The results are not clamped. A limited-range y of 235 with cb = cr = 128 gives 255 in all three.
void rgbCodesOf(const YuvPlanes& p, double y, double cb, double cr, double rgb[3]) {
  cb -= 128.0;
  cr -= 128.0;
  const double luma = p.fullRange ? y : (y - 16.0) * 255.0 / 219.0;
  const double chroma = p.fullRange ? 1.0 : 255.0 / 224.0;
  const double kg = 1.0 - p.kr - p.kb;
  rgb[0] = luma + 2.0 * (1.0 - p.kr) * cr * chroma;
  rgb[2] = luma + 2.0 * (1.0 - p.kb) * cb * chroma;
  // Green is solved from luma = kr * R + kg * G + kb * B, so red and blue must be set first.
  rgb[1] = (luma - p.kr * rgb[0] - p.kb * rgb[2]) / kg;
}
