// Helpers shared by the API implementation files: argument checks, the
// two-call idiom, time, and event queueing.
#pragma once

#include "objects.h"

#include <cstring>
#include <string>
#include <vector>

namespace simxr {

constexpr XrSystemId kSystemId = 1;
constexpr uint32_t kMaxLayerCount = 16;  // composition layers per frame

// Returns from the calling API function when a check fails.
#define SIMXR_REQUIRE(condition, failure) \
  do {                                    \
    if (!(condition)) return (failure);   \
  } while (0)

#define SIMXR_TRY(expression)                 \
  do {                                        \
    const XrResult simxrResult_ = (expression); \
    if (XR_FAILED(simxrResult_)) return simxrResult_; \
  } while (0)

template <class T>
bool typed(const T* p, XrStructureType type) {
  return p != nullptr && p->type == type;
}

// A fixed-size char array holds a terminated string.
template <std::size_t N>
bool terminated(const char (&text)[N]) {
  return std::memchr(text, '\0', N) != nullptr;
}

// The runtime's clock: CLOCK_MONOTONIC in nanoseconds, as handed out by
// xrConvertTimespecTimeToTimeKHR.
XrTime nowTime();

// The two-call idiom for arrays of plain values.
template <class T>
XrResult fillArray(uint32_t capacity, uint32_t* countOutput, T* out, const std::vector<T>& items) {
  SIMXR_REQUIRE(countOutput != nullptr, XR_ERROR_VALIDATION_FAILURE);
  const uint32_t needed = static_cast<uint32_t>(items.size());
  *countOutput = needed;
  if (capacity == 0) return XR_SUCCESS;
  SIMXR_REQUIRE(capacity >= needed, XR_ERROR_SIZE_INSUFFICIENT);
  SIMXR_REQUIRE(out != nullptr, XR_ERROR_VALIDATION_FAILURE);
  for (uint32_t i = 0; i < needed; ++i) out[i] = items[i];
  return XR_SUCCESS;
}

// The two-call idiom for a string; the count includes the terminator.
XrResult fillString(uint32_t capacity, uint32_t* countOutput, char* out, const std::string& text);

// The two-call idiom for typed output structures: checks each element's
// type, then lets fill() write the members past type and next.
template <class T, class Fill>
XrResult fillStructs(uint32_t capacity, uint32_t* countOutput, T* out, uint32_t needed, XrStructureType type,
                     Fill fill) {
  SIMXR_REQUIRE(countOutput != nullptr, XR_ERROR_VALIDATION_FAILURE);
  *countOutput = needed;
  if (capacity == 0) return XR_SUCCESS;
  SIMXR_REQUIRE(capacity >= needed, XR_ERROR_SIZE_INSUFFICIENT);
  SIMXR_REQUIRE(out != nullptr, XR_ERROR_VALIDATION_FAILURE);
  for (uint32_t i = 0; i < needed; ++i) SIMXR_REQUIRE(out[i].type == type, XR_ERROR_VALIDATION_FAILURE);
  for (uint32_t i = 0; i < needed; ++i) fill(out[i], i);
  return XR_SUCCESS;
}

// Queues an event. When the queue already holds the scenario's capacity of
// events, the event is dropped and counted in an XrEventDataEventsLost at
// the end of the queue, except a change of the session state (which carries
// a state for the rule checks): those are never dropped.
void pushEvent(Instance& instance, const QueuedEvent& event);

template <class T>
void queueEvent(Instance& instance, const T& event, uint64_t session, std::optional<XrSessionState> state) {
  static_assert(sizeof(T) <= sizeof(XrEventDataBuffer));
  QueuedEvent q{};
  std::memcpy(&q.data, &event, sizeof(T));
  q.session = session;
  q.state = state;
  pushEvent(instance, q);
}

void queueSessionState(Session& session, XrSessionState state);

// Lookups that turn a handle into its record or the error an API returns.
XrResult lookupInstance(XrInstance handle, Instance*& out);
XrResult lookupSession(XrSession handle, Session*& out);

bool isSystem(XrSystemId id);

// Valid path strings: absolute, '/'-separated, non-empty components of
// lowercase letters, digits, '-', '_' and '.', not "." or "..".
bool pathStringValid(const std::string& text);
XrPath internPath(Instance& instance, const std::string& text);
const std::string* pathString(const Instance& instance, XrPath path);

}  // namespace simxr
