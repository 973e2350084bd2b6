#pragma once
// One decoding pass in three stages, so that neither following the camera
// nor reading the regions holds up the decoder: this thread decodes, one
// thread follows the camera's shake in decoding order, and a few workers
// read each frame, in any order, with its shake.
#include "recording.h"

#include <functional>
#include <string>
#include <vector>

struct AVFrame;
class VideoReader;

struct FrameStages {
  // The shake's patches stay out of these (the regions, when given).
  std::vector<Rect> avoid;
  // On this thread, before frame `index` is handed on: the storage its
  // reading writes to (stable until the pass ends).
  std::function<void*(size_t index)> prepare;
  // On a worker: reads the frame into its storage; false when its pixels
  // cannot be read.
  std::function<bool(const AVFrame* frame, const FrameShake& shake, void* storage)> read;
};

// Decodes every frame; out gets their times, their shake, the reader's
// counts and the file's sound (read on the way). False on a decoding error
// or a frame that could not be read.
bool decodeInStages(VideoReader* reader, const std::string& path, const FrameStages& stages, Recording* out,
                    std::string* error);
