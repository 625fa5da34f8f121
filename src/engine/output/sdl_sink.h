#pragma once

#include <memory>

#include "output/audio_sink.h"

namespace qep {

// The desktop's sound server through SDL2, opened on first use.
std::unique_ptr<AudioSink> makeSdlSink();

}  // namespace qep
