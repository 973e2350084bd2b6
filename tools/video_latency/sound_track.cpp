/*
 * Decodes an audio stream to mono floats from packets the video reader hands over, so listen()
 * must come before the reading and finish() after it. listen() opens the decoder and registers
 * take(), which sends a packet and has receive() drain the decoded frames into track_. A failure
 * noticed in listen() waits in error_ until finish() reports it; otherwise finish() flushes the
 * decoder and places the sound on the video's clock.
 */
#include "sound_track.h"

#include "video_reader.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include <cstring>

namespace {

// One sample of channel c, frame i, of a decoded frame in any PCM layout.
double sampleOf(const AVFrame* f, int c, int i, int channels) {
  const AVSampleFormat format = static_cast<AVSampleFormat>(f->format);
  const bool planar = av_sample_fmt_is_planar(format) != 0;
  const int size = av_get_bytes_per_sample(format);
  // Planar layouts give each channel its own buffer; packed ones interleave them, so with 2
  // channels, frame 3 of channel 1 is sample 3 * 2 + 1 = 7.
  const uint8_t* p = planar ? f->extended_data[c] + static_cast<size_t>(i) * size
                            : f->extended_data[0] + (static_cast<size_t>(i) * channels + c) * size;
  switch (av_get_packed_sample_fmt(format)) {
    // Unsigned bytes are centred on 128: 0 gives -1 and 192 gives 0.5.
    case AV_SAMPLE_FMT_U8: return (*p - 128) / 128.0;
    case AV_SAMPLE_FMT_S16: { int16_t v; std::memcpy(&v, p, 2); return v / 32768.0; }
    case AV_SAMPLE_FMT_S32: { int32_t v; std::memcpy(&v, p, 4); return v / 2147483648.0; }
    case AV_SAMPLE_FMT_S64: { int64_t v; std::memcpy(&v, p, 8); return static_cast<double>(v) / 9223372036854775808.0; }
    case AV_SAMPLE_FMT_FLT: { float v; std::memcpy(&v, p, 4); return v; }
    case AV_SAMPLE_FMT_DBL: { double v; std::memcpy(&v, p, 8); return v; }
    default: return 0.0;
  }
}

}  // namespace

// Both calls accept null pointers, so this also holds when listen() returned early or never ran.
SoundReader::~SoundReader() {
  av_frame_free(&frame_);
  avcodec_free_context(&codec_);
}

void SoundReader::listen(VideoReader* reader) {
  track_ = SoundTrack{};
  AVFormatContext* format = reader->demuxer();
  if (format == nullptr) return;
  const AVCodec* decoder = nullptr;
  const int stream = av_find_best_stream(format, AVMEDIA_TYPE_AUDIO, -1, -1, &decoder, 0);
  if (stream == AVERROR_STREAM_NOT_FOUND) return;
  track_.present = true;
  const AVStream* s = format->streams[stream];
  track_.codec = avcodec_get_name(s->codecpar->codec_id);
  if (stream < 0 || decoder == nullptr) {
    error_ = "no decoder for its sound codec " + track_.codec;
    return;
  }
  codec_ = avcodec_alloc_context3(decoder);
  avcodec_parameters_to_context(codec_, s->codecpar);
  // The decoder drops an encoder's priming samples (Opus's pre-skip, AAC's)
  // and moves the frames' stamps past them only when it knows their time base.
  codec_->pkt_timebase = s->time_base;
  if (avcodec_open2(codec_, decoder, nullptr) < 0) {
    error_ = "cannot start the " + track_.codec + " sound decoder";
    return;
  }
  track_.rate = codec_->sample_rate;
  track_.channels = codec_->ch_layout.nb_channels;
  if (track_.rate <= 0 || track_.channels <= 0) {
    error_ = "its sound stream has no sample rate or channels";
    return;
  }
  frame_ = av_frame_alloc();
  timeBase_ = av_q2d(s->time_base);
  // The callback holds this object's address, so the reader must not deliver packets after the
  // object is gone.
  reader->passPacketsOf(stream, [this](const AVPacket* packet) { take(packet); });
}

void SoundReader::take(const AVPacket* packet) {
  // Draining after each packet leaves the decoder room for the next one.
  if (avcodec_send_packet(codec_, packet) >= 0) receive();
}

void SoundReader::receive() {
  while (avcodec_receive_frame(codec_, frame_) == 0) {
    // Only the first frame's stamp is kept; later samples are placed by their count at the sample
    // rate.
    if (first_) {
      const int64_t stamp = frame_->best_effort_timestamp;
      firstStamp_ = stamp == AV_NOPTS_VALUE ? 0.0 : static_cast<double>(stamp) * timeBase_;
      first_ = false;
    }
    const int channels = frame_->ch_layout.nb_channels > 0 ? frame_->ch_layout.nb_channels : track_.channels;
    for (int i = 0; i < frame_->nb_samples; ++i) {
      double sum = 0.0;
      for (int c = 0; c < channels; ++c) sum += sampleOf(frame_, c, i, channels);
      track_.samples.push_back(static_cast<float>(sum / channels));
    }
  }
}

bool SoundReader::finish(double videoStart, SoundTrack* out, std::string* error) {
  if (!error_.empty()) {
    *out = track_;
    *error = error_;
    return false;
  }
  if (track_.present) {
    // A null packet starts the drain: the decoder then gives up frames it still holds.
    avcodec_send_packet(codec_, nullptr);
    receive();
    // Negative when the sound begins before the picture: 0.98 - 1.00 = -0.02.
    if (!first_) track_.start = firstStamp_ - videoStart;
    track_.duration = static_cast<double>(track_.samples.size()) / track_.rate;
  }
  *out = std::move(track_);
  track_ = SoundTrack{};
  return true;
}
