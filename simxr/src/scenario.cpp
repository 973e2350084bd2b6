/*
 * Turns a line-based text script into a Scenario and tells what that scenario holds at a given
 * frame. parseScenario starts from defaultScenario and sends lines that begin with "at N" to
 * parseTimed and the rest to parseSetting; both read their arguments through a Line and throw
 * ParseError on bad input. It then checks values that depend on each other and sorts the timed
 * lists that the queries walk up to the first later entry. The queries keep no state: jitter is a
 * hash of seed, frame and hand, so the order of calls does not change a pose.
 */
#include "scenario.h"

#include "enum_names.h"
#include "pose_math.h"

#include <vulkan/vulkan_core.h>

#include <algorithm>
#include <cstdint>
#include <cmath>
#include <sstream>
#include <stdexcept>

namespace simxr {

namespace {

// Metres in stage coordinates: 0.2 to the side, 1.1 up and 0.35 forward, as -Z points forward in
// OpenXR.
constexpr XrVector3f kLeftRestPosition{-0.2f, 1.1f, -0.35f};
constexpr XrVector3f kRightRestPosition{0.2f, 1.1f, -0.35f};
constexpr uint32_t kMaxEyeExtent = 16384;
constexpr uint32_t kMaxImageCount = 16;
constexpr uint32_t kMaxViewCount = 16;
constexpr uint32_t kMaxEventQueue = 10000;  // about 4 KB an event
constexpr uint32_t kMaxBurst = 100000;
constexpr uint32_t kMaxExtensionText = 65536;
constexpr double kMetresPerMillimetre = 0.001;
// This name and the next serve both as defaults and as the stem that filledName extends when a
// script asks for a "long" name.
constexpr const char* kRuntimeName = "simxr";
constexpr const char* kSystemName = "simxr simulated headset";
constexpr const char* kNameFill = "0123456789";

// Each name exists on lavapipe and needs nothing the first name of its list
// does not give; the runtime itself needs no Vulkan extension. Padding
// repeats these whole names, so any prefix of whole names is a list a
// Vulkan instance or device accepts.
constexpr const char* kInstanceExtensionNames[] = {
    "VK_KHR_get_physical_device_properties2", "VK_KHR_external_memory_capabilities",
    "VK_KHR_external_fence_capabilities", "VK_KHR_external_semaphore_capabilities",
    "VK_KHR_device_group_creation"};
constexpr const char* kDeviceExtensionNames[] = {
    "VK_KHR_maintenance1",          "VK_KHR_maintenance2",           "VK_KHR_bind_memory2",
    "VK_KHR_get_memory_requirements2", "VK_KHR_shader_draw_parameters", "VK_KHR_relaxed_block_layout",
    "VK_KHR_storage_buffer_storage_class", "VK_KHR_image_format_list"};
constexpr const char* kCalledBeforeInstance[] = {"xrCreateInstance", "xrEnumerateInstanceExtensionProperties",
                                                 "xrEnumerateApiLayerProperties"};

struct FormatName {
  const char* name;
  VkFormat format;
};

// The formats a script may name, spelled without the VK_FORMAT_ prefix. A format missing here is
// refused by the "formats" command, so supporting another one starts with a new row.
constexpr FormatName kFormatNames[] = {
    {"R8G8B8A8_SRGB", VK_FORMAT_R8G8B8A8_SRGB},   {"B8G8R8A8_SRGB", VK_FORMAT_B8G8R8A8_SRGB},
    {"R8G8B8A8_UNORM", VK_FORMAT_R8G8B8A8_UNORM}, {"B8G8R8A8_UNORM", VK_FORMAT_B8G8R8A8_UNORM},
    {"R16G16B16A16_SFLOAT", VK_FORMAT_R16G16B16A16_SFLOAT},
    {"D32_SFLOAT", VK_FORMAT_D32_SFLOAT},         {"D16_UNORM", VK_FORMAT_D16_UNORM},
    {"D24_UNORM_S8_UINT", VK_FORMAT_D24_UNORM_S8_UINT},
};

// Marks a mistake in the script. parseScenario catches this type alone and turns it into an error
// with a line number, so parsing code has to convert exceptions of the standard library into it.
struct ParseError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// A whole number with an optional minus sign that fits 32 bits.
int32_t signedWhole(const std::string& text, const char* what) {
  const bool negative = !text.empty() && text[0] == '-';
  const std::string digits = negative ? text.substr(1) : text;
  // The limit of ten digits, leading zeros included, still admits every 32-bit value and keeps
  // std::stoll from throwing out_of_range, which parseScenario would not catch.
  if (digits.empty() || !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }) ||
      digits.size() > 10)
    throw ParseError(std::string("expected a whole number for ") + what + ", got '" + text + "'");
  // The value is held in 64 bits so that the range check below sees the true number: -2147483648
  // passes, while 2147483648 is refused instead of wrapping.
  const int64_t v = negative ? -std::stoll(digits) : std::stoll(digits);
  if (v < INT32_MIN || v > INT32_MAX) throw ParseError(std::string("number out of range for ") + what + ": " + text);
  return static_cast<int32_t>(v);
}

// A cursor over the tokens of one script line. Reads consume tokens from left to right and never
// go back, so the order of calls in a parser is the order of the arguments in the script. The
// "what" texts serve only the error messages.
class Line {
 public:
  explicit Line(std::vector<std::string> tokens) : tokens_(std::move(tokens)) {}

  bool done() const { return next_ >= tokens_.size(); }
  std::string word(const char* what) {
    if (done()) throw ParseError(std::string("missing ") + what);
    return tokens_[next_++];
  }
  // For lists of open length: an empty result means the line is used up, which is not an error
  // here.
  std::optional<std::string> optionalWord() {
    if (done()) return std::nullopt;
    return tokens_[next_++];
  }
  uint64_t unsignedNumber(const char* what) {
    const std::string text = word(what);
    // The digits are checked first because std::stoull accepts a minus sign and wraps, which would
    // turn "-1" into 18446744073709551615.
    if (text.empty() || !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; }))
      throw ParseError(std::string("expected a whole number for ") + what + ", got '" + text + "'");
    try {
      return std::stoull(text);
    } catch (const std::exception&) {
      throw ParseError(std::string("number out of range for ") + what);
    }
  }
  uint32_t extent(const char* what, uint32_t low, uint32_t high) {
    const uint64_t v = unsignedNumber(what);
    // Compared in 64 bits before the cast; otherwise 4294967297 would arrive as 1 and pass.
    if (v < low || v > high)
      throw ParseError(std::string(what) + " must be within " + std::to_string(low) + ".." + std::to_string(high));
    return static_cast<uint32_t>(v);
  }
  double real(const char* what) {
    const std::string text = word(what);
    std::size_t used = 0;
    double v = 0.0;
    try {
      v = std::stod(text, &used);
    } catch (const std::exception&) {
      // Zero can't equal the length of a token, as tokens are never empty, so a failed conversion
      // ends in the error below.
      used = 0;
    }
    // std::stod stops at the first character it can't use, so "1.5mm" gives used = 3 against a
    // size of 5 and is refused. It also reads "inf" and "nan", which the finite check keeps out.
    if (used != text.size() || !std::isfinite(v))
      throw ParseError(std::string("expected a number for ") + what + ", got '" + text + "'");
    return v;
  }
  // Every word left, joined by single spaces.
  std::string rest(const char* what) {
    // The first word is required. Runs of blanks in the script come out as one space, because the
    // line was split into tokens before.
    std::string out = word(what);
    while (!done()) out += " " + tokens_[next_++];
    return out;
  }
  // Called once a command has read all it knows, so that a surplus argument is an error instead of
  // being silently ignored.
  void end() {
    if (!done()) throw ParseError("unexpected '" + tokens_[next_] + "'");
  }

 private:
  std::vector<std::string> tokens_;
  std::size_t next_ = 0;
};

Hand parseHand(Line& line) {
  const std::string w = line.word("hand (left or right)");
  if (w == "left") return Hand::Left;
  if (w == "right") return Hand::Right;
  throw ParseError("unknown hand '" + w + "' (left or right)");
}

// Gives a list so that "both" can set two hands with one line; parseHand is for commands that act
// on a single hand.
std::vector<Hand> parseHands(Line& line) {
  const std::string w = line.word("hand (left, right or both)");
  if (w == "left") return {Hand::Left};
  if (w == "right") return {Hand::Right};
  if (w == "both") return {Hand::Left, Hand::Right};
  throw ParseError("unknown hand '" + w + "' (left, right or both)");
}

Button parseButton(Line& line) {
  const std::string w = line.word("button (a or b)");
  if (w == "a") return Button::A;
  if (w == "b") return Button::B;
  throw ParseError("unknown button '" + w + "' (a or b)");
}

Device parseDevice(Line& line) {
  const std::string w = line.word("controller kind (touch, index or none)");
  if (w == "touch") return Device::Touch;
  if (w == "index") return Device::Index;
  if (w == "none") return Device::None;
  throw ParseError("unknown controller kind '" + w + "' (touch, index or none)");
}

bool parseOnOff(Line& line) {
  const std::string w = line.word("on or off");
  if (w == "on") return true;
  if (w == "off") return false;
  throw ParseError("expected on or off, got '" + w + "'");
}

// An XrResult by name, or by number for codes no name stands for.
XrResult parseResult(Line& line) {
  const std::string w = line.word("XrResult name or number");
  // Names go first. Only text that starts with a digit or a minus sign is then tried as a number,
  // so a misspelled name is reported as an unknown XrResult and not as a bad number.
  if (const std::optional<XrResult> r = resultFromName(w)) return *r;
  const bool numeric = !w.empty() && (w[0] == '-' || (w[0] >= '0' && w[0] <= '9'));
  if (!numeric) throw ParseError("unknown XrResult '" + w + "'");
  return static_cast<XrResult>(signedWhole(w, "XrResult number"));
}

// base, a space, then digits up to exactly length characters.
std::string filledName(const std::string& base, std::size_t length) {
  std::string out = base + " ";
  while (out.size() < length) out += kNameFill;
  // The loop adds ten digits at a time and may overshoot, and this cuts the surplus. For "simxr"
  // and length 127, 6 characters grow to 136 and are cut back to 127.
  out.resize(length);
  return out;
}

// Reads the rest of the line as a name for a fixed buffer of capacity bytes, which must also hold
// the terminating null, so capacity - 1 characters is the longest that fits. The single word
// "long" asks for a name of just that length and therefore can't be used as a literal name.
std::string parseName(Line& line, const std::string& base, std::size_t capacity, const char* what) {
  std::string name = line.rest(what);
  if (name == "long") return filledName(base, capacity - 1);
  if (name.size() >= capacity)
    throw ParseError(std::string(what) + " is longer than " + std::to_string(capacity - 1) + " characters");
  return name;
}

// The first name of the list, then whole names of the list (a space before
// each) until the text is exactly length characters long.
template <std::size_t N>
std::string paddedExtensions(const char* const (&names)[N], uint32_t length) {
  // The first name stays in front because the other names of the list may depend on it. It also
  // sets the shortest length that can be asked for.
  const std::string first = names[0];
  if (length < first.size())
    throw ParseError("the padded list is at least " + std::to_string(first.size()) + " characters long");
  const std::size_t target = length - first.size();
  // reach[n]: index of a name whose piece (space and name) ends a way to add exactly n characters.
  std::vector<int> reach(target + 1, -1);
  // possible[n] tells whether n characters can be made of whole pieces, each a space and a name.
  // Zero characters need no piece, which is the base the loop builds on.
  std::vector<bool> possible(target + 1, false);
  possible[0] = true;
  for (std::size_t n = 1; n <= target; ++n) {
    for (std::size_t i = 0; i < N && !possible[n]; ++i) {
      const std::size_t piece = std::string(names[i]).size() + 1;
      // A piece fits when the remainder was already found possible. With the device list and
      // length 39, the first name takes 19 and leaves 20, which is one more space and
      // "VK_KHR_maintenance1"; length 20 leaves 1, which no piece fills.
      if (piece <= n && possible[n - piece]) {
        possible[n] = true;
        reach[n] = static_cast<int>(i);
      }
    }
  }
  if (!possible[target])
    throw ParseError("no list of whole extension names is exactly " + std::to_string(length) + " characters long");
  std::string out = first;
  // Walks back from the target: reach[n] names the last piece of a way to make n, and taking off
  // its length lands on another possible count, so the walk ends at exactly 0.
  for (std::size_t n = target; n > 0;) {
    const char* name = names[reach[n]];
    out += " ";
    out += name;
    n -= std::string(name).size() + 1;
  }
  return out;
}

// Reads the arguments of one event kind, whose name the caller has already taken from the line.
// Only events_lost and session_state have an argument; the other kinds leave count and stateValue
// at their defaults. "burst" is not handled here, since parseTimed unwraps it first.
TimedEventCue parseEventKind(Line& line, uint64_t frame, const std::string& w) {
  TimedEventCue cue{frame, EventCue::EventsLost};
  if (w == "events_lost") {
    cue.count = line.extent("lost event count", 1, 1000000);
  } else if (w == "space_change") {
    cue.cue = EventCue::SpaceChange;
  } else if (w == "profile_changed") {
    cue.cue = EventCue::ProfileChanged;
  } else if (w == "instance_loss") {
    cue.cue = EventCue::InstanceLoss;
  } else if (w == "unhandled") {
    cue.cue = EventCue::Unhandled;
  } else if (w == "session_state") {
    cue.cue = EventCue::SessionState;
    // Any number an XrSessionState can hold (its enumerators run up to 0x7FFFFFFF).
    cue.stateValue = line.extent("session state number", 0, INT32_MAX);
  } else {
    throw ParseError("unknown event kind '" + w +
                     "' (events_lost, space_change, profile_changed, instance_loss, unhandled, session_state, "
                     "burst)");
  }
  return cue;
}

std::string parseFunctionName(Line& line) {
  std::string w = line.word("function name");
  // The size check refuses the bare prefix "xr". Whether a function of that name exists is not
  // checked.
  if (w.rfind("xr", 0) != 0 || w.size() < 3) throw ParseError("expected an OpenXR function name, got '" + w + "'");
  // The loader fills its dispatch table through it and calls whatever that
  // gives, so a failure there crashes the loader instead of reaching the app.
  if (w == "xrGetInstanceProcAddr") throw ParseError("xrGetInstanceProcAddr cannot be faulted: the loader needs it");
  return w;
}

XrVector3f parseVector(Line& line) {
  const double x = line.real("dx");
  const double y = line.real("dy");
  const double z = line.real("dz");
  return {static_cast<float>(x), static_cast<float>(y), static_cast<float>(z)};
}

// Handles the part of a line after "at N" and appends one entry to the list the verb belongs to.
// Entries go in as the script gives them, in any frame order, and parseScenario sorts the lists
// that need it. An error may leave s partly changed, which does no harm because parseScenario then
// returns no scenario.
void parseTimed(Scenario& s, uint64_t frame, Line& line) {
  const std::string verb = line.word("timed command");
  if (verb == "press" || verb == "release") {
    const Hand hand = parseHand(line);
    const Button button = parseButton(line);
    s.hands[static_cast<int>(hand)].buttons.push_back({frame, button, verb == "press"});
  } else if (verb == "step" || verb == "ramp") {
    const Hand hand = parseHand(line);
    const XrVector3f delta = parseVector(line);
    // Zero frames is the mark of a step, which is why a ramp of zero frames is refused below.
    uint64_t frames = 0;
    if (verb == "ramp") {
      frames = line.unsignedNumber("ramp length in frames");
      if (frames == 0) throw ParseError("a ramp lasts at least one frame");
    }
    s.hands[static_cast<int>(hand)].motions.push_back({frame, delta, frames});
  } else if (verb == "tracking") {
    const Hand hand = parseHand(line);
    constexpr const char* kStates = "ok, lost, inactive, position_only or orientation_only";
    // The joined text is a temporary that lives until word returns, long enough as word uses it
    // only to build its error.
    const std::string w = line.word((std::string("tracking state (") + kStates + ")").c_str());
    Tracking t;
    if (w == "ok") t = Tracking::Ok;
    else if (w == "lost") t = Tracking::Lost;
    else if (w == "inactive") t = Tracking::Inactive;
    else if (w == "position_only") t = Tracking::PositionOnly;
    else if (w == "orientation_only") t = Tracking::OrientationOnly;
    else throw ParseError("unknown tracking state '" + w + "' (" + kStates + ")");
    s.hands[static_cast<int>(hand)].tracking.push_back({frame, t});
  } else if (verb == "session") {
    const std::string w = line.word("session cue");
    SessionCue cue;
    if (w == "unfocus") cue = SessionCue::Unfocus;
    else if (w == "focus") cue = SessionCue::Focus;
    else if (w == "hide") cue = SessionCue::Hide;
    else if (w == "stop") cue = SessionCue::Stop;
    else if (w == "exit") cue = SessionCue::Exit;
    else if (w == "lose") cue = SessionCue::Lose;
    else throw ParseError("unknown session cue '" + w + "' (unfocus, focus, hide, stop, exit, lose)");
    s.sessionCues.push_back({frame, cue});
  } else if (verb == "event") {
    const std::string w = line.word("event kind");
    if (w == "burst") {
      const uint32_t repeat = line.extent("burst length", 1, kMaxBurst);
      // The kind may be left out: "at 5 event burst 200" queues 200 profile_changed events, and
      // "at 5 event burst 200 events_lost 3" queues 200 events that each report 3 lost.
      const std::string kind = line.done() ? "profile_changed" : line.word("event kind");
      // Checked here because the message of parseEventKind lists burst among the valid kinds and
      // would mislead.
      if (kind == "burst") throw ParseError("a burst of bursts");
      TimedEventCue cue = parseEventKind(line, frame, kind);
      cue.repeat = repeat;
      s.eventCues.push_back(cue);
    } else {
      s.eventCues.push_back(parseEventKind(line, frame, w));
    }
  } else if (verb == "controllers") {
    s.deviceChanges.push_back({frame, parseDevice(line)});
  } else if (verb == "image_index_past_end") {
    s.imageIndexFaults.push_back({frame});
  } else if (verb == "norender") {
    // Without a count the span covers just this frame.
    uint64_t count = 1;
    if (!line.done()) count = line.unsignedNumber("frame count");
    if (count == 0) throw ParseError("norender needs at least one frame");
    s.noRender.push_back({frame, count});
  } else if (verb == "fault") {
    Fault f;
    f.function = parseFunctionName(line);
    f.result = parseResult(line);
    const std::string mode = line.word("fault mode (once or from)");
    if (mode == "once") f.mode = FaultMode::Once;
    else if (mode == "from") f.mode = FaultMode::From;
    else throw ParseError("unknown timed fault mode '" + mode + "' (once or from)");
    // A function called before an instance exists runs before frame 1, so a fault tied to a frame
    // could not apply to it.
    if (calledBeforeInstance(f.function))
      throw ParseError(f.function + " is called before any frame: its fault is 'always'");
    f.frame = frame;
    s.faults.push_back(f);
  } else {
    throw ParseError("unknown timed command '" + verb + "'");
  }
  line.end();
}

// Handles a line without a frame number. Most settings overwrite the value before them, so the
// last line wins, while each fault line adds another fault. Limits that involve two settings wait
// for checkConsistent, so for instance eye may come before max_eye.
void parseSetting(Scenario& s, const std::string& verb, Line& line) {
  HeadsetShape& h = s.headset;
  if (verb == "seed") {
    s.seed = line.unsignedNumber("seed");
  } else if (verb == "tracking_latency" || verb == "persistence") {
    const double ms = line.real("milliseconds");
    // Written as a negated range so that anything not inside it is refused.
    if (!(ms >= 0.0 && ms <= 1000.0)) throw ParseError(verb + " needs milliseconds from 0 to 1000");
    (verb == "persistence" ? s.persistenceMs : s.trackingLatencyMs) = ms;
  } else if (verb == "unfocused_sync_keeps_input") {
    s.unfocusedSyncKeepsInput = true;
  } else if (verb == "refresh") {
    h.refreshHz = line.real("refresh rate in Hz");
    if (h.refreshHz < 1.0 || h.refreshHz > 1000.0) throw ParseError("refresh rate must be within 1..1000 Hz");
  } else if (verb == "eye") {
    h.eyeWidth = line.extent("eye width", 1, kMaxEyeExtent);
    h.eyeHeight = line.extent("eye height", 1, kMaxEyeExtent);
    // eye sets both eyes, so a right_eye_width line has an effect only when it comes after the eye
    // line.
    h.rightEyeWidth = h.eyeWidth;
  } else if (verb == "right_eye_width") {
    h.rightEyeWidth = line.extent("right eye width", 1, kMaxEyeExtent);
  } else if (verb == "max_eye") {
    h.maxWidth = line.extent("maximum eye width", 1, kMaxEyeExtent);
    h.maxHeight = line.extent("maximum eye height", 1, kMaxEyeExtent);
  } else if (verb == "samples") {
    h.recommendedSamples = line.extent("recommended sample count", 1, 64);
    h.maxSamples = line.extent("maximum sample count", 1, 64);
  } else if (verb == "images") {
    h.imageCount = line.extent("swapchain image count", 1, kMaxImageCount);
  } else if (verb == "formats") {
    // The line replaces the whole list, defaults included, and the order of its words becomes the
    // order of preference.
    h.formats.clear();
    while (std::optional<std::string> w = line.optionalWord()) {
      std::string name = *w;
      // The prefix is 10 characters long, so "VK_FORMAT_D16_UNORM" and "D16_UNORM" find the same
      // row.
      if (name.rfind("VK_FORMAT_", 0) == 0) name = name.substr(10);
      const auto* found = std::find_if(std::begin(kFormatNames), std::end(kFormatNames),
                                       [&](const FormatName& f) { return name == f.name; });
      if (found == std::end(kFormatNames)) throw ParseError("unsupported swapchain format '" + *w + "'");
      h.formats.push_back(found->format);
    }
    if (h.formats.empty()) throw ParseError("formats needs at least one format");
  } else if (verb == "stage") {
    h.stage = parseOnOff(line);
  } else if (verb == "views") {
    h.viewCount = line.extent("view count", 0, kMaxViewCount);
    // One number sets both counts; "views 2 3" makes the first call report 2 and later calls 3.
    h.laterViewCount = line.done() ? h.viewCount : line.extent("view count of later calls", 0, kMaxViewCount);
  } else if (verb == "event_queue") {
    s.eventQueueCapacity = line.extent("event queue capacity", 1, kMaxEventQueue);
  } else if (verb == "runtime_name") {
    h.runtimeName = parseName(line, kRuntimeName, XR_MAX_RUNTIME_NAME_SIZE, "runtime name");
  } else if (verb == "system_name") {
    h.systemName = parseName(line, kSystemName, XR_MAX_SYSTEM_NAME_SIZE, "system name");
  } else if (verb == "vulkan_extensions_pad") {
    const std::string which = line.word("instance or device");
    const uint32_t length = line.extent("list length in characters", 1, kMaxExtensionText);
    if (which == "instance") h.vulkanInstanceExtensions = paddedExtensions(kInstanceExtensionNames, length);
    else if (which == "device") h.vulkanDeviceExtensions = paddedExtensions(kDeviceExtensionNames, length);
    else throw ParseError("expected instance or device, got '" + which + "'");
  } else if (verb == "controllers") {
    s.initialDevice = parseDevice(line);
  } else if (verb == "focus_frame") {
    s.focusFrame = line.unsignedNumber("focus frame");
    if (s.focusFrame == 0) throw ParseError("frames count from 1");
  } else if (verb == "rest") {
    const Hand hand = parseHand(line);
    XrPosef& rest = s.hands[static_cast<int>(hand)].rest;
    const double x = line.real("x");
    const double y = line.real("y");
    const double z = line.real("z");
    rest.position = {static_cast<float>(x), static_cast<float>(y), static_cast<float>(z)};
    // The angles come all three or not at all: once one is given, a missing one is an error.
    // Without them the orientation set before stays.
    if (!line.done()) {
      const double yaw = line.real("yaw");
      const double pitch = line.real("pitch");
      const double roll = line.real("roll");
      rest.orientation = quatFromYawPitchRollDegrees(static_cast<float>(yaw), static_cast<float>(pitch),
                                                     static_cast<float>(roll));
    }
  } else if (verb == "jitter") {
    const std::vector<Hand> hands = parseHands(line);
    const double mm = line.real("jitter in millimetres");
    // A line that gives only millimetres sets the angular jitter to 0; it does not keep the
    // default.
    double deg = 0.0;
    if (!line.done()) deg = line.real("jitter in degrees");
    if (mm < 0.0 || deg < 0.0) throw ParseError("jitter cannot be negative");
    for (Hand hand : hands) {
      s.hands[static_cast<int>(hand)].jitterMillimetres = mm;
      s.hands[static_cast<int>(hand)].jitterDegrees = deg;
    }
  } else if (verb == "fault") {
    Fault f;
    f.function = parseFunctionName(line);
    f.result = parseResult(line);
    const std::string mode = line.word("fault mode (always)");
    if (mode != "always") throw ParseError("an untimed fault is 'always'; use 'at N fault ...' for once or from");
    f.mode = FaultMode::Always;
    f.frame = 0;
    s.faults.push_back(f);
  } else {
    throw ParseError("unknown command '" + verb + "'");
  }
  line.end();
}

// Compares settings that any two lines may have set, so it can run only after the whole script is
// read.
void checkConsistent(const Scenario& s) {
  const HeadsetShape& h = s.headset;
  if (h.eyeWidth > h.maxWidth || h.rightEyeWidth > h.maxWidth || h.eyeHeight > h.maxHeight)
    throw ParseError("eye size exceeds max_eye");
  if (h.recommendedSamples > h.maxSamples) throw ParseError("recommended sample count exceeds the maximum");
}

template <class T>
void sortByFrame(std::vector<T>& v) {
  // The sort must be stable: entries of the same frame keep their script order, and the queries
  // let the last one win. A press followed by a release of the same button in one frame thus ends
  // released.
  std::stable_sort(v.begin(), v.end(), [](const T& a, const T& b) { return a.frame < b.frame; });
}

// Mixes the bits so that neighbouring inputs give unrelated outputs. Every step can be undone, so
// two different inputs never give the same output.
uint64_t splitMix(uint64_t x) {
  x += 0x9e3779b97f4a7c15ull;
  x = (x ^ (x >> 30)) * 0xbf58476d1ce4e5b9ull;
  x = (x ^ (x >> 27)) * 0x94d049bb133111ebull;
  return x ^ (x >> 31);
}

// A standard normal sample that depends only on its key.
double gaussian(uint64_t key) {
  const uint64_t a = splitMix(key);
  const uint64_t b = splitMix(a);
  // The Box-Muller transform on two uniform numbers of 53 bits each. Adding 1 keeps u1 above 0,
  // where the logarithm is finite, and u1 does not exceed 1, so the root is real. The smallest u1,
  // about 2^-53, bounds a sample to about 8.6 in size.
  const double u1 = (static_cast<double>(a >> 11) + 1.0) / 9007199254740993.0;
  const double u2 = static_cast<double>(b >> 11) / 9007199254740992.0;
  return std::sqrt(-2.0 * std::log(u1)) * std::cos(2.0 * 3.14159265358979 * u2);
}

}  // namespace

// The valid starting point that script lines then modify. The rest poses have to be set here, as
// HandScript gives them no initial value; the quaternion 0, 0, 0, 1 is no rotation.
Scenario defaultScenario() {
  Scenario s;
  s.headset.formats = {VK_FORMAT_R8G8B8A8_SRGB, VK_FORMAT_B8G8R8A8_SRGB, VK_FORMAT_R8G8B8A8_UNORM,
                       VK_FORMAT_B8G8R8A8_UNORM, VK_FORMAT_D32_SFLOAT, VK_FORMAT_D16_UNORM};
  s.headset.runtimeName = kRuntimeName;
  s.headset.systemName = kSystemName;
  s.headset.vulkanInstanceExtensions = kInstanceExtensionNames[0];
  s.headset.vulkanDeviceExtensions = kDeviceExtensionNames[0];
  s.hands[0].rest = {{0.0f, 0.0f, 0.0f, 1.0f}, kLeftRestPosition};
  s.hands[1].rest = {{0.0f, 0.0f, 0.0f, 1.0f}, kRightRestPosition};
  return s;
}

ParseOutcome parseScenario(std::istream& in) {
  Scenario s = defaultScenario();
  std::string text;
  int lineNumber = 0;
  while (std::getline(in, text)) {
    ++lineNumber;
    const std::size_t hash = text.find('#');
    // A # starts a comment anywhere on a line, so no name can contain one.
    if (hash != std::string::npos) text.resize(hash);
    std::istringstream words(text);
    std::vector<std::string> tokens;
    // Extraction splits at any white space, which also drops the carriage return of a Windows line
    // ending.
    for (std::string w; words >> w;) tokens.push_back(w);
    if (tokens.empty()) continue;
    try {
      Line line(std::move(tokens));
      const std::string verb = line.word("command");
      if (verb == "at") {
        const uint64_t frame = line.unsignedNumber("frame number");
        if (frame == 0) throw ParseError("frames count from 1");
        parseTimed(s, frame, line);
      } else {
        parseSetting(s, verb, line);
      }
    } catch (const ParseError& e) {
      return {std::nullopt, lineNumber, e.what()};
    }
  }
  try {
    // The error has no line of its own, so it carries the number of the last line read.
    checkConsistent(s);
  } catch (const ParseError& e) {
    return {std::nullopt, lineNumber, e.what()};
  }
  for (HandScript& h : s.hands) {
    sortByFrame(h.buttons);
    sortByFrame(h.motions);
    sortByFrame(h.tracking);
  }
  // The spans without rendering and both fault lists are not sorted; renderWanted looks through
  // its spans in whatever order they stand.
  sortByFrame(s.sessionCues);
  sortByFrame(s.eventCues);
  sortByFrame(s.deviceChanges);
  return {std::move(s), 0, {}};
}

bool calledBeforeInstance(const std::string& function) {
  return std::find(std::begin(kCalledBeforeInstance), std::end(kCalledBeforeInstance), function) !=
         std::end(kCalledBeforeInstance);
}

// Replays the changes up to and including the frame; a button starts released. Both buttons of a
// hand share one list, hence the filter on c.button.
bool buttonDown(const Scenario& s, Hand hand, Button button, uint64_t frame) {
  bool down = false;
  for (const ButtonChange& c : s.hands[static_cast<int>(hand)].buttons) {
    if (c.frame > frame) break;
    if (c.button == button) down = c.down;
  }
  return down;
}

// A state holds from its frame until the next change, and a hand is tracked before the first one.
Tracking trackingAt(const Scenario& s, Hand hand, uint64_t frame) {
  Tracking t = Tracking::Ok;
  for (const TrackingChange& c : s.hands[static_cast<int>(hand)].tracking) {
    if (c.frame > frame) break;
    t = c.tracking;
  }
  return t;
}

bool renderWanted(const Scenario& s, uint64_t frame) {
  for (const NoRenderSpan& span : s.noRender)
    if (frame >= span.firstFrame && frame - span.firstFrame < span.count) return false;
  return true;
}

Device deviceAt(const Scenario& s, uint64_t frame) {
  Device d = s.initialDevice;
  for (const TimedDevice& c : s.deviceChanges) {
    if (c.frame > frame) break;
    d = c.device;
  }
  return d;
}

// Adds up the motions that have begun, each on top of the others, so ramps may overlap. A step
// counts in full from its own frame on.
XrVector3f scriptedPosition(const Scenario& s, Hand hand, double frame) {
  const HandScript& h = s.hands[static_cast<int>(hand)];
  XrVector3f p = h.rest.position;
  for (const Motion& m : h.motions) {
    const double start = static_cast<double>(m.frame);
    if (frame < start) break;
    double share = 1.0;
    // The share grows linearly and stays at 1 after the ramp. A ramp of 0.2 m over 50 frames from
    // frame 100 has covered 0.2 of its way, or 0.04 m, at frame 110.
    if (m.rampFrames > 0) share = std::min(1.0, (frame - start) / static_cast<double>(m.rampFrames));
    p.x += static_cast<float>(m.delta.x * share);
    p.y += static_cast<float>(m.delta.y * share);
    p.z += static_cast<float>(m.delta.z * share);
  }
  return p;
}

XrPosef gripPoseAt(const Scenario& s, Hand hand, double frame) {
  const HandScript& h = s.hands[static_cast<int>(hand)];
  XrPosef pose = h.rest;
  pose.position = scriptedPosition(s, hand, frame);
  // Jitter is drawn per whole frame so a time inside a frame sees that frame's sample.
  const uint64_t whole = frame <= 0.0 ? 0 : static_cast<uint64_t>(std::floor(frame));
  // Offsets of 1 for left and 5 for right stay below the factor 8, so each pair of frame and hand
  // has its own input: frame 3 gives 25 and 29. The seed is mixed separately, which changes the
  // jitter of the whole run.
  const uint64_t key = splitMix(s.seed) ^ splitMix(whole * 8 + static_cast<uint64_t>(hand) * 4 + 1);
  const double metres = h.jitterMillimetres * kMetresPerMillimetre;
  // The axes and the two angles take consecutive keys. gaussian hashes its key again, so the five
  // samples are unrelated although the keys are neighbours.
  pose.position.x += static_cast<float>(metres * gaussian(key + 0));
  pose.position.y += static_cast<float>(metres * gaussian(key + 1));
  pose.position.z += static_cast<float>(metres * gaussian(key + 2));
  // Motions never turn the hand, so apart from this wobble in yaw and pitch the orientation is the
  // rest orientation.
  if (h.jitterDegrees > 0.0) {
    const XrQuaternionf wobble = quatFromYawPitchRollDegrees(static_cast<float>(h.jitterDegrees * gaussian(key + 3)),
                                                             static_cast<float>(h.jitterDegrees * gaussian(key + 4)),
                                                             0.0f);
    pose.orientation = quatMultiply(pose.orientation, wobble);
  }
  return pose;
}

}  // namespace simxr
