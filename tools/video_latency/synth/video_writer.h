#pragma once
// Encodes packed RGB frames into a video file with libavcodec and
// libavformat; the container comes from the file name's extension.
#include <cstdint>
#include <string>
#include <vector>

struct AVCodecContext;
struct AVFormatContext;
struct AVFrame;
struct AVPacket;
struct AVStream;
struct SwsContext;

struct WriterSettings {
  std::string codec = "ffv1";  // any FFmpeg encoder name: ffv1, libx264, mpeg4, ...
  double fps = 240.0;          // nominal rate
  bool exactTimes = false;     // timestamps in 1/90000 s from the frame times (variable rate)
  int quality = 20;            // libx264 crf, mpeg4 quantiser
  int threads = 0;
  // A mono sound track, its first sample at the first frame's time: 16-bit PCM,
  // or ALAC where the container takes no PCM (MP4); or any FFmpeg sound
  // encoder named here (aac, libopus, ...).
  std::vector<float> audio;
  int audioRate = 48000;
  std::string audioCodec;
};

class VideoWriter {
 public:
  VideoWriter() = default;
  VideoWriter(const VideoWriter&) = delete;
  VideoWriter& operator=(const VideoWriter&) = delete;
  ~VideoWriter();

  bool open(const std::string& path, int width, int height, const WriterSettings& settings, std::string* error);
  // time: seconds from the first frame; frames come in order.
  bool write(const std::vector<uint8_t>& rgb, double time, std::string* error);
  bool finish(std::string* error);

 private:
  bool drain(bool flushing, std::string* error);
  // The sound up to `time` seconds (all of it when negative).
  bool writeAudio(double time, std::string* error);
  bool openAudio(int rate, const std::string& encoder, std::string* error);
  bool writePcm(const std::vector<float>& sound, int64_t start, std::string* error);
  bool encodeAudio(const std::vector<float>& sound, int64_t start, std::string* error);
  bool writeAudioPacket(AVPacket* packet, std::string* error);
  void close();

  AVFormatContext* format_ = nullptr;
  AVCodecContext* codec_ = nullptr;
  AVStream* stream_ = nullptr;
  AVStream* audioStream_ = nullptr;
  AVCodecContext* audioCodec_ = nullptr;  // none for PCM, written as it is
  AVFrame* audioFrame_ = nullptr;
  size_t audioWritten_ = 0;
  AVFrame* frame_ = nullptr;
  AVPacket* packet_ = nullptr;
  SwsContext* sws_ = nullptr;
  std::vector<uint8_t> padded_;
  WriterSettings settings_;
  int64_t count_ = 0;
  int64_t lastPts_ = -1;
  bool headerWritten_ = false;
};
