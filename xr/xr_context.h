#pragma once
// The OpenXR application context.
struct XrContext {
  bool m_systemAvailable;  // the runtime returned an XR system
  bool m_sessionRunning;   // the session has begun and not yet ended
};
