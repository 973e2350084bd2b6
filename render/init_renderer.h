#pragma once
// The desktop renderer's start-up.

// Once, during start-up: instance, device, surface and swapchain, sync
// objects, layouts, pipelines, resources. Stops after the instance or the
// device could not be made.
void initRenderer();
