#pragma once
// Command pools, command buffers, fences and semaphores of the desktop path.

// Step 4 of initRenderer: two fences (signalled), two pairs of semaphores,
// two pools, one primary buffer from each.
void createSyncObjects();
