#pragma once

// What the engine needs from the C libraries (FluidSynth, libsndfile,
// libpulse, SDL2):
// a device for a file, and the desktop's audio output. Each program picks
// one set and hands it to its engines:
//   linkedBackends()  the back-ends linked into the program (library
//                     qep_backends): tools, tests and benchmarks;
//   moduleBackends()  the same, loaded from the qep98-backends module on
//                     first use (library qep_backend_loader): the player,
//                     so its window does not wait for forty-odd libraries.
// The module hands its linked set to the loader through this struct.

#include <cstdint>
#include <memory>
#include <string>

#include "device.h"
#include "output/audio_sink.h"

namespace qep {

struct Backends {
  std::uint32_t abi;  // kBackendAbi of the build that made the set

  // Opens the device that suits the file's extension (compared without
  // regard to case): .mid and .rmi the sequencer, .wav the wave audio
  // device. Throws MediaError for any other extension or a file that cannot
  // be opened.
  std::unique_ptr<Device> (*openDevice)(const std::string& path);

  // The desktop's audio output, which opens the sound server on first use.
  std::unique_ptr<AudioSink> (*makeOutput)();
};

// Raised whenever Backends or the classes it hands out change shape; a
// module from another build is refused rather than called.
inline constexpr std::uint32_t kBackendAbi = 4;

}  // namespace qep
