#pragma once

// The kinds of device, and which one plays a file.

#include <string>

namespace qep {

enum class DeviceType { Sequencer, WaveAudio };

// The device type's name as diagnostics print it: "sequencer", "waveaudio".
const char* deviceTypeName(DeviceType type);

// The device that plays a file, by its extension (compared without regard to
// case): .mid and .rmi the sequencer, .wav the wave audio device. Throws
// MediaError for an extension no device plays.
DeviceType deviceTypeFor(const std::string& path);

// The lower-case extension of a path's file name, with its dot ("" if none).
std::string fileExtension(const std::string& path);

}  // namespace qep
