#pragma once
// A recording read through libsndfile: every channel as floats in -1..1,
// with the facts the report prints about the file.
#include <cstdio>
#include <string>
#include <vector>

constexpr int kMinSampleRate = 8000;
constexpr int kMaxSampleRate = 192000;
constexpr int kMaxChannels = 8;

struct SoundFile {
  std::string path;
  int sampleRate = 0;
  std::string format;  // e.g. "WAV, 24-bit PCM"
  std::vector<std::vector<float>> channels;
  size_t frames() const { return channels.empty() ? 0 : channels[0].size(); }
  double seconds() const { return sampleRate > 0 ? static_cast<double>(frames()) / sampleRate : 0.0; }
};

enum class ReadOutcome { Read, NotAudio, Unsupported };

struct ReadResult {
  ReadOutcome outcome = ReadOutcome::NotAudio;
  std::string error;
};

// progress: where a line per tenth of a long file goes (null: nowhere).
ReadResult readSoundFile(const std::string& path, SoundFile* out, std::FILE* progress);
