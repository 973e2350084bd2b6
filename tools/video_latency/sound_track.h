#pragma once
// The recording's sound, when it has any: its best audio stream decoded with
// libavcodec and mixed down to one channel, on the video's clock.
#include <string>
#include <vector>

struct SoundTrack {
  bool present = false;  // the file has an audio stream
  std::string codec;
  int rate = 0;
  int channels = 0;
  double start = 0.0;  // the first sample's time, seconds after the first video frame
  double duration = 0.0;       // seconds of sound
  std::vector<float> samples;  // the channels' mean, full scale 1
};

struct AVCodecContext;
struct AVFrame;
struct AVPacket;
class VideoReader;

// Decodes the sound from the packets the video's decoding reads, so that
// the file is read once.
class SoundReader {
 public:
  SoundReader() = default;
  SoundReader(const SoundReader&) = delete;
  SoundReader& operator=(const SoundReader&) = delete;
  ~SoundReader();
  // Before the reader's first frame: takes the packets of the file's best
  // audio stream, if it has one, as the reader reads them.
  void listen(VideoReader* reader);
  // After the reader's last frame (videoStart: the first video frame's time
  // on the file's clock, seconds). False with *error when the sound is there
  // but cannot be decoded.
  bool finish(double videoStart, SoundTrack* out, std::string* error);

 private:
  void take(const AVPacket* packet);
  void receive();

  SoundTrack track_;
  std::string error_;
  AVCodecContext* codec_ = nullptr;
  AVFrame* frame_ = nullptr;
  double timeBase_ = 0.0;
  bool first_ = true;
  double firstStamp_ = 0.0;  // the first sample's time on the file's clock
};
