#pragma once
// Builds the Motion test's per-frame input from what the frame located.
// A frame that lost the right grip must not hand the test a position that
// was never measured (a jump to the origin would look like a motion), so the
// last located right position stands in for it.
#include "core/vec.h"
#include "motion/motion_test.h"

// Lives as long as the test; starts with no right position known.
struct RightGripMemory {
  bool known = false;
  Vec3 lastLocated = {0.0f, 0.0f, 0.0f};
};

// Until the right grip has been located once there is nothing to measure,
// so a start press before then is not passed on.
MotionTestInput makeMotionTestInput(RightGripMemory& memory, bool startPressed, bool noisePressed,
                                    const bool handLocated[kHandCount], const Vec3 handPosition[kHandCount]);
