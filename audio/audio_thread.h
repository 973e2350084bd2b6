#pragma once
// The audio thread, started at start-up and never stopped.

// Thread entry: runs the engine of gMemoryArena on this OS's output device.
void audioThreadMain(void* parameter);
