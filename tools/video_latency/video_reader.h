#pragma once
// Decodes the video stream of a file with libavformat and libavcodec and
// hands out its frames in display order with their real timestamps.
#include <cstdint>
#include <string>

struct AVCodecContext;
struct AVFormatContext;
struct AVFrame;
struct AVPacket;

struct VideoFrame {
  const AVFrame* frame = nullptr;  // valid until the next call of next()
  int64_t index = 0;               // 0 for the first frame handed out
  double time = 0.0;               // seconds after the first frame
};

class VideoReader {
 public:
  VideoReader() = default;
  VideoReader(const VideoReader&) = delete;
  VideoReader& operator=(const VideoReader&) = delete;
  ~VideoReader();

  // threads: decoder threads, 0 for the library's choice.
  bool open(const std::string& path, int threads, std::string* error);
  // False at the end of the stream, or on a decoding error (then error() is set).
  bool next(VideoFrame* out);
  const std::string& error() const { return error_; }

  int width() const;
  int height() const;
  std::string codecName() const;
  // Frames whose timestamp did not come after the one before; they are skipped.
  int64_t skippedFrames() const { return skipped_; }
  // The first frame's timestamp on the file's clock, seconds (where other
  // streams, the sound, are placed).
  double firstStampSeconds() const;
  // The resolution the file stores the frames' timestamps to, seconds.
  double timeBaseSeconds() const;

 private:
  bool receive(VideoFrame* out);
  void close();

  std::string path_;
  std::string error_;
  AVFormatContext* format_ = nullptr;
  AVCodecContext* codec_ = nullptr;
  AVPacket* packet_ = nullptr;
  AVFrame* frame_ = nullptr;
  int stream_ = -1;
  bool draining_ = false;
  bool ended_ = false;
  bool haveFirst_ = false;
  int64_t firstStamp_ = 0;
  double lastTime_ = 0.0;
  int64_t nextIndex_ = 0;
  int64_t skipped_ = 0;
};

// FFmpeg's text for an error code.
std::string ffmpegError(int code);
