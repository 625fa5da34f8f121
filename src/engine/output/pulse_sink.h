#pragma once

#include <memory>

#include "output/audio_sink.h"

namespace qep {

// The desktop's sound server through libpulse (PulseAudio, or PipeWire
// through pipewire-pulse). open() connects, within a short timeout, or
// throws MediaError; a server that goes away afterwards is reported through
// SinkClient::lost.
std::unique_ptr<AudioSink> makePulseSink();

}  // namespace qep
