/*
 * Encodes RGB pictures, and a mono sound track if the settings hold one, into a video file through
 * FFmpeg. open sets up the container, the encoders and the header; each write first sends the
 * sound due by that picture's time, then converts and encodes the picture, and drain passes the
 * finished packets to the muxer. finish flushes both encoders and writes the trailer, and close
 * frees everything. The calls have to come as open, write for each picture in time order, then
 * finish. PCM sound skips the encoder and goes to the muxer directly.
 */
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

// Ticks per second when frames carry their own times. write also compares the time base with this
// value to decide whether to stamp by time or by frame count.
constexpr int kExactTimeBase = 90000;
constexpr size_t kReadPadding = 64;

// RGB where the encoder keeps it (lossless stays lossless), else 4:2:0 as cameras store.
AVPixelFormat pickFormat(const AVCodec* codec) {
  const AVPixelFormat preferred[] = {AV_PIX_FMT_BGR0, AV_PIX_FMT_GBRP, AV_PIX_FMT_YUV420P};
  // An encoder without a list gets 4:2:0. Otherwise the order above decides, not the encoder's
  // own, and its first format is the fallback when none of the three is offered.
  if (codec->pix_fmts == nullptr) return AV_PIX_FMT_YUV420P;
  for (AVPixelFormat want : preferred)
    for (const AVPixelFormat* f = codec->pix_fmts; *f != AV_PIX_FMT_NONE; ++f)
      if (*f == want) return want;
  return codec->pix_fmts[0];
}

// A sample format the encoder takes, 16-bit or float, packed or planar.
AVSampleFormat soundFormat(const AVCodec* codec) {
  const AVSampleFormat preferred[] = {AV_SAMPLE_FMT_S16P, AV_SAMPLE_FMT_S16, AV_SAMPLE_FMT_FLTP, AV_SAMPLE_FMT_FLT};
  if (codec->sample_fmts == nullptr) return AV_SAMPLE_FMT_S16;
  for (AVSampleFormat want : preferred)
    for (const AVSampleFormat* f = codec->sample_fmts; *f != AV_SAMPLE_FMT_NONE; ++f)
      if (*f == want) return want;
  // encodeAudio can fill only the four formats above, so anything else is reported as none, and
  // openAudio turns that into an error.
  return AV_SAMPLE_FMT_NONE;
}

// Clamped before scaling, because a louder sum of tones would overflow 16 bits. Full scale gives
// 32767 and -32767, and 0.5 gives 16384.
int16_t sixteenBit(float v) { return static_cast<int16_t>(std::lround(std::clamp(v, -1.0f, 1.0f) * 32767.0f)); }

}  // namespace

// Without finish, the trailer is still written if the header was, but frames held back in the
// encoders are not flushed.
VideoWriter::~VideoWriter() { close(); }

// Also runs at the start of open and after a failed open, so it has to cope with a writer that is
// only partly set up: the pointers may be null. The trailer comes first because it still needs the
// container and its open output.
void VideoWriter::close() {
  if (format_ && headerWritten_) av_write_trailer(format_);
  headerWritten_ = false;
  sws_freeContext(sws_);
  sws_ = nullptr;
  av_frame_free(&frame_);
  av_packet_free(&packet_);
  avcodec_free_context(&codec_);
  av_frame_free(&audioFrame_);
  avcodec_free_context(&audioCodec_);
  // Formats marked AVFMT_NOFILE do their own output, so open made no file handle for them.
  if (format_ && !(format_->oformat->flags & AVFMT_NOFILE)) avio_closep(&format_->pb);
  avformat_free_context(format_);
  format_ = nullptr;
  // The stream itself belonged to the container and went with it. Null here is what tells
  // writeAudio that there is no sound.
  audioStream_ = nullptr;
}

// The encoder asked for; without one, 16-bit PCM where the container takes it
// (Matroska, NUT, AVI, MOV), else ALAC, as lossless, which MP4 takes and PCM
// it does not.
bool VideoWriter::openAudio(int rate, const std::string& encoder, std::string* error) {
  // The stream has to exist before the header is written, so open calls this first. The time base
  // of one sample is only a request, which the muxer may replace when it writes the header.
  audioStream_ = avformat_new_stream(format_, nullptr);
  AVCodecParameters* a = audioStream_->codecpar;
  audioStream_->time_base = AVRational{1, rate};
  if (encoder.empty() && avformat_query_codec(format_->oformat, AV_CODEC_ID_PCM_S16LE, FF_COMPLIANCE_NORMAL) == 1) {
    // PCM needs no encoder, so the stream is described by hand and audioCodec_ stays null;
    // writeAudio takes that as the sign to use writePcm. One channel of 16 bits makes a block of 2
    // bytes, and 48000 samples a second would make 768000 bits a second.
    a->codec_type = AVMEDIA_TYPE_AUDIO;
    a->codec_id = AV_CODEC_ID_PCM_S16LE;
    a->format = AV_SAMPLE_FMT_S16;
    a->sample_rate = rate;
    av_channel_layout_default(&a->ch_layout, 1);
    a->bits_per_coded_sample = 16;
    a->block_align = 2;
    a->bit_rate = 16LL * rate;
    return true;
  }
  const AVCodec* codec = encoder.empty() ? avcodec_find_encoder(AV_CODEC_ID_ALAC) : avcodec_find_encoder_by_name(encoder.c_str());
  if (codec == nullptr || codec->type != AVMEDIA_TYPE_AUDIO) {
    *error = "no sound encoder " + (encoder.empty() ? std::string("alac") : encoder);
    return false;
  }
  // 1: taken, 0: refused, below 0: the muxer keeps no list (MPEG-TS), so an
  // encoder asked for by name is tried there and the header says.
  const int taken = avformat_query_codec(format_->oformat, codec->id, FF_COMPLIANCE_NORMAL);
  if (encoder.empty() ? taken != 1 : taken == 0) {
    *error = std::string("the ") + format_->oformat->name + " container takes " +
             (encoder.empty() ? std::string("neither 16-bit PCM nor ALAC") : "no " + encoder) +
             " sound: write the clip with --cue-sound as .mkv, .nut, .mov or .mp4, or name an encoder it takes"
             " with --sound-codec";
    return false;
  }
  audioCodec_ = avcodec_alloc_context3(codec);
  audioCodec_->sample_fmt = soundFormat(codec);
  audioCodec_->sample_rate = rate;
  av_channel_layout_default(&audioCodec_->ch_layout, 1);
  audioCodec_->time_base = AVRational{1, rate};
  // Such containers keep the codec's setup data in their own header instead of in the packets. The
  // flag counts only if set before the encoder is opened.
  if (format_->oformat->flags & AVFMT_GLOBALHEADER) audioCodec_->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
  // A missing sample format becomes an error code here, so the encoder is not opened with it and
  // the message below covers both cases.
  const int r = audioCodec_->sample_fmt == AV_SAMPLE_FMT_NONE ? AVERROR(EINVAL) : avcodec_open2(audioCodec_, codec, nullptr);
  if (r < 0) {
    *error = std::string("cannot start the ") + codec->name + " sound encoder: " + ffmpegError(r);
    return false;
  }
  // Copied after opening, since the encoder fills in its setup data and frame size only then.
  avcodec_parameters_from_context(a, audioCodec_);
  audioFrame_ = av_frame_alloc();
  return audioFrame_ != nullptr;
}

bool VideoWriter::open(const std::string& path, int width, int height, const WriterSettings& s, std::string* error) {
  // Lets one writer be used for several files: whatever an earlier open left behind is released
  // first.
  close();
  av_log_set_level(AV_LOG_ERROR);
  settings_ = s;
  count_ = 0;
  // One below the first valid stamp, so that a first frame at 0 is not pushed on by write.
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
  // A whole rate such as 240 gets a time base of 1/240 and frames are simply counted. 29.97
  // differs from 30, so it gets 1/90000, where a frame lasts about 3003 ticks.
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
    // FFmpeg takes the quantiser in lambda units, and only with the flag above. write sets it
    // again on each frame.
    codec_->global_quality = FF_QP2LAMBDA * s.quality;
  }
  int r = avcodec_open2(codec_, codec, nullptr);
  if (r < 0) {
    *error = "cannot start the " + s.codec + " encoder: " + ffmpegError(r);
    return false;
  }
  avcodec_parameters_from_context(stream_->codecpar, codec_);
  // Again only a request: writing the header may change it, which is why drain rescales each
  // packet.
  stream_->time_base = codec_->time_base;
  stream_->avg_frame_rate = codec_->framerate;
  // Both streams have to be complete before avformat_write_header below, as none can be added
  // after it.
  if (!s.audio.empty() && !openAudio(s.audioRate, s.audioCodec, error)) return false;
  audioWritten_ = 0;
  if (!(format_->oformat->flags & AVFMT_NOFILE) && (r = avio_open(&format_->pb, path.c_str(), AVIO_FLAG_WRITE)) < 0) {
    *error = "cannot write " + path + ": " + ffmpegError(r);
    return false;
  }
  if ((r = avformat_write_header(format_, nullptr)) < 0) {
    *error = "cannot write the header of " + path + ": " + ffmpegError(r);
    return false;
  }
  // From here on close owes the file a trailer, even if a later step of open fails.
  headerWritten_ = true;
  frame_ = av_frame_alloc();
  // av_frame_get_buffer sizes the planes from these three fields, so they have to be set first.
  frame_->format = codec_->pix_fmt;
  frame_->width = width;
  frame_->height = height;
  if (av_frame_get_buffer(frame_, 0) < 0) {
    *error = "out of memory";
    return false;
  }
  packet_ = av_packet_alloc();
  // Both sizes are the same, so this only converts the pixel format and does not scale.
  sws_ = sws_getContext(width, height, AV_PIX_FMT_RGB24, width, height, codec_->pix_fmt, SWS_POINT, nullptr, nullptr,
                        nullptr);
  return sws_ != nullptr;
}

bool VideoWriter::drain(bool flushing, std::string* error) {
  for (;;) {
    const int r = avcodec_receive_packet(codec_, packet_);
    // EAGAIN means the encoder wants more input before it gives another packet. The end of the
    // stream is the normal finish of a flush, but an error at any other time.
    if (r == AVERROR(EAGAIN) || (flushing && r == AVERROR_EOF)) return true;
    if (r < 0) {
      *error = "encoding failed: " + ffmpegError(r);
      return false;
    }
    // From the encoder's ticks to the muxer's: stamp 6 at 1/240 s becomes 25 where the muxer
    // counts milliseconds.
    av_packet_rescale_ts(packet_, codec_->time_base, stream_->time_base);
    packet_->stream_index = stream_->index;
    // The muxer takes over the packet's data and leaves packet_ blank, so the same one serves the
    // next round.
    const int w = av_interleaved_write_frame(format_, packet_);
    if (w < 0) {
      *error = "writing failed: " + ffmpegError(w);
      return false;
    }
  }
}

bool VideoWriter::writeAudio(double time, std::string* error) {
  // A time of zero or more sends the sound due by then, which keeps the two streams close together
  // in the file; a negative time sends all the rest and flushes the encoder.
  if (audioStream_ == nullptr) return true;
  // PCM in chunks of 1024; an encoder's in whole frames of its size, the last
  // one short (or filled with silence where the encoder takes no short frame).
  const size_t chunk = audioCodec_ && audioCodec_->frame_size > 0 ? static_cast<size_t>(audioCodec_->frame_size) : 1024;
  const std::vector<float>& sound = settings_.audio;
  const size_t until =
      time < 0.0 ? sound.size()
                 : std::min(sound.size(), static_cast<size_t>(std::max(0.0, time * settings_.audioRate)));
  // An encoder waits for a full chunk: at 48000 Hz, time 0.03 makes 1440 samples due, so one chunk
  // of 1024 goes out and 416 wait for a later call. PCM does not wait, and as n is limited by the
  // end of the track and not by `until`, it may run ahead by less than one chunk.
  while (audioWritten_ < until && (time < 0.0 || until - audioWritten_ >= chunk || !audioCodec_)) {
    const size_t n = std::min(chunk, sound.size() - audioWritten_);
    std::vector<float> part(sound.begin() + static_cast<std::ptrdiff_t>(audioWritten_),
                            sound.begin() + static_cast<std::ptrdiff_t>(audioWritten_ + n));
    if (audioCodec_ && audioCodec_->frame_size > 0 &&
        !(audioCodec_->codec->capabilities & (AV_CODEC_CAP_SMALL_LAST_FRAME | AV_CODEC_CAP_VARIABLE_FRAME_SIZE)))
      part.resize(chunk, 0.0f);
    // The stamp is the index of the chunk's first sample, so it is taken before the count moves
    // on.
    const int64_t start = static_cast<int64_t>(audioWritten_);
    audioWritten_ += n;
    if (audioCodec_ ? !encodeAudio(part, start, error) : !writePcm(part, start, error)) return false;
  }
  // The loop never passes an empty part, so an empty one can stand for the flush.
  if (time < 0.0 && audioCodec_) return encodeAudio({}, 0, error);
  return true;
}

bool VideoWriter::writePcm(const std::vector<float>& sound, int64_t start, std::string* error) {
  AVPacket* p = av_packet_alloc();
  // Two bytes for each sample.
  if (p == nullptr || av_new_packet(p, static_cast<int>(2 * sound.size())) < 0) {
    av_packet_free(&p);
    *error = "out of memory";
    return false;
  }
  for (size_t i = 0; i < sound.size(); ++i) {
    const int16_t code = sixteenBit(sound[i]);
    std::memcpy(p->data + 2 * i, &code, 2);
  }
  // PCM packets are never reordered, so both stamps are the same sample index.
  p->pts = p->dts = start;
  p->duration = static_cast<int64_t>(sound.size());
  return writeAudioPacket(p, error);
}

// An empty `sound` flushes the encoder.
bool VideoWriter::encodeAudio(const std::vector<float>& sound, int64_t start, std::string* error) {
  int r = 0;
  if (sound.empty()) {
    r = avcodec_send_frame(audioCodec_, nullptr);
  } else {
    // The encoder may still hold the last buffer, so each chunk gets a new one. Unreferencing also
    // resets the frame's fields, which is why all of them are set again.
    av_frame_unref(audioFrame_);
    audioFrame_->format = audioCodec_->sample_fmt;
    audioFrame_->sample_rate = settings_.audioRate;
    audioFrame_->nb_samples = static_cast<int>(sound.size());
    av_channel_layout_default(&audioFrame_->ch_layout, 1);
    if (av_frame_get_buffer(audioFrame_, 0) < 0) {
      *error = "out of memory";
      return false;
    }
    // One channel: packed and planar are laid out alike.
    const bool wide = av_get_packed_sample_fmt(audioCodec_->sample_fmt) == AV_SAMPLE_FMT_FLT;
    for (size_t i = 0; i < sound.size(); ++i) {
      if (wide) {
        const float v = std::clamp(sound[i], -1.0f, 1.0f);
        std::memcpy(audioFrame_->data[0] + 4 * i, &v, 4);
      } else {
        const int16_t code = sixteenBit(sound[i]);
        std::memcpy(audioFrame_->data[0] + 2 * i, &code, 2);
      }
    }
    audioFrame_->pts = start;
    r = avcodec_send_frame(audioCodec_, audioFrame_);
  }
  if (r < 0) {
    *error = "encoding the sound failed: " + ffmpegError(r);
    return false;
  }
  // One chunk may yield no packet or several, so this reads until the encoder wants input or,
  // after a flush, has ended. Each round needs a new packet because writeAudioPacket frees the one
  // it is given.
  for (;;) {
    AVPacket* p = av_packet_alloc();
    r = p ? avcodec_receive_packet(audioCodec_, p) : AVERROR(ENOMEM);
    if (r == AVERROR(EAGAIN) || r == AVERROR_EOF) {
      av_packet_free(&p);
      return true;
    }
    if (r < 0) {
      av_packet_free(&p);
      *error = "encoding the sound failed: " + ffmpegError(r);
      return false;
    }
    if (!writeAudioPacket(p, error)) return false;
  }
}

// Takes the packet, stamped in samples; rescaled to whatever time base the muxer chose.
bool VideoWriter::writeAudioPacket(AVPacket* p, std::string* error) {
  // PCM stamps and the encoder's time base both count samples, so one conversion serves both.
  av_packet_rescale_ts(p, AVRational{1, settings_.audioRate}, audioStream_->time_base);
  p->stream_index = audioStream_->index;
  const int w = av_interleaved_write_frame(format_, p);
  // Freed whether or not the write succeeded, so callers must not touch the packet afterwards.
  av_packet_free(&p);
  if (w < 0) {
    *error = "writing the sound failed: " + ffmpegError(w);
    return false;
  }
  return true;
}

bool VideoWriter::write(const std::vector<uint8_t>& rgb, double time, std::string* error) {
  // Sound goes first, so that the samples due before this picture reach the muxer ahead of it.
  if (!writeAudio(time, error)) return false;
  // The encoder may still refer to the last picture; in that case the frame gets its own copy
  // instead of changing pixels not yet encoded.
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
  // With the fine time base 0.5 s becomes 45000. With a whole rate the frame count is the stamp,
  // and `time` matters only for the sound.
  int64_t pts = codec_->time_base.den == kExactTimeBase ? std::llround(time * kExactTimeBase) : count_;
  // Stamps have to rise strictly. Two times that round to the same tick would collide, so the
  // later one moves on by a tick.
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
  // Emptied after each picture, so the encoder has room to accept the next one.
  return drain(false, error);
}

bool VideoWriter::finish(std::string* error) {
  // A null frame tells the encoder that no more pictures come and makes it release those it holds
  // back. AVERROR_EOF means that it was told so before, which is no failure.
  const int r = avcodec_send_frame(codec_, nullptr);
  if (r < 0 && r != AVERROR_EOF) {
    *error = "encoding failed: " + ffmpegError(r);
    return false;
  }
  // The last pictures go out first, then the rest of the sound; both have to be in the file before
  // the trailer.
  if (!drain(true, error) || !writeAudio(-1.0, error)) return false;
  const int t = av_write_trailer(format_);
  // Cleared before the result is checked, so that close does not write a second trailer after a
  // failure.
  headerWritten_ = false;
  if (t < 0) {
    *error = "cannot finish the file: " + ffmpegError(t);
    return false;
  }
  close();
  return true;
}
