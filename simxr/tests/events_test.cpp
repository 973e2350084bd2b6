// The event queue: bursts, overflow into XrEventDataEventsLost, and
// session-state events with numbers no state has.
#include "input_fixture.h"

#include <cstring>
#include <string>
#include <vector>

namespace simxr_test {
namespace {

using Events = Input;

// What one poll gave: the event type, and the state or lost count it carries.
struct Polled {
  XrStructureType type;
  int64_t value;
  bool operator==(const Polled&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Polled& p) { return out << "{" << p.type << ", " << p.value << "}"; }

std::vector<Polled> pollAll(XrInstance instance) {
  std::vector<Polled> out;
  for (;;) {
    auto e = xrStruct<XrEventDataBuffer>(XR_TYPE_EVENT_DATA_BUFFER);
    const XrResult r = xrPollEvent(instance, &e);
    EXPECT_TRUE(r == XR_SUCCESS || r == XR_EVENT_UNAVAILABLE) << r;
    if (r != XR_SUCCESS) return out;
    int64_t value = 0;
    if (e.type == XR_TYPE_EVENT_DATA_SESSION_STATE_CHANGED) {
      XrEventDataSessionStateChanged s;
      std::memcpy(&s, &e, sizeof(s));
      value = s.state;
    } else if (e.type == XR_TYPE_EVENT_DATA_EVENTS_LOST) {
      XrEventDataEventsLost lost;
      std::memcpy(&lost, &e, sizeof(lost));
      value = lost.lostEventCount;
    }
    out.push_back({e.type, value});
  }
}

TEST_F(Events, ABurstPastTheQueuesRoomIsCountedWhereItWasDropped) {
  // The app does not poll in frames 3 and 4.
  start("event_queue 8\nat 3 session unfocus\nat 3 event burst 20 space_change\nat 4 session focus\n"
        "at 4 event profile_changed\n");
  h.runToFocused();
  ASSERT_EQ(frameAndSync(), XR_SUCCESS);  // frame 2
  h.waitBeginEnd();                       // frame 3
  h.waitBeginEnd();                       // frame 4
  const Polled spaceChange{XR_TYPE_EVENT_DATA_REFERENCE_SPACE_CHANGE_PENDING, 0};
  const std::vector<Polled> expected = {
      {XR_TYPE_EVENT_DATA_SESSION_STATE_CHANGED, XR_SESSION_STATE_VISIBLE},
      spaceChange, spaceChange, spaceChange, spaceChange, spaceChange, spaceChange, spaceChange,
      // 13 of the burst did not fit
      {XR_TYPE_EVENT_DATA_EVENTS_LOST, 13},
      // state changes are never dropped
      {XR_TYPE_EVENT_DATA_SESSION_STATE_CHANGED, XR_SESSION_STATE_FOCUSED},
      {XR_TYPE_EVENT_DATA_EVENTS_LOST, 1},
  };
  EXPECT_EQ(pollAll(h.instance), expected);
  EXPECT_EQ(sync(), XR_SUCCESS) << "the focused state was delivered";
  // With room again, events are queued as usual.
  h.waitBeginEnd();
  EXPECT_EQ(pollAll(h.instance), std::vector<Polled>{});
}

TEST_F(Events, ABurstWithinTheDefaultQueueArrivesWhole) {
  start("at 2 event burst 60\nat 3 event burst 3 events_lost 7\n");
  h.runToFocused();
  h.waitBeginEnd();  // frame 2
  std::vector<Polled> burst = pollAll(h.instance);
  EXPECT_EQ(burst, std::vector<Polled>(60, {XR_TYPE_EVENT_DATA_INTERACTION_PROFILE_CHANGED, 0}));
  h.waitBeginEnd();  // frame 3: scripted events-lost events are events like any other
  EXPECT_EQ(pollAll(h.instance), std::vector<Polled>(3, {XR_TYPE_EVENT_DATA_EVENTS_LOST, 7}));
}

TEST_F(Events, SessionStateEventsWithAnyNumberLeaveTheSessionAsItWas) {
  start("at 2 event session_state 0\nat 2 event session_state 9\nat 2 event session_state 2147483647\n"
        "at 2 event session_state 6\n");
  h.runToFocused();
  h.waitBeginEnd();  // frame 2
  const std::vector<Polled> expected = {{XR_TYPE_EVENT_DATA_SESSION_STATE_CHANGED, 0},
                                        {XR_TYPE_EVENT_DATA_SESSION_STATE_CHANGED, 9},
                                        {XR_TYPE_EVENT_DATA_SESSION_STATE_CHANGED, 2147483647},
                                        {XR_TYPE_EVENT_DATA_SESSION_STATE_CHANGED, 6}};
  EXPECT_EQ(pollAll(h.instance), expected);
  // The last one said stopping, but not as the runtime's own state: the
  // session is still focused and cannot be ended.
  EXPECT_EQ(xrEndSession(h.session), XR_ERROR_SESSION_NOT_STOPPING);
  EXPECT_EQ(sync(), XR_SUCCESS);
}

}  // namespace
}  // namespace simxr_test
