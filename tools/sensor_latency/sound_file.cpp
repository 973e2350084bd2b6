#include "sound_file.h"

#include <sndfile.h>

#include <algorithm>
#include <filesystem>

namespace {

// Files longer than this report their reading progress.
constexpr double kProgressSeconds = 60.0;
constexpr sf_count_t kChunkFrames = 65536;

std::string describe(int format) {
  SF_FORMAT_INFO info{};
  info.format = format & SF_FORMAT_TYPEMASK;
  std::string major = sf_command(nullptr, SFC_GET_FORMAT_INFO, &info, sizeof info) == 0 && info.name ? info.name : "?";
  major = major.substr(0, major.find(' '));
  switch (format & SF_FORMAT_SUBMASK) {
    case SF_FORMAT_PCM_S8:
    case SF_FORMAT_PCM_U8: return major + ", 8-bit PCM";
    case SF_FORMAT_PCM_16: return major + ", 16-bit PCM";
    case SF_FORMAT_PCM_24: return major + ", 24-bit PCM";
    case SF_FORMAT_PCM_32: return major + ", 32-bit PCM";
    case SF_FORMAT_FLOAT: return major + ", 32-bit float";
    case SF_FORMAT_DOUBLE: return major + ", 64-bit float";
    default: return major + ", compressed";
  }
}

}  // namespace

ReadResult readSoundFile(const std::string& path, SoundFile* out, std::FILE* progress) {
  ReadResult r;
  SF_INFO info{};
  SNDFILE* f = sf_open(path.c_str(), SFM_READ, &info);
  if (!f) {
    std::error_code ec;
    r.error = std::filesystem::exists(path, ec)
                  ? path + " is not a sound file libsndfile can read (" + sf_strerror(nullptr) + ")"
                  : "cannot open " + path + ": no such file";
    return r;
  }
  r.outcome = ReadOutcome::Unsupported;
  if (info.samplerate < kMinSampleRate || info.samplerate > kMaxSampleRate) {
    r.error = path + " is sampled at " + std::to_string(info.samplerate) + " Hz; " + std::to_string(kMinSampleRate) +
              " to " + std::to_string(kMaxSampleRate) + " Hz can be measured";
    sf_close(f);
    return r;
  }
  if (info.channels < 1 || info.channels > kMaxChannels) {
    r.error = path + " has " + std::to_string(info.channels) + " channels; 1 to " + std::to_string(kMaxChannels) +
              " can be measured";
    sf_close(f);
    return r;
  }
  out->path = path;
  out->sampleRate = info.samplerate;
  out->format = describe(info.format);
  const size_t channels = static_cast<size_t>(info.channels);
  out->channels.assign(channels, {});
  if (info.frames > 0)
    for (auto& c : out->channels) c.reserve(static_cast<size_t>(info.frames));
  // Integer samples come as floats in -1..1 without libsndfile's scaling of float files.
  sf_command(f, SFC_SET_NORM_FLOAT, nullptr, SF_TRUE);
  std::vector<float> chunk(static_cast<size_t>(kChunkFrames) * channels);
  const bool report = progress && static_cast<double>(info.frames) > kProgressSeconds * info.samplerate;
  int shownTenth = 0;
  sf_count_t total = 0;
  for (;;) {
    const sf_count_t got = sf_readf_float(f, chunk.data(), kChunkFrames);
    if (got <= 0) break;
    for (sf_count_t i = 0; i < got; ++i)
      for (size_t c = 0; c < channels; ++c) out->channels[c].push_back(chunk[static_cast<size_t>(i) * channels + c]);
    total += got;
    if (report) {
      const int tenth = static_cast<int>(10 * total / info.frames);
      if (tenth > shownTenth && tenth < 10) {
        shownTenth = tenth;
        std::fprintf(progress, "sensor-latency: reading %d%%\n", tenth * 10);
      }
    }
  }
  const bool failed = sf_error(f) != SF_ERR_NO_ERROR;
  sf_close(f);
  if (failed || total == 0) {
    r.outcome = ReadOutcome::NotAudio;
    r.error = path + (total == 0 ? " holds no samples" : " could not be read to its end");
    return r;
  }
  r.outcome = ReadOutcome::Read;
  return r;
}
