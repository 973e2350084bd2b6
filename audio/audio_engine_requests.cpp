/*
 * Hands play requests to the audio thread without waiting for it.
 */
#include "audio/audio_engine.h"

void AudioEngine::requestCue(uint16_t sound) { requestQueue.put(sound); }
