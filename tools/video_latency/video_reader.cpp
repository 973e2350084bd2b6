#include "video_reader.h"

#include <cmath>
#include <cstring>
#include <utility>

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
  threads_ = threads;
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
  draining_ = ended_ = haveFirst_ = held_ = sentAny_ = seekMissed_ = discardAny_ = false;
  nextIndex_ = skipped_ = sentStamp_ = jumps_ = decoded_ = 0;
  passedStream_ = -1;
  passPacket_ = nullptr;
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
void VideoReader::passPacketsOf(int stream, std::function<void(const AVPacket*)> take) {
  passedStream_ = stream;
  passPacket_ = std::move(take);
}

std::string VideoReader::codecName() const { return codec_ ? avcodec_get_name(codec_->codec_id) : ""; }

double VideoReader::timeOf(int64_t stamp) const {
  return static_cast<double>(stamp - firstStamp_) * av_q2d(format_->streams[stream_]->time_base);
}

namespace {

bool isKeyframe(const AVFrame* f) {
#ifdef AV_FRAME_FLAG_KEY
  return (f->flags & AV_FRAME_FLAG_KEY) != 0;
#else
  return f->key_frame != 0;
#endif
}

}  // namespace

// The next frame out of the decoder into frame_, packets read as it wants
// them; false at the end or on an error (then error_ is set).
bool VideoReader::decodeOne() {
  while (!ended_) {
    const int r = avcodec_receive_frame(codec_, frame_);
    if (r == 0) {
      ++decoded_;
      if (frame_->best_effort_timestamp != AV_NOPTS_VALUE) return true;
      error_ = path_ + ": frame " + std::to_string(nextIndex_ + 1) + " has no timestamp";
      ended_ = true;
      return false;
    }
    if (r == AVERROR_EOF || (r == AVERROR(EAGAIN) && draining_)) {
      ended_ = true;
      return false;
    }
    if (r != AVERROR(EAGAIN)) {
      error_ = path_ + ": decoding failed at frame " + std::to_string(nextIndex_ + 1) + ": " + ffmpegError(r);
      ended_ = true;
      return false;
    }
    // The decoder wants more input.
    for (;;) {
      const int read = av_read_frame(format_, packet_);
      if (read < 0) {
        avcodec_send_packet(codec_, nullptr);
        draining_ = true;
        break;
      }
      const bool ours = packet_->stream_index == stream_;
      if (!ours && packet_->stream_index == passedStream_) passPacket_(packet_);
      if (ours) {
        const int64_t stamp = packet_->pts != AV_NOPTS_VALUE ? packet_->pts : packet_->dts;
        if (stamp != AV_NOPTS_VALUE && (!sentAny_ || stamp > sentStamp_)) sentStamp_ = stamp;
        sentAny_ = sentAny_ || stamp != AV_NOPTS_VALUE;
        // By its presentation stamp only: a decoding stamp says nothing of
        // where a reordered frame is shown. The decoder takes the setting
        // with the packet (its frame threads copy it as they start on it).
        const bool before = discardAny_ && packet_->pts != AV_NOPTS_VALUE && packet_->pts < discardBefore_;
        codec_->skip_frame = before ? AVDISCARD_NONREF : AVDISCARD_DEFAULT;
      }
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

bool VideoReader::next(VideoFrame* out) {
  if (codec_ == nullptr) return false;
  if (held_) {
    held_ = false;
    *out = heldFrame_;
    return true;
  }
  while (decodeOne()) {
    const int64_t stamp = frame_->best_effort_timestamp;
    if (!haveFirst_) {
      haveFirst_ = true;
      firstStamp_ = stamp;
    }
    const double time = timeOf(stamp);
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
  return false;
}

bool VideoReader::frameNotFound(int64_t index, double time) {
  if (error_.empty())
    error_ = path_ + ": frame " + std::to_string(index + 1) + " at " + std::to_string(time) +
             " s did not come again as it was numbered";
  return false;
}

// Seeks to the keyframe at or before the frame, if the index has one beyond
// what the decoder was given, and decodes on to the frame itself (held for
// next()).
VideoReader::Seek VideoReader::seekNear(int64_t index, double time, double tolerance) {
  AVStream* st = format_->streams[stream_];
  const int64_t target = firstStamp_ + std::llround((time - tolerance) / av_q2d(st->time_base));
  const AVIndexEntry* key = avformat_index_get_entry_from_timestamp(st, target, AVSEEK_FLAG_BACKWARD);
  if (key == nullptr || (sentAny_ && key->timestamp <= sentStamp_)) return Seek::NotWorth;
  if (av_seek_frame(format_, stream_, target, AVSEEK_FLAG_BACKWARD) < 0) return Seek::Missed;
  ++jumps_;
  avcodec_flush_buffers(codec_);
  draining_ = ended_ = false;
  sentAny_ = false;
  return decodeOnTo(index, time, tolerance, true) ? Seek::Found : Seek::Missed;
}

// Decodes on to the frame of that time and holds it for next() as frame
// `index`; the frames before it are dropped (after a seek, also those out
// before the first keyframe, which lean on pictures before the seek). Those
// no other frame refers to are not decoded: the frames are told apart by
// their times, so the ones left out need not be counted.
bool VideoReader::decodeOnTo(int64_t index, double time, double tolerance, bool afterSeek) {
  discardAny_ = true;
  discardBefore_ = firstStamp_ + std::llround((time - tolerance) / av_q2d(format_->streams[stream_]->time_base));
  bool keySeen = !afterSeek;
  bool found = false;
  while (decodeOne()) {
    keySeen = keySeen || isKeyframe(frame_);
    const double t = timeOf(frame_->best_effort_timestamp);
    if (!keySeen || t < time - tolerance || (!afterSeek && t <= lastTime_)) continue;
    if (t > time + tolerance) break;
    nextIndex_ = index + 1;
    lastTime_ = t;
    heldFrame_ = {frame_, index, t};
    held_ = true;
    found = true;
    break;
  }
  discardAny_ = false;
  return found;
}

bool VideoReader::skipTo(int64_t index, double time, double tolerance, bool mayJump) {
  if (codec_ == nullptr) return false;
  if (held_ && heldFrame_.index == index) return true;
  if (held_ ? heldFrame_.index > index : index < nextIndex_) return frameNotFound(index, time);
  held_ = false;
  VideoFrame f;
  if (index > 0 && !haveFirst_) {
    // Matroska reads its index (the cues) at its first seek: one to the
    // start, before anything is read, gives the index without a cost. (Not
    // elsewhere: a file without an index may seek to a packet after the start.)
    AVStream* st = format_->streams[stream_];
    if (mayJump && !sentAny_ && avformat_index_get_entries_count(st) < 2 &&
        std::strncmp(format_->iformat->name, "matroska", 8) == 0)
      av_seek_frame(format_, stream_, st->start_time != AV_NOPTS_VALUE ? st->start_time : 0, AVSEEK_FLAG_BACKWARD);
    if (!next(&f)) return frameNotFound(index, time);  // the first stamp
  }
  if (index == nextIndex_) return true;
  const Seek seek = mayJump && !seekMissed_ ? seekNear(index, time, tolerance) : Seek::NotWorth;
  if (seek == Seek::Found) return true;
  if (seek == Seek::Missed) {
    // Where the seek went the numbering is lost: from the start again, and
    // no more seeking in this file.
    const int64_t made = jumps_, decoded = decoded_;
    std::string e;
    if (!open(path_, threads_, &e)) {
      error_ = e;
      return false;
    }
    jumps_ = made;
    decoded_ = decoded;
    seekMissed_ = true;
  }
  if (mayJump && !seekMissed_) return decodeOnTo(index, time, tolerance, false) || frameNotFound(index, time);
  while (nextIndex_ < index)
    if (!next(&f)) return frameNotFound(index, time);
  return true;
}
