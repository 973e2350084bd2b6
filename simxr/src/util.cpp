/*
 * Supplies the API calls with the clock, string output, handle lookups, the event queue and the
 * path table. Session state changes go through queueSessionState into pushEvent, which bounds the
 * queue kept in the Instance and counts what it drops. Paths are interned in the same Instance
 * through a vector and a map that must stay in step, since a path's id is its position in the
 * vector.
 */
#include "util.h"

#include <ctime>

namespace simxr {

namespace {
constexpr std::size_t kMaxPaths = 65536;
constexpr int64_t kNanosecondsPerSecond = 1000000000;
}  // namespace

XrTime nowTime() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<XrTime>(ts.tv_sec) * kNanosecondsPerSecond + ts.tv_nsec;
}

XrResult fillString(uint32_t capacity, uint32_t* countOutput, char* out, const std::string& text) {
  SIMXR_REQUIRE(countOutput != nullptr, XR_ERROR_VALIDATION_FAILURE);
  // The terminator counts, so "abc" needs a capacity of 4.
  const uint32_t needed = static_cast<uint32_t>(text.size() + 1);
  *countOutput = needed;
  if (capacity == 0) return XR_SUCCESS;
  SIMXR_REQUIRE(capacity >= needed, XR_ERROR_SIZE_INSUFFICIENT);
  SIMXR_REQUIRE(out != nullptr, XR_ERROR_VALIDATION_FAILURE);
  std::memcpy(out, text.c_str(), needed);
  return XR_SUCCESS;
}

void pushEvent(Instance& instance, const QueuedEvent& event) {
  std::deque<QueuedEvent>& queue = instance.events;
  // Loss markers do not use up capacity: three entries of which one is a marker count as two held
  // events.
  const std::size_t held = queue.size() - instance.overflowMarkers;
  if (event.state || held < instance.scenario.eventQueueCapacity) {
    queue.push_back(event);
    return;
  }
  XrEventDataEventsLost lost{};
  // Consecutive drops share the marker at the back. If a state change was queued after it, the
  // next drop starts a new marker, so each count keeps its place in the order of events.
  if (!queue.empty() && queue.back().overflow) {
    // The event is copied out and back because the buffer is declared as a different type.
    std::memcpy(&lost, &queue.back().data, sizeof(lost));
    ++lost.lostEventCount;
    std::memcpy(&queue.back().data, &lost, sizeof(lost));
    return;
  }
  lost.type = XR_TYPE_EVENT_DATA_EVENTS_LOST;
  lost.lostEventCount = 1;
  QueuedEvent marker{};
  std::memcpy(&marker.data, &lost, sizeof(lost));
  marker.overflow = true;
  queue.push_back(marker);
  ++instance.overflowMarkers;
}

void queueSessionState(Session& session, XrSessionState state) {
  Instance* inst = instanceOf(session);
  if (!inst) return;
  XrEventDataSessionStateChanged e{};
  e.type = XR_TYPE_EVENT_DATA_SESSION_STATE_CHANGED;
  e.session = handleOf<XrSession>(session.handle);
  e.state = state;
  e.time = nowTime();
  queueEvent(*inst, e, session.handle, state);
  // Input that a focused session synchronised is gone once it loses focus.
  if (session.queuedState == XR_SESSION_STATE_FOCUSED && state != XR_SESSION_STATE_FOCUSED) session.actionValues.clear();
  // Updated last, because the check above compares the new state with the previous one.
  session.queuedState = state;
}

XrResult lookupInstance(XrInstance handle, Instance*& out) {
  out = find<Instance>(idOf(handle));
  return out ? XR_SUCCESS : XR_ERROR_HANDLE_INVALID;
}

XrResult lookupSession(XrSession handle, Session*& out) {
  out = find<Session>(idOf(handle));
  return out ? XR_SUCCESS : XR_ERROR_HANDLE_INVALID;
}

bool isSystem(XrSystemId id) { return id == kSystemId; }

// Splits at each slash and checks every component: "/user/hand" gives "user" and "hand", while
// "/a//b" fails on the empty one between.
bool pathStringValid(const std::string& text) {
  if (text.size() < 2 || text.size() >= XR_MAX_PATH_LENGTH || text.front() != '/' || text.back() == '/') return false;
  std::size_t start = 1;
  while (start <= text.size()) {
    std::size_t end = text.find('/', start);
    if (end == std::string::npos) end = text.size();
    const std::string part = text.substr(start, end - start);
    if (part.empty() || part == "." || part == "..") return false;
    for (char c : part) {
      const bool ok = (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_' || c == '.';
      if (!ok) return false;
    }
    start = end + 1;
  }
  return true;
}

XrPath internPath(Instance& instance, const std::string& text) {
  auto it = instance.pathIds.find(text);
  if (it != instance.pathIds.end()) return it->second;
  // Only new strings are refused when the table is full; known ones were already found above.
  if (instance.pathStrings.size() >= kMaxPaths) return XR_NULL_PATH;
  instance.pathStrings.push_back(text);
  // Taken after the push, so the first path gets id 1 and no path gets 0, which is XR_NULL_PATH.
  const XrPath id = instance.pathStrings.size();
  instance.pathIds.emplace(text, id);
  return id;
}

const std::string* pathString(const Instance& instance, XrPath path) {
  if (path == XR_NULL_PATH || path > instance.pathStrings.size()) return nullptr;
  return &instance.pathStrings[path - 1];
}

}  // namespace simxr
