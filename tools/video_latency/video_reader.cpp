#include "video_reader.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/avutil.h>
}

std::string ffmpegError(int code) {
  char text[AV_ERROR_MAX_STRING_SIZE] = {};
  av_strerror(code, text, sizeof text);
  return text;
}

VideoReader::~VideoReader() { close(); }

void VideoReader::close() {
  av_frame_free(&frame_);
  av_packet_free(&packet_);
  avcodec_free_context(&codec_);
  avformat_close_input(&format_);
}

bool VideoReader::open(const std::string& path, int threads, std::string* error) {
  close();
  path_ = path;
  av_log_set_level(AV_LOG_QUIET);
  int r = avformat_open_input(&format_, path.c_str(), nullptr, nullptr);
  if (r == AVERROR(ENOENT) || r == AVERROR(EACCES)) {
    *error = "cannot open " + path + ": " + ffmpegError(r);
    return false;
  }
  if (r < 0) {
    *error = path + " is not a video: " + ffmpegError(r);
    return false;
  }
  r = avformat_find_stream_info(format_, nullptr);
  if (r < 0) {
    *error = path + " is not a video: " + ffmpegError(r);
    return false;
  }
  const AVCodec* decoder = nullptr;
  stream_ = av_find_best_stream(format_, AVMEDIA_TYPE_VIDEO, -1, -1, &decoder, 0);
  if (stream_ == AVERROR_STREAM_NOT_FOUND) {
    *error = path + " is not a video: it has no video stream";
    return false;
  }
  if (stream_ < 0 || decoder == nullptr) {
    const AVCodecID id = stream_ >= 0 ? format_->streams[stream_]->codecpar->codec_id : AV_CODEC_ID_NONE;
    *error = path + ": no decoder for its video codec " + avcodec_get_name(id);
    return false;
  }
  codec_ = avcodec_alloc_context3(decoder);
  avcodec_parameters_to_context(codec_, format_->streams[stream_]->codecpar);
  codec_->thread_count = threads;
  codec_->thread_type = FF_THREAD_FRAME | FF_THREAD_SLICE;
  r = avcodec_open2(codec_, decoder, nullptr);
  if (r < 0) {
    *error = path + ": cannot start the " + decoder->name + " decoder: " + ffmpegError(r);
    return false;
  }
  if (codec_->width <= 0 || codec_->height <= 0) {
    *error = path + " is not a video: its video stream has no picture size";
    return false;
  }
  packet_ = av_packet_alloc();
  frame_ = av_frame_alloc();
  draining_ = ended_ = haveFirst_ = false;
  nextIndex_ = skipped_ = 0;
  error_.clear();
  return true;
}

int VideoReader::width() const { return codec_ ? codec_->width : 0; }
int VideoReader::height() const { return codec_ ? codec_->height : 0; }
double VideoReader::firstStampSeconds() const {
  if (!haveFirst_ || format_ == nullptr) return 0.0;
  return static_cast<double>(firstStamp_) * av_q2d(format_->streams[stream_]->time_base);
}
double VideoReader::timeBaseSeconds() const {
  return format_ && stream_ >= 0 ? av_q2d(format_->streams[stream_]->time_base) : 0.0;
}
std::string VideoReader::codecName() const { return codec_ ? avcodec_get_name(codec_->codec_id) : ""; }

// Takes one decoded frame, if the decoder has one ready.
bool VideoReader::receive(VideoFrame* out) {
  for (;;) {
    const int r = avcodec_receive_frame(codec_, frame_);
    if (r == AVERROR(EAGAIN)) return false;
    if (r == AVERROR_EOF) {
      ended_ = true;
      return false;
    }
    if (r < 0) {
      error_ = path_ + ": decoding failed at frame " + std::to_string(nextIndex_ + 1) + ": " + ffmpegError(r);
      ended_ = true;
      return false;
    }
    const int64_t stamp = frame_->best_effort_timestamp;
    if (stamp == AV_NOPTS_VALUE) {
      error_ = path_ + ": frame " + std::to_string(nextIndex_ + 1) + " has no timestamp";
      ended_ = true;
      return false;
    }
    if (!haveFirst_) {
      haveFirst_ = true;
      firstStamp_ = stamp;
    }
    const double time = static_cast<double>(stamp - firstStamp_) * av_q2d(format_->streams[stream_]->time_base);
    if (nextIndex_ > 0 && time <= lastTime_) {
      ++skipped_;
      continue;
    }
    lastTime_ = time;
    out->frame = frame_;
    out->index = nextIndex_++;
    out->time = time;
    return true;
  }
}

bool VideoReader::next(VideoFrame* out) {
  if (codec_ == nullptr) return false;
  while (!ended_) {
    if (receive(out)) return true;
    if (ended_) break;
    if (draining_) {
      ended_ = true;
      break;
    }
    // The decoder wants more input.
    for (;;) {
      const int r = av_read_frame(format_, packet_);
      if (r < 0) {
        avcodec_send_packet(codec_, nullptr);
        draining_ = true;
        break;
      }
      const bool ours = packet_->stream_index == stream_;
      const int sent = ours ? avcodec_send_packet(codec_, packet_) : 0;
      av_packet_unref(packet_);
      if (sent < 0 && sent != AVERROR(EAGAIN)) {
        error_ = path_ + ": decoding failed at frame " + std::to_string(nextIndex_ + 1) + ": " + ffmpegError(sent);
        ended_ = true;
        return false;
      }
      if (ours) break;
    }
  }
  return false;
}
