#pragma once

#include <memory>

#include "output/audio_sink.h"

namespace qep {

// The desktop's audio output: the sound server through libpulse when one
// answers, else SDL2 (its ALSA driver, or whichever SDL_AUDIODRIVER names).
// The choice is made each time the output opens after close().
std::unique_ptr<AudioSink> makeDesktopSink();

}  // namespace qep
