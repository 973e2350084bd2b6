/*
 * Holds the one state the hooks share, finds its session and frame records, and writes out and
 * removes what belongs to a session. Callers of the helpers that take the state or a record hold
 * the lock; nextFunctions takes it itself and must not be called with it held.
 */
#include "layer_state.h"

#include <cstdio>

LayerState& layerState() {
  static LayerState state;
  return state;
}

SessionRecord* sessionRecord(LayerState& state, XrSession session) {
  const auto found = state.sessions.find(session);
  return found == state.sessions.end() ? nullptr : &found->second;
}

const WaitedFrame* waitedFrame(const SessionRecord& session, uint64_t number) {
  for (const WaitedFrame& f : session.waited)
    if (f.number == number) return &f;
  return nullptr;
}

void flushTraceRows(SessionRecord& session, bool wait) {
  std::deque<TraceRow>& pending = session.trace.pending;
  while (!pending.empty()) {
    TraceRow& row = pending.front();
    if (row.pixelSlot >= 0) {
      // Stops at the first unfinished copy, so rows are written in frame order even when later
      // ones are ready.
      if (!collectPixels(session.reader, row.pixelSlot, wait, row.eyes)) return;
      row.pixelSlot = -1;
    }
    writeTraceRow(session.trace, row);
    pending.pop_front();
  }
}

void forgetSession(LayerState& state, XrSession session) {
  SessionRecord* record = sessionRecord(state, session);
  if (!record) return;
  // Must come first: the pending rows still need the reader for their pixels and the open file to
  // be written to.
  flushTraceRows(*record, true);
  destroyPixelReader(record->reader);
  closeTraceFile(record->trace);
  for (auto it = state.swapchains.begin(); it != state.swapchains.end();)
    it = it->second.session == session ? state.swapchains.erase(it) : std::next(it);
  for (auto it = state.actionSpaces.begin(); it != state.actionSpaces.end();)
    it = it->second.session == session ? state.actionSpaces.erase(it) : std::next(it);
  state.sessions.erase(session);
}

void noteOnce(const std::string& text) {
  static std::set<std::string> told;
  if (!told.insert(text).second) return;
  std::fprintf(stderr, "XR_APILAYER_QUOBBIN_trace: %s\n", text.c_str());
}

NextFunctions nextFunctions() {
  LayerState& state = layerState();
  std::lock_guard<std::mutex> hold(state.lock);
  return state.next;
}
