/*
 * Reads the replay's input rows from a stream into ReplayFrame records, giving up at the first bad
 * line. readReplayInput checks the header and the frame sequence, and parseFrame splits a row and
 * converts its fields through a LineReader. The LineReader carries the line number and the
 * caller's error string, so each failure is worded in one place and comes back as false.
 */
#include "replay_input.h"

#include <charconv>
#include <cmath>
#include <string_view>

const char* const kReplayInputHeader =
    "frame,start,noise,left_located,left_x,left_y,left_z,right_located,right_x,right_y,right_z";

namespace {

// The names stand in column order, since one index picks both the field and its name in messages.
constexpr size_t kFieldCount = 11;
constexpr const char* kFieldNames[kFieldCount] = {"frame",  "start",  "noise",         "left_located",
                                                  "left_x", "left_y", "left_z",        "right_located",
                                                  "right_x", "right_y", "right_z"};

// The views point into the given line, which must stay unchanged while they are used. A trailing
// comma yields one more, empty field.
std::vector<std::string_view> splitFields(std::string_view line) {
  std::vector<std::string_view> fields;
  size_t start = 0;
  for (;;) {
    const size_t comma = line.find(',', start);
    fields.push_back(line.substr(start, comma == std::string_view::npos ? std::string_view::npos : comma - start));
    if (comma == std::string_view::npos) return fields;
    start = comma + 1;
  }
}

class LineReader {
 public:
  LineReader(uint64_t lineNumber, std::string& error) : line_(lineNumber), error_(error) {}

  bool fail(const std::string& what) {
    error_ = "line " + std::to_string(line_) + ": " + what;
    return false;
  }

  bool unsignedField(std::string_view text, size_t field, uint64_t& value) {
    // The whole field has to be consumed, so "7a", "-1" and " 7" are all rejected.
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || ec != std::errc() || end != text.data() + text.size()) {
      return fail(std::string("field ") + kFieldNames[field] + " is not a frame number: \"" + std::string(text) + "\"");
    }
    return true;
  }

  bool flagField(std::string_view text, size_t field, bool& value) {
    if (text != "0" && text != "1") {
      return fail(std::string("field ") + kFieldNames[field] + " is not 0 or 1: \"" + std::string(text) + "\"");
    }
    value = text == "1";
    return true;
  }

  bool floatField(std::string_view text, size_t field, float& value) {
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    // "nan" and "inf" parse without an error and are stopped by isfinite.
    if (text.empty() || ec != std::errc() || end != text.data() + text.size() || !std::isfinite(value)) {
      return fail(std::string("field ") + kFieldNames[field] + " is not a number: \"" + std::string(text) + "\"");
    }
    return true;
  }

 private:
  uint64_t line_;
  std::string& error_;
};

bool parseFrame(std::string_view line, LineReader& reader, ReplayFrame& f) {
  const std::vector<std::string_view> fields = splitFields(line);
  // Guards the fixed indexes used below.
  if (fields.size() != kFieldCount) {
    return reader.fail("expected " + std::to_string(kFieldCount) + " fields, found " + std::to_string(fields.size()));
  }
  if (!reader.unsignedField(fields[0], 0, f.frame)) return false;
  if (!reader.flagField(fields[1], 1, f.startPressed) || !reader.flagField(fields[2], 2, f.noisePressed)) return false;
  for (size_t hand = 0; hand < 2; ++hand) {
    // Each hand takes four columns: the left starts at 3 and the right at 7, so right_z is 7 + 3 =
    // 10, the last one.
    const size_t base = 3 + hand * 4;
    Vec3& p = f.position[hand];
    // The three coordinates must be finite numbers even when the located flag is 0; an empty cell
    // is an error.
    if (!reader.flagField(fields[base], base, f.located[hand]) || !reader.floatField(fields[base + 1], base + 1, p.x) ||
        !reader.floatField(fields[base + 2], base + 2, p.y) || !reader.floatField(fields[base + 3], base + 3, p.z)) {
      return false;
    }
  }
  return true;
}

}  // namespace

// Rows are appended without clearing frames, so the caller passes an empty vector to start a new
// sequence.
bool readReplayInput(std::istream& in, std::vector<ReplayFrame>& frames, std::string& error) {
  std::string line;
  uint64_t lineNumber = 0;
  while (std::getline(in, line)) {
    ++lineNumber;
    // getline removes the newline but leaves the carriage return of a CRLF file, which would spoil
    // the header match and the last field.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    LineReader reader(lineNumber, error);
    if (lineNumber == 1) {
      if (line != kReplayInputHeader) return reader.fail(std::string("the header must be \"") + kReplayInputHeader + "\"");
      continue;
    }
    // The first row may carry any frame number; each later one must be exactly one higher.
    ReplayFrame f{};
    if (!parseFrame(line, reader, f)) return false;
    // The test counts rendered frames; a missing line would shift every
    // transition after it.
    if (!frames.empty() && f.frame != frames.back().frame + 1) {
      return reader.fail("frame " + std::to_string(f.frame) + " does not follow frame " +
                         std::to_string(frames.back().frame));
    }
    frames.push_back(f);
  }
  // Still zero only if getline never delivered a line.
  if (lineNumber == 0) {
    error = "line 1: the file is empty; the header must be \"" + std::string(kReplayInputHeader) + "\"";
    return false;
  }
  return true;
}
