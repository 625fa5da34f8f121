#pragma once

// What the back-end module hands to the program that loads it: the two
// entry points that need the C libraries (FluidSynth, libsndfile, SDL2).

#include <cstdint>
#include <memory>
#include <string>

#include "device.h"
#include "output/audio_sink.h"

namespace qep {

struct BackendTable {
  std::uint32_t abi;  // kBackendAbi of the module's build
  std::unique_ptr<Device> (*openDevice)(const std::string& path);
  std::unique_ptr<AudioSink> (*makeSdlSink)();
};

// Raised whenever BackendTable or the classes it hands out change shape; a
// module from another build is refused rather than called.
inline constexpr std::uint32_t kBackendAbi = 1;

// The module's file name and its one exported symbol.
inline constexpr const char* kBackendModule = "qep98-backends.so";
inline constexpr const char* kBackendEntry = "qep98_backend_table";

}  // namespace qep
