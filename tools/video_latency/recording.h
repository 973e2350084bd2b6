#pragma once
// One decoding pass over the video: for every frame its time, the mean light
// of the lens region and the controller region as a small grid of blocks of
// light, kept for the onset search.
#include "colour.h"
#include "rect.h"
#include "sound_track.h"
#include "stabiliser.h"

#include <cstdint>
#include <string>
#include <vector>

// Block light is the mean linear light of its pixels' luma (so that a
// controller edge covering part of a pixel changes it in proportion),
// stored in 1/255 of full light times this.
constexpr int kBlockScale = 257;

struct Recording {
  std::string path;
  std::string codec;
  int width = 0;
  int height = 0;
  int64_t skippedFrames = 0;  // frames whose timestamp did not advance
  double start = 0.0;  // the first frame's time on the file's clock, seconds
  double timeQuantum = 0.0;  // the resolution of the file's timestamps, seconds
  Rect lens;
  Rect controller;
  int blockSize = 1;  // pixels a block side
  int blockCols = 0;
  int blockRows = 0;
  std::vector<double> time;  // seconds after the first frame
  std::vector<Linear> lensLight;
  std::vector<uint16_t> blocks;  // blockCols * blockRows a frame, row by row
  // How the camera shook: the regions are sampled where each frame's
  // picture moved, their light divided by its exposure's gain.
  std::vector<FrameShake> shake;
  size_t shakePatches = 0;  // background patches followed; 0: none with texture enough
  // The same blocks read where the region lies in the frame, neither moved
  // nor divided by the gain: where the camera kept still, the shake's
  // estimate would only add its own noise to them.
  std::vector<uint16_t> stillBlocks;
  // The lens region as blocks of light too (same scale), where the
  // controller's black marker is looked for: lensArea is what they cover.
  Rect lensArea;
  int lensBlockSize = 1;
  int lensBlockCols = 0;
  int lensBlockRows = 0;
  std::vector<uint16_t> lensBlocks;
  // The sound, decoded from the same reading of the file; soundError says
  // why it could not be (then `sound` holds what was learnt of it).
  SoundTrack sound;
  std::string soundError;

  size_t frames() const { return time.size(); }
  size_t blocksPerFrame() const { return static_cast<size_t>(blockCols) * static_cast<size_t>(blockRows); }
  const uint16_t* blocksOf(size_t frame) const { return blocks.data() + frame * blocksPerFrame(); }
  size_t lensBlocksPerFrame() const {
    return static_cast<size_t>(lensBlockCols) * static_cast<size_t>(lensBlockRows);
  }
  const uint16_t* lensBlocksOf(size_t frame) const { return lensBlocks.data() + frame * lensBlocksPerFrame(); }
};

// The block grid for a controller region: at most 32 blocks a side.
void chooseBlocks(Rect controller, Recording* out);

// The block grid for the lens region: at most 40 blocks a side.
void chooseLensBlocks(Rect lens, Recording* out);

// Mean linear light of packed RGB pixels.
Linear meanLight(const std::vector<uint8_t>& rgb);
// Block averages of the linear light of the region r of the first frame,
// read where `shake` moved it in this one (between pixels), divided by its
// gain (toLinear: the light of each code). With stillOut, where the same
// reading gives them (large blocks moved by less than a pixel, r inside the
// frame), also the blocks of r where it lies, neither moved nor divided:
// true when stillOut was filled so.
bool averageShiftedBlocks(const GrayView& frame, Rect r, const FrameShake& shake, const float* toLinear,
                          int blockSize, int cols, int rows, uint16_t* out, uint16_t* stillOut = nullptr);
// r moved by the whole pixels nearest the shake, kept inside the frame.
Rect shiftedRect(Rect r, const FrameShake& shake, int width, int height);

class VideoReader;
// Opens the file and starts *out afresh with its description.
bool openRecording(const std::string& path, int threads, VideoReader* reader, Recording* out, std::string* error);

// Decodes the whole file. The regions must lie inside the frame.
bool recordVideo(const std::string& path, Rect lens, Rect controller, int threads, Recording* out,
                 std::string* error);
