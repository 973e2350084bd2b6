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

// videoStart: the first video frame's time on the file's clock, seconds.
// False with *error when the sound is there but cannot be decoded.
bool readSoundTrack(const std::string& path, double videoStart, SoundTrack* out, std::string* error);
