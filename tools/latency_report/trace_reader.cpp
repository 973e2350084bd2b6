/*
 * Turns the text of a trace into TraceFrame records and stops at the first line that breaks a
 * rule. readTrace cuts the text into lines, lets the header decide how many columns a row has, and
 * wraps each later row in a LineCheck. readFrame and readPixel then ask that object for fields by
 * their Field index. A rejected row ends in LineCheck::fail, which fills the caller's error string
 * and returns false, so callers can return its result directly. The order of frames is checked
 * last, against the frame stored before.
 */
#include "trace_reader.h"

#include <charconv>
#include <cmath>
#include <string_view>

const char* const kTraceHeader =
    "frame,display_time_ns,should_render,layer_count,right_grip_x,right_grip_y,right_grip_z,right_grip_located,"
    "left_a,left_b,right_a,right_b,left_r,left_g,left_b_ch,left_alpha,right_r,right_g,right_b_ch,right_alpha,"
    "app_us";
// Starts with a comma so that it can be appended straight to kTraceHeader.
const char* const kLayerColumns = ",right_a_active,right_b_active,views_match,end_result";

namespace {

// Column indexes, in the order of the header strings; a change to either must be made in both. The
// jumps leave room for grouped cells: kGripX is 4, so y and z are 5 and 6 and kGripLocated is 7.
// The left pixel takes 12 to 15 and the right one 16 to 19, which puts kAppUs at 20 and
// kFieldCount at 21.
enum Field : size_t {
  kFrame,
  kDisplayTime,
  kShouldRender,
  kLayerCount,
  kGripX,
  kGripLocated = kGripX + 3,
  kLeftA,
  kLeftB,
  kRightA,
  kRightB,
  kLeftPixel,
  kRightPixel = kLeftPixel + 4,
  kAppUs = kRightPixel + 4,
  kFieldCount,
  // The trace layer's own columns.
  kRightAActive = kFieldCount,
  kRightBActive,
  kViewsMatch,
  kEndResult,
  kLayerFieldCount
};

constexpr uint64_t kMaxChannel = 255;

// Derives the names from the header strings, so messages use the same words as the columns. The
// names are copied because the views point into a local string.
std::vector<std::string> fieldNames() {
  std::vector<std::string> names;
  const std::string all = std::string(kTraceHeader) + kLayerColumns;
  std::string_view header = all;
  for (size_t comma; (comma = header.find(',')) != std::string_view::npos; header.remove_prefix(comma + 1))
    names.emplace_back(header.substr(0, comma));
  // The last name has no comma after it, so the loop leaves it over.
  names.emplace_back(header);
  return names;
}

// Checks the fields of one line, naming the line and the field in its message.
class LineCheck {
 public:
  // A row with n commas gives n + 1 fields: "1,,3" becomes "1", "" and "3", and a blank line
  // becomes one empty field. The fields are views, so the text must outlive this object.
  LineCheck(size_t line, std::string_view text, std::string& error) : line_(line), error_(error) {
    for (size_t start = 0;;) {
      const size_t comma = text.find(',', start);
      fields_.push_back(text.substr(start, comma == std::string_view::npos ? std::string_view::npos : comma - start));
      if (comma == std::string_view::npos) break;
      start = comma + 1;
    }
  }

  bool fail(const std::string& what) {
    error_ = "line " + std::to_string(line_) + ": " + what;
    return false;
  }

  size_t count() const { return fields_.size(); }
  bool empty(size_t field) const { return fields_[field].empty(); }

  // from_chars takes no leading space or plus sign, and the end check turns down leftovers such as
  // "12x". Value may already be overwritten when this returns false.
  bool whole(size_t field, uint64_t& value, const char* what, uint64_t largest = UINT64_MAX) {
    const std::string_view text = fields_[field];
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || ec != std::errc() || end != text.data() + text.size() || value > largest)
      return bad(field, what);
    return true;
  }

  bool flag(size_t field, bool& value) {
    if (fields_[field] != "0" && fields_[field] != "1") return bad(field, "0 or 1");
    value = fields_[field] == "1";
    return true;
  }

  // from_chars also accepts "inf" and "nan", hence the isfinite test.
  bool real(size_t field, float& value) {
    const std::string_view text = fields_[field];
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || ec != std::errc() || end != text.data() + text.size() || !std::isfinite(value))
      return bad(field, "a number");
    return true;
  }

  bool signedWhole(size_t field, int64_t& value) {
    const std::string_view text = fields_[field];
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || ec != std::errc() || end != text.data() + text.size()) return bad(field, "a whole number");
    return true;
  }

  // Empty (-1), 0 or 1.
  bool optionalFlag(size_t field, int& value) {
    if (fields_[field].empty()) {
      value = -1;
      return true;
    }
    bool set = false;
    if (!flag(field, set)) return false;
    value = set ? 1 : 0;
    return true;
  }

  // A group of cells that is either all empty or all filled.
  bool allOrNone(size_t first, size_t count, bool& filled) {
    // Counting the empty cells settles it: for three grip cells 0 or 3 empties pass, while
    // "0.1,,0.3" has 1 and fails with all three names in the message.
    size_t empties = 0;
    for (size_t i = first; i < first + count; ++i) empties += fields_[i].empty() ? 1 : 0;
    if (empties != 0 && empties != count) {
      std::string names;
      for (size_t i = first; i < first + count; ++i) names += std::string(i == first ? "" : ", ") + name(i);
      return fail(names + " must be all empty or all filled");
    }
    filled = empties == 0;
    return true;
  }

 private:
  static std::string name(size_t field) {
    // Built once, when the first message needs a name.
    static const std::vector<std::string> names = fieldNames();
    return names[field];
  }

  bool bad(size_t field, const char* what) {
    return fail("field " + name(field) + " is not " + what + ": \"" + std::string(fields_[field]) + "\"");
  }

  size_t line_;
  std::string& error_;
  std::vector<std::string_view> fields_;
};

// Four empty cells are valid and give present = false with a zeroed colour.
bool readPixel(LineCheck& check, size_t first, TracePixel& pixel) {
  if (!check.allOrNone(first, 4, pixel.present)) return false;
  pixel.rgba = {0, 0, 0, 0};
  if (!pixel.present) return true;
  for (size_t c = 0; c < 4; ++c) {
    uint64_t value = 0;
    if (!check.whole(first + c, value, "a channel value from 0 to 255", kMaxChannel)) return false;
    pixel.rgba[c] = static_cast<uint8_t>(value);
  }
  return true;
}

bool readFrame(LineCheck& check, size_t fieldCount, TraceFrame& f, bool& ended) {
  // Must come first: the accessors index the fields without a bounds check.
  if (check.count() != fieldCount)
    return check.fail("expected " + std::to_string(fieldCount) + " fields, found " + std::to_string(check.count()));
  uint64_t layers = 0;
  if (!check.whole(kFrame, f.frame, "a frame number") ||
      !check.whole(kDisplayTime, f.displayTimeNs, "a time in nanoseconds") ||
      !check.flag(kShouldRender, f.shouldRender) || !check.whole(kLayerCount, layers, "a layer count", UINT32_MAX) ||
      !check.allOrNone(kGripX, 3, f.gripPresent))
    return false;
  // Loses nothing, as whole() has already limited the count to UINT32_MAX.
  f.layerCount = static_cast<uint32_t>(layers);
  f.grip = {0.0f, 0.0f, 0.0f};
  for (size_t i = 0; i < 3 && f.gripPresent; ++i)
    if (!check.real(kGripX + i, f.grip[i])) return false;
  // These button cells must still be 0 or 1, though their values are dropped.
  bool unused = false;
  if (!check.flag(kGripLocated, f.gripLocated) || !check.flag(kLeftA, unused) || !check.flag(kLeftB, unused) ||
      !check.flag(kRightA, f.rightA) || !check.flag(kRightB, unused))
    return false;
  // The reverse is allowed: a position may be present without being located.
  if (f.gripLocated && !f.gripPresent) return check.fail("right_grip_located is 1 but the position is empty");
  int64_t whole = 0;
  if (!readPixel(check, kLeftPixel, f.eye[0]) || !readPixel(check, kRightPixel, f.eye[1]) ||
      !check.signedWhole(kAppUs, whole))
    return false;
  // Values for a trace without the layer's columns: the view check is unknown and the frame counts
  // as ended.
  f.viewsMatch = -1;
  ended = true;
  if (fieldCount == kFieldCount) return true;
  int active = 0;
  if (!check.optionalFlag(kRightAActive, active) || !check.optionalFlag(kRightBActive, active) ||
      !check.optionalFlag(kViewsMatch, f.viewsMatch) || !check.signedWhole(kEndResult, whole))
    return false;
  // OpenXR error codes are negative; zero and above are success codes.
  ended = whole >= 0;
  return true;
}

}  // namespace

// A header with no rows succeeds with no frames. After a failure, frames still holds the rows
// accepted before the bad line.
bool readTrace(const std::string& text, std::vector<TraceFrame>& frames, std::string& error) {
  frames.clear();
  size_t line = 0;
  size_t fieldCount = kFieldCount;
  // The line == 0 test lets an empty text enter the loop once, so that it is reported as an error.
  // Every line, the last included, must end in a newline, or it counts as truncated.
  for (size_t start = 0; start < text.size() || line == 0;) {
    ++line;
    const size_t end = text.find('\n', start);
    if (end == std::string::npos) {
      error = "line " + std::to_string(line) +
              (text.empty() ? ": the file is empty, expected the header" : ": truncated, the file ends inside it");
      return false;
    }
    std::string_view row(text.data() + start, end - start);
    if (!row.empty() && row.back() == '\r') row.remove_suffix(1);
    start = end + 1;
    if (line == 1) {
      if (row == std::string(kTraceHeader) + kLayerColumns) {
        fieldCount = kLayerFieldCount;
      } else if (row != kTraceHeader) {
        error = "line 1: not the trace header, expected \"" + std::string(kTraceHeader) + "\" (the trace layer's: \"" +
                kTraceHeader + kLayerColumns + "\")";
        return false;
      }
      continue;
    }
    LineCheck check(line, row, error);
    TraceFrame f{};
    f.line = line;
    bool ended = true;
    if (!readFrame(check, fieldCount, f, ended)) return false;
    // A skipped row has had its fields checked but takes no part in the order checks, so the next
    // row may repeat its frame number.
    if (!ended) continue;
    // Gaps are fine here: frame 9 may follow 5, but a second 5 may not.
    if (!frames.empty() && f.frame <= frames.back().frame)
      return check.fail("frame " + std::to_string(f.frame) + " after frame " + std::to_string(frames.back().frame) +
                        ": frame numbers must increase");
    if (!frames.empty() && f.displayTimeNs <= frames.back().displayTimeNs)
      return check.fail("display_time_ns " + std::to_string(f.displayTimeNs) + " is not after the previous frame's " +
                        std::to_string(frames.back().displayTimeNs));
    frames.push_back(f);
  }
  return true;
}
