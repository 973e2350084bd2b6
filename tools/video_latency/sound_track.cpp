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
  const uint8_t* p = planar ? f->extended_data[c] + static_cast<size_t>(i) * size
                            : f->extended_data[0] + (static_cast<size_t>(i) * channels + c) * size;
  switch (av_get_packed_sample_fmt(format)) {
    case AV_SAMPLE_FMT_U8: return (*p - 128) / 128.0;
    case AV_SAMPLE_FMT_S16: { int16_t v; std::memcpy(&v, p, 2); return v / 32768.0; }
    case AV_SAMPLE_FMT_S32: { int32_t v; std::memcpy(&v, p, 4); return v / 2147483648.0; }
    case AV_SAMPLE_FMT_S64: { int64_t v; std::memcpy(&v, p, 8); return static_cast<double>(v) / 9223372036854775808.0; }
    case AV_SAMPLE_FMT_FLT: { float v; std::memcpy(&v, p, 4); return v; }
    case AV_SAMPLE_FMT_DBL: { double v; std::memcpy(&v, p, 8); return v; }
    default: return 0.0;
  }
}

struct Decoder {
  AVFormatContext* format = nullptr;
  AVCodecContext* codec = nullptr;
  AVPacket* packet = nullptr;
  AVFrame* frame = nullptr;
  ~Decoder() {
    av_frame_free(&frame);
    av_packet_free(&packet);
    avcodec_free_context(&codec);
    avformat_close_input(&format);
  }
};

}  // namespace

bool readSoundTrack(const std::string& path, double videoStart, SoundTrack* out, std::string* error) {
  *out = SoundTrack{};
  Decoder d;
  if (avformat_open_input(&d.format, path.c_str(), nullptr, nullptr) < 0 ||
      avformat_find_stream_info(d.format, nullptr) < 0)
    return true;  // the video pass reports what is wrong with the file
  const AVCodec* decoder = nullptr;
  const int stream = av_find_best_stream(d.format, AVMEDIA_TYPE_AUDIO, -1, -1, &decoder, 0);
  if (stream == AVERROR_STREAM_NOT_FOUND) return true;
  out->present = true;
  const AVStream* s = d.format->streams[stream];
  out->codec = avcodec_get_name(s->codecpar->codec_id);
  if (stream < 0 || decoder == nullptr) {
    *error = "no decoder for its sound codec " + out->codec;
    return false;
  }
  d.codec = avcodec_alloc_context3(decoder);
  avcodec_parameters_to_context(d.codec, s->codecpar);
  if (avcodec_open2(d.codec, decoder, nullptr) < 0) {
    *error = "cannot start the " + out->codec + " sound decoder";
    return false;
  }
  out->rate = d.codec->sample_rate;
  out->channels = d.codec->ch_layout.nb_channels;
  if (out->rate <= 0 || out->channels <= 0) {
    *error = "its sound stream has no sample rate or channels";
    return false;
  }
  d.packet = av_packet_alloc();
  d.frame = av_frame_alloc();
  bool first = true;
  auto take = [&]() {
    while (avcodec_receive_frame(d.codec, d.frame) == 0) {
      if (first) {
        const int64_t stamp = d.frame->best_effort_timestamp;
        out->start = (stamp == AV_NOPTS_VALUE ? 0.0 : static_cast<double>(stamp) * av_q2d(s->time_base)) - videoStart;
        first = false;
      }
      const int channels = d.frame->ch_layout.nb_channels > 0 ? d.frame->ch_layout.nb_channels : out->channels;
      for (int i = 0; i < d.frame->nb_samples; ++i) {
        double sum = 0.0;
        for (int c = 0; c < channels; ++c) sum += sampleOf(d.frame, c, i, channels);
        out->samples.push_back(static_cast<float>(sum / channels));
      }
    }
  };
  while (av_read_frame(d.format, d.packet) >= 0) {
    if (d.packet->stream_index == stream && avcodec_send_packet(d.codec, d.packet) >= 0) take();
    av_packet_unref(d.packet);
  }
  avcodec_send_packet(d.codec, nullptr);
  take();
  out->duration = static_cast<double>(out->samples.size()) / out->rate;
  return true;
}
