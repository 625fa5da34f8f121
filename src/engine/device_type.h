#pragma once

#include <memory>
#include <string>

#include "device.h"

namespace qep {

// Opens the device that suits the file's extension (compared without regard
// to case): .mid and .rmi the sequencer, .wav the wave audio device.
// Throws MediaError for any other extension or a file that cannot be opened.
// The back-ends define it: linked in (backends/linked_backends.cpp) or loaded
// from their module on first use (backends/backend_loader.cpp).
std::unique_ptr<Device> openDevice(const std::string& path);

// The device that plays a file, by its extension; throws MediaError for an
// extension no device plays.
DeviceType deviceTypeFor(const std::string& path);

// The lower-case extension of a path's file name, with its dot ("" if none).
std::string fileExtension(const std::string& path);

}  // namespace qep
