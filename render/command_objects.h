#pragma once
// Command pools, command buffers, fences and semaphores of the desktop path;
// the file also makes the XR slots' own (XrContext::createXrCommandObjects,
// declared with XrContext).

// Step 4 of initRenderer: two fences (signalled), two pairs of semaphores,
// two pools, one primary buffer from each.
void createSyncObjects();
