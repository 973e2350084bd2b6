// The runtime's events, at most one per call: reported on the console, the
// session state recorded, and the session begun on ready and ended on
// stopping.
#include "app/console_out.h"
#include "xr/xr_context.h"
#include "xr/xr_result_report.h"

#include <cstring>

namespace {

// Takes one event from the runtime through xrPollEvent, switches on its type and lets eventAs
// supply the typed fields, so a backlog of events drains over several calls. A session state
// report does more than print: it updates m_sessionState, which readActions compares with focused
// before it synchronises, and it moves m_sessionRunning. Begin and end are called in the same pass
// that reports ready or stopping.
constexpr uint32_t kFirstState = XR_SESSION_STATE_IDLE;
constexpr uint32_t kLastState = XR_SESSION_STATE_EXITING;

// Indexed by the state value; 0 is not a state.
constexpr const char* kStateTexts[kLastState + 1] = {
    nullptr,       "[1] Idle",     "[2] Ready",        "[3] Synchronized", "[4] Visible",
    "[5] Focused", "[6] Stopping", "[7] Loss Pending", "[8] Exiting",
};

// The event buffer holds any event; each is read through a copy of its own
// type.
template <typename Event>
Event eventAs(const XrEventDataBuffer& buffer) {
  // The copy takes sizeof(Event) bytes from the buffer, so a larger type would read past its end;
  // it is refused at compile time.
  static_assert(sizeof(Event) <= sizeof(XrEventDataBuffer));
  Event event;
  std::memcpy(&event, &buffer, sizeof(Event));
  return event;
}

}  // namespace

void XrContext::pollEvent() {
  if (!m_systemAvailable) return;
  XrEventDataBuffer buffer{};
  buffer.type = XR_TYPE_EVENT_DATA_BUFFER;
  // An empty queue gives XR_EVENT_UNAVAILABLE, which is a success code, so the test is for
  // XR_SUCCESS itself and not for mere success.
  if (xrPollEvent(m_instance, &buffer) != XR_SUCCESS) return;

  ConsoleOut out;
  out.open();
  switch (buffer.type) {
    case XR_TYPE_EVENT_DATA_INSTANCE_LOSS_PENDING:
      out.writeText("\nOpenXR: Instance Loss Pending at ")
          .writeNumber(static_cast<double>(eventAs<XrEventDataInstanceLossPending>(buffer).lossTime));
      break;
    case XR_TYPE_EVENT_DATA_SESSION_STATE_CHANGED: {
      const uint32_t state = static_cast<uint32_t>(eventAs<XrEventDataSessionStateChanged>(buffer).state);
      // Guards the table lookup below: 0 would fetch the null text and 9 would read past the nine
      // entries. An unknown state leaves m_sessionState as it was.
      if (state < kFirstState || state > kLastState) {
        out.writeText("\nOpenXR Unknown Session State ").writeNumber(static_cast<double>(state));
        break;
      }
      out.writeText("\nOpenXR Session State Change: ").writeText(kStateTexts[state]);
      m_sessionState = static_cast<XrSessionState>(state);
      if (state == XR_SESSION_STATE_READY) {
        XrSessionBeginInfo begin{};
        begin.type = XR_TYPE_SESSION_BEGIN_INFO;
        begin.primaryViewConfigurationType = kXrViewConfiguration;
        // The flag follows the runtime's answer, not the event: it is set only once the begin has
        // succeeded, and a failed end below leaves it set.
        if (xrSucceeded(xrBeginSession(m_session, &begin), "\nFailed to start OpenXR session. ")) {
          m_sessionRunning = true;
        }
      } else if (state == XR_SESSION_STATE_STOPPING) {
        if (xrSucceeded(xrEndSession(m_session), "\nFailed to end OpenXR session. ")) m_sessionRunning = false;
      }
      break;
    }
    case XR_TYPE_EVENT_DATA_REFERENCE_SPACE_CHANGE_PENDING:
      out.writeText("\nOpenXR: Reference Space Change Pending");
      break;
    case XR_TYPE_EVENT_DATA_EVENTS_LOST:
      out.writeText("\nOpenXR: Events Lost: ")
          .writeNumber(static_cast<double>(eventAs<XrEventDataEventsLost>(buffer).lostEventCount));
      break;
    case XR_TYPE_EVENT_DATA_INTERACTION_PROFILE_CHANGED: out.writeText("\nOpenXR: Interaction Profile Changed"); break;
    default: out.writeText("\nOpenXR: Unhandled event ").writeNumber(static_cast<double>(buffer.type)); break;
  }
}
