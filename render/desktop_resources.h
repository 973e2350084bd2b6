#pragma once
// Last step of initRenderer: one black 1024 x 1024 texture, the two 40 MiB
// host-visible buffers and the two descriptor sets of the desktop path.
void createDesktopResources();
