/*
 * Packs one frame's presses and hand positions into the test's input, with the remembered right
 * position as the measured one.
 */
#include "motion/motion_input.h"

MotionTestInput makeMotionTestInput(RightGripMemory& memory, bool startPressed, bool noisePressed,
                                    const bool handLocated[kHandCount], const Vec3 handPosition[kHandCount]) {
  // Updated before the start press is gated, so a press in the first located frame already counts.
  if (handLocated[kRightHand]) {
    memory.known = true;
    memory.lastLocated = handPosition[kRightHand];
  }
  MotionTestInput input{};
  input.startPressed = startPressed && memory.known;
  input.noisePressed = noisePressed;
  for (uint32_t hand = 0; hand < kHandCount; ++hand) {
    input.handLocated[hand] = handLocated[hand];
    input.handPosition[hand] = handPosition[hand];
  }
  input.rightPosition = memory.lastLocated;
  return input;
}
