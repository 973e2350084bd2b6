/*
 * Turns a decoded frame, or a rectangle of it, into packed RGB or gray bytes through libswscale.
 * Both public calls end in convert, which gets a scaling context from contextFor, scales into the
 * padded scratch buffer and then packs the rows into the caller's vector. A crop first narrows a
 * second reference to the frame, so no pixels are copied ahead of the conversion. The contexts,
 * the scratch buffer and that reference are kept from call to call without a lock, so threads must
 * not share a sampler.
 */
#include "frame_sampler.h"

#include <cstring>

extern "C" {
#include <libavutil/frame.h>
#include <libavutil/pixdesc.h>
#include <libswscale/swscale.h>
}

namespace {

// A few regions and one scaled picture are in use at a time.
constexpr size_t kMaxCachedContexts = 8;
constexpr size_t kRowAlign = 64;

// The YUVJ formats mean full range by themselves, so they count even where color_range was left
// unset.
bool fullRange(const AVFrame* f) {
  if (f->color_range == AVCOL_RANGE_JPEG) return true;
  const AVPixelFormat format = static_cast<AVPixelFormat>(f->format);
  return format == AV_PIX_FMT_YUVJ420P || format == AV_PIX_FMT_YUVJ422P || format == AV_PIX_FMT_YUVJ444P ||
         format == AV_PIX_FMT_YUVJ440P || format == AV_PIX_FMT_YUVJ411P;
}

int swsColourspace(const AVFrame* f) {
  switch (f->colorspace) {
    case AVCOL_SPC_BT709: return SWS_CS_ITU709;
    case AVCOL_SPC_FCC: return SWS_CS_FCC;
    case AVCOL_SPC_SMPTE240M: return SWS_CS_SMPTE240M;
    case AVCOL_SPC_BT2020_NCL:
    case AVCOL_SPC_BT2020_CL: return SWS_CS_BT2020;
    default: return SWS_CS_DEFAULT;  // untagged streams are taken as BT.601
  }
}

}  // namespace

FrameSampler::FrameSampler() : cropped_(av_frame_alloc()) {}

// The cache owns its contexts through raw pointers; a copied sampler would free them a second
// time.
FrameSampler::~FrameSampler() {
  for (Cached& c : cache_) sws_freeContext(c.context);
  av_frame_free(&cropped_);
}

// The key must hold everything the context is built from, or a stale one would be reused. The
// cache keeps ownership: the pointer is good until a later call evicts it.
SwsContext* FrameSampler::contextFor(const AVFrame* s, int dstW, int dstH, PixelKind kind) {
  const int colourspace = swsColourspace(s);
  const int range = fullRange(s) ? 1 : 0;
  for (Cached& c : cache_)
    if (c.srcFormat == s->format && c.srcW == s->width && c.srcH == s->height && c.dstW == dstW && c.dstH == dstH &&
        c.kind == kind && c.colourspace == colourspace && c.range == range)
      return c.context;
  const AVPixelFormat dstFormat = kind == PixelKind::Rgb ? AV_PIX_FMT_RGB24 : AV_PIX_FMT_GRAY8;
  // At equal size, which is every crop, there is nothing to average, so point sampling is enough.
  const bool sameSize = dstW == s->width && dstH == s->height;
  SwsContext* context = sws_getContext(s->width, s->height, static_cast<AVPixelFormat>(s->format), dstW, dstH,
                                       dstFormat, sameSize ? SWS_POINT : SWS_AREA, nullptr, nullptr, nullptr);
  if (context == nullptr) return nullptr;
  // Converting to RGB needs the frame's matrix and range; the output is full range.
  int* inverse = nullptr;
  int srcRange = 0, dstRange = 0, brightness = 0, contrast = 0, saturation = 0;
  int* table = nullptr;
  // A negative result means the details cannot be set for this conversion, and the context keeps
  // its defaults. Brightness, contrast and saturation are read only to be handed back unchanged.
  if (sws_getColorspaceDetails(context, &inverse, &srcRange, &table, &dstRange, &brightness, &contrast,
                               &saturation) >= 0) {
    const int* coefficients = sws_getCoefficients(colourspace);
    sws_setColorspaceDetails(context, coefficients, range, coefficients, 1, brightness, contrast, saturation);
  }
  // Evicts the entry added first, not the one least recently used: a hit does not move its entry.
  if (cache_.size() == kMaxCachedContexts) {
    sws_freeContext(cache_.front().context);
    cache_.erase(cache_.begin());
  }
  cache_.push_back({s->format, s->width, s->height, dstW, dstH, colourspace, range, kind, context});
  return context;
}

bool FrameSampler::convert(const AVFrame* s, int dstW, int dstH, PixelKind kind, std::vector<uint8_t>* out) {
  SwsContext* context = contextFor(s, dstW, dstH, kind);
  if (context == nullptr) return false;
  // libswscale's vector code writes whole blocks: it gets aligned rows with
  // room past their end, and the rows are packed afterwards.
  const size_t bytes = kind == PixelKind::Rgb ? 3 : 1;
  const size_t row = static_cast<size_t>(dstW) * bytes;
  // Rounded up to a multiple of 64: 100 RGB pixels take 300 bytes, so the stride is 320.
  const size_t stride = (row + kRowAlign - 1) / kRowAlign * kRowAlign;
  padded_.resize(stride * static_cast<size_t>(dstH) + kRowAlign);
  uint8_t* planes[4] = {padded_.data(), nullptr, nullptr, nullptr};
  int strides[4] = {static_cast<int>(stride), 0, 0, 0};
  // Fewer rows than asked for count as a failure, and *out is then left as it was.
  if (sws_scale(context, s->data, s->linesize, 0, s->height, planes, strides) != dstH) return false;
  out->resize(row * static_cast<size_t>(dstH));
  for (int y = 0; y < dstH; ++y)
    std::memcpy(out->data() + static_cast<size_t>(y) * row, padded_.data() + static_cast<size_t>(y) * stride, row);
  return true;
}

bool FrameSampler::crop(const AVFrame* frame, Rect r, PixelKind kind, std::vector<uint8_t>* out) {
  if (!rectInside(r, frame->width, frame->height)) return false;
  if (av_frame_ref(cropped_, frame) < 0) return false;
  // The crop fields count inwards from each edge: x = 100 and w = 300 in a frame 1920 wide give a
  // crop_right of 1520.
  cropped_->crop_left = static_cast<size_t>(r.x);
  cropped_->crop_top = static_cast<size_t>(r.y);
  cropped_->crop_right = static_cast<size_t>(frame->width - r.x - r.w);
  cropped_->crop_bottom = static_cast<size_t>(frame->height - r.y - r.h);
  // Without the unaligned flag FFmpeg may move the left edge to keep the data pointers aligned,
  // and the pixels would not be those of r.
  bool ok = av_frame_apply_cropping(cropped_, AV_FRAME_CROP_UNALIGNED) >= 0 && cropped_->width == r.w &&
            cropped_->height == r.h;
  ok = ok && convert(cropped_, r.w, r.h, kind, out);
  // Reached after a failed conversion too: the next av_frame_ref needs an empty frame to write to.
  av_frame_unref(cropped_);
  return ok;
}

bool FrameSampler::scaled(const AVFrame* frame, int width, int height, PixelKind kind, std::vector<uint8_t>* out) {
  return convert(frame, width, height, kind, out);
}
