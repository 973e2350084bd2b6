#include "video_writer.h"

#include "video_reader.h"

#include <algorithm>
#include <cmath>
#include <cstring>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/opt.h>
#include <libswscale/swscale.h>
}

namespace {

constexpr int kExactTimeBase = 90000;
constexpr size_t kReadPadding = 64;

// RGB where the encoder keeps it (lossless stays lossless), else 4:2:0 as cameras store.
AVPixelFormat pickFormat(const AVCodec* codec) {
  const AVPixelFormat preferred[] = {AV_PIX_FMT_BGR0, AV_PIX_FMT_GBRP, AV_PIX_FMT_YUV420P};
  if (codec->pix_fmts == nullptr) return AV_PIX_FMT_YUV420P;
  for (AVPixelFormat want : preferred)
    for (const AVPixelFormat* f = codec->pix_fmts; *f != AV_PIX_FMT_NONE; ++f)
      if (*f == want) return want;
  return codec->pix_fmts[0];
}

}  // namespace

VideoWriter::~VideoWriter() { close(); }

void VideoWriter::close() {
  if (format_ && headerWritten_) av_write_trailer(format_);
  headerWritten_ = false;
  sws_freeContext(sws_);
  sws_ = nullptr;
  av_frame_free(&frame_);
  av_packet_free(&packet_);
  avcodec_free_context(&codec_);
  if (format_ && !(format_->oformat->flags & AVFMT_NOFILE)) avio_closep(&format_->pb);
  avformat_free_context(format_);
  format_ = nullptr;
  audioStream_ = nullptr;
}

bool VideoWriter::open(const std::string& path, int width, int height, const WriterSettings& s, std::string* error) {
  close();
  av_log_set_level(AV_LOG_ERROR);
  settings_ = s;
  count_ = 0;
  lastPts_ = -1;
  if (avformat_alloc_output_context2(&format_, nullptr, nullptr, path.c_str()) < 0 || format_ == nullptr) {
    *error = "no container for " + path;
    return false;
  }
  const AVCodec* codec = avcodec_find_encoder_by_name(s.codec.c_str());
  if (codec == nullptr) {
    *error = "no encoder " + s.codec;
    return false;
  }
  stream_ = avformat_new_stream(format_, nullptr);
  codec_ = avcodec_alloc_context3(codec);
  codec_->width = width;
  codec_->height = height;
  codec_->pix_fmt = pickFormat(codec);
  const int rate = static_cast<int>(std::lround(s.fps));
  const bool wholeRate = std::fabs(s.fps - rate) < 1e-9;
  codec_->time_base = s.exactTimes || !wholeRate ? AVRational{1, kExactTimeBase} : AVRational{1, rate};
  codec_->framerate = av_d2q(s.fps, 100000);
  codec_->gop_size = 250;
  codec_->thread_count = s.threads;
  if (format_->oformat->flags & AVFMT_GLOBALHEADER) codec_->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
  if (s.codec == "libx264") {
    av_opt_set(codec_->priv_data, "preset", "veryfast", 0);
    av_opt_set(codec_->priv_data, "crf", std::to_string(s.quality).c_str(), 0);
  } else if (s.codec == "mpeg4") {
    codec_->flags |= AV_CODEC_FLAG_QSCALE;
    codec_->global_quality = FF_QP2LAMBDA * s.quality;
  }
  int r = avcodec_open2(codec_, codec, nullptr);
  if (r < 0) {
    *error = "cannot start the " + s.codec + " encoder: " + ffmpegError(r);
    return false;
  }
  avcodec_parameters_from_context(stream_->codecpar, codec_);
  stream_->time_base = codec_->time_base;
  stream_->avg_frame_rate = codec_->framerate;
  if (!s.audio.empty()) {
    audioStream_ = avformat_new_stream(format_, nullptr);
    AVCodecParameters* a = audioStream_->codecpar;
    a->codec_type = AVMEDIA_TYPE_AUDIO;
    a->codec_id = AV_CODEC_ID_PCM_S16LE;
    a->format = AV_SAMPLE_FMT_S16;
    a->sample_rate = s.audioRate;
    av_channel_layout_default(&a->ch_layout, 1);
    a->bits_per_coded_sample = 16;
    a->block_align = 2;
    a->bit_rate = 16LL * s.audioRate;
    audioStream_->time_base = AVRational{1, s.audioRate};
  }
  audioWritten_ = 0;
  if (!(format_->oformat->flags & AVFMT_NOFILE) && (r = avio_open(&format_->pb, path.c_str(), AVIO_FLAG_WRITE)) < 0) {
    *error = "cannot write " + path + ": " + ffmpegError(r);
    return false;
  }
  if ((r = avformat_write_header(format_, nullptr)) < 0) {
    *error = "cannot write the header of " + path + ": " + ffmpegError(r);
    return false;
  }
  headerWritten_ = true;
  frame_ = av_frame_alloc();
  frame_->format = codec_->pix_fmt;
  frame_->width = width;
  frame_->height = height;
  if (av_frame_get_buffer(frame_, 0) < 0) {
    *error = "out of memory";
    return false;
  }
  packet_ = av_packet_alloc();
  sws_ = sws_getContext(width, height, AV_PIX_FMT_RGB24, width, height, codec_->pix_fmt, SWS_POINT, nullptr, nullptr,
                        nullptr);
  return sws_ != nullptr;
}

bool VideoWriter::drain(bool flushing, std::string* error) {
  for (;;) {
    const int r = avcodec_receive_packet(codec_, packet_);
    if (r == AVERROR(EAGAIN) || (flushing && r == AVERROR_EOF)) return true;
    if (r < 0) {
      *error = "encoding failed: " + ffmpegError(r);
      return false;
    }
    av_packet_rescale_ts(packet_, codec_->time_base, stream_->time_base);
    packet_->stream_index = stream_->index;
    const int w = av_interleaved_write_frame(format_, packet_);
    if (w < 0) {
      *error = "writing failed: " + ffmpegError(w);
      return false;
    }
  }
}

bool VideoWriter::writeAudio(double time, std::string* error) {
  if (audioStream_ == nullptr) return true;
  constexpr size_t kChunk = 1024;
  const std::vector<float>& sound = settings_.audio;
  const size_t until =
      time < 0.0 ? sound.size()
                 : std::min(sound.size(), static_cast<size_t>(std::max(0.0, time * settings_.audioRate)));
  while (audioWritten_ < until) {
    const size_t n = std::min(kChunk, sound.size() - audioWritten_);
    AVPacket* p = av_packet_alloc();
    if (p == nullptr || av_new_packet(p, static_cast<int>(2 * n)) < 0) {
      av_packet_free(&p);
      *error = "out of memory";
      return false;
    }
    for (size_t i = 0; i < n; ++i) {
      const float v = std::clamp(sound[audioWritten_ + i], -1.0f, 1.0f);
      const int16_t code = static_cast<int16_t>(std::lround(v * 32767.0f));
      std::memcpy(p->data + 2 * i, &code, 2);
    }
    // Rescaled from samples to whatever time base the muxer chose.
    p->pts = p->dts = av_rescale_q(static_cast<int64_t>(audioWritten_), AVRational{1, settings_.audioRate},
                                   audioStream_->time_base);
    p->duration = av_rescale_q(static_cast<int64_t>(n), AVRational{1, settings_.audioRate}, audioStream_->time_base);
    p->stream_index = audioStream_->index;
    audioWritten_ += n;
    const int w = av_interleaved_write_frame(format_, p);
    av_packet_free(&p);
    if (w < 0) {
      *error = "writing the sound failed: " + ffmpegError(w);
      return false;
    }
  }
  return true;
}

bool VideoWriter::write(const std::vector<uint8_t>& rgb, double time, std::string* error) {
  if (!writeAudio(time, error)) return false;
  if (av_frame_make_writable(frame_) < 0) {
    *error = "out of memory";
    return false;
  }
  // libswscale's vector code reads whole blocks: the rows get room past their end.
  const size_t row = static_cast<size_t>(codec_->width) * 3;
  padded_.resize(rgb.size() + kReadPadding);
  std::memcpy(padded_.data(), rgb.data(), std::min(rgb.size(), row * static_cast<size_t>(codec_->height)));
  const uint8_t* src[1] = {padded_.data()};
  const int stride[1] = {static_cast<int>(row)};
  sws_scale(sws_, src, stride, 0, codec_->height, frame_->data, frame_->linesize);
  int64_t pts = codec_->time_base.den == kExactTimeBase ? std::llround(time * kExactTimeBase) : count_;
  if (pts <= lastPts_) pts = lastPts_ + 1;
  lastPts_ = pts;
  frame_->pts = pts;
  if (settings_.codec == "mpeg4") frame_->quality = codec_->global_quality;
  ++count_;
  const int r = avcodec_send_frame(codec_, frame_);
  if (r < 0) {
    *error = "encoding failed: " + ffmpegError(r);
    return false;
  }
  return drain(false, error);
}

bool VideoWriter::finish(std::string* error) {
  const int r = avcodec_send_frame(codec_, nullptr);
  if (r < 0 && r != AVERROR_EOF) {
    *error = "encoding failed: " + ffmpegError(r);
    return false;
  }
  if (!drain(true, error) || !writeAudio(-1.0, error)) return false;
  const int t = av_write_trailer(format_);
  headerWritten_ = false;
  if (t < 0) {
    *error = "cannot finish the file: " + ffmpegError(t);
    return false;
  }
  close();
  return true;
}
