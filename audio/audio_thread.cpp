/*
 * Enters the engine's mixing loop on the platform's output device.
 */
#include "audio/audio_thread.h"

#include "audio/audio_device.h"
#include "audio/audio_engine.h"
#include "core/memory_arena.h"

void audioThreadMain(void*) { gMemoryArena.audio->run(platformAudioDevice()); }
