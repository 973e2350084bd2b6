// The light-sensor observer: with SIMXR_SENSOR_WAV set, the runtime writes
// what a photodiode on the left lens and a motion sensor on the right
// controller would record, as a 48 kHz two-channel float WAV on the
// display-time clock: channel 1 the panel's brightness (each frame's
// left-eye centre lit for the scenario's persistence from its display
// time), channel 2 the right controller's scripted distance from its rest
// (10 per metre, no jitter, no tracking latency). Sample 0 is the first
// ended frame's display time.
#pragma once

#include "objects.h"

namespace simxr {

// Frames the handed-out controller pose lags the scripted one.
double trackingLagFrames(const Scenario& scenario);

// Called for every ended frame; centre is the left eye's 8-bit RGBA centre
// pixel, or null when none was read (a dark frame).
void recordSensorFrame(const Session& session, const FrameRecord& frame, const uint8_t* centre);

}  // namespace simxr
