#pragma once
// Decodes the video stream of a file with libavformat and libavcodec and
// hands out its frames in display order with their real timestamps; a pass
// that needs only some frames jumps over the rest by the file's index.
#include <cstdint>
#include <functional>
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
  // Makes the frame that a pass from the start numbered `index` and timed
  // `time` (to within tolerance, where the times were put back on a steady
  // rate) the one next() hands out next (forward only). With mayJump, and
  // where the file's index has a keyframe at or before it beyond what was
  // already decoded, seeks there and decodes from it (the frames before the
  // first keyframe out dropped); otherwise, or when the seek does not come
  // to it, decodes on (or from the start again). With mayJump the frame is
  // found by its time, and the frames no other frame refers to that come
  // before it are not decoded at all; without, by counting every frame.
  // False when no such frame comes (error() then says which).
  bool skipTo(int64_t index, double time, double tolerance, bool mayJump);
  // Seeks made, and frames out of the decoder (handed out or not), since open().
  int64_t jumps() const { return jumps_; }
  int64_t decodedFrames() const { return decoded_; }
  // A seek did not come to its frame; the file was read from the start again.
  bool seekMissed() const { return seekMissed_; }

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
  // The file as opened, for a pass that reads another of its streams on
  // the way (the sound) rather than reading the file again.
  AVFormatContext* demuxer() const { return format_; }
  // Every packet of that stream the decoding reads is handed to `take` as
  // it comes, on the thread calling next() (until open() again). Only for a
  // pass from the start that does not skip.
  void passPacketsOf(int stream, std::function<void(const AVPacket*)> take);

 private:
  bool decodeOne();
  enum class Seek { NotWorth, Found, Missed };
  Seek seekNear(int64_t index, double time, double tolerance);
  bool decodeOnTo(int64_t index, double time, double tolerance, bool afterSeek);
  bool frameNotFound(int64_t index, double time);
  double timeOf(int64_t stamp) const;
  void close();

  std::string path_;
  std::string error_;
  AVFormatContext* format_ = nullptr;
  AVCodecContext* codec_ = nullptr;
  AVPacket* packet_ = nullptr;
  AVFrame* frame_ = nullptr;
  int stream_ = -1;
  int threads_ = 0;
  bool draining_ = false;
  bool ended_ = false;
  bool haveFirst_ = false;
  int64_t firstStamp_ = 0;
  double lastTime_ = 0.0;
  int64_t nextIndex_ = 0;
  int64_t skipped_ = 0;
  int64_t sentStamp_ = 0;  // the latest timestamp of a packet given to the decoder
  bool sentAny_ = false;
  bool held_ = false;  // frame_ is the frame next() hands out next, as heldFrame_
  VideoFrame heldFrame_;
  int64_t jumps_ = 0;
  int64_t decoded_ = 0;
  // Packets stamped before this (on the file's clock) are sent to be left
  // undecoded where no other frame refers to them; none while discardAny_ is false.
  bool discardAny_ = false;
  int64_t discardBefore_ = 0;
  bool seekMissed_ = false;
  int passedStream_ = -1;
  std::function<void(const AVPacket*)> passPacket_;
};

// FFmpeg's text for an error code.
std::string ffmpegError(int code);
