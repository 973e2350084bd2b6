#pragma once
// The desktop window's surface, its two-image swapchain and the 4-sample
// colour and depth targets.

// Step 3 of initRenderer: the surface, its presentation test, the swapchain.
void createDesktopSurface();

// Everything above except the surface.
void createSwapchain();

// The pair of createSwapchain: the multisampled targets, the image views and
// the swapchain, in that order; all null afterwards. The device must be idle.
void destroySwapchain();

// Called by the window on a size change: re-creates the swapchain and the
// multisampled targets for the new size. Does nothing before the device
// (or without a surface).
void rebuildSwapchain();
