/*
 * Chooses a device from the path's text alone, without touching the file; deviceTypeFor() relies
 * on fileExtension() having lower-cased the suffix.
 */
#include "device_type.h"

#include <algorithm>
#include <cctype>

#include "media_error.h"

namespace qep {

const char* deviceTypeName(DeviceType type) {
  switch (type) {
    case DeviceType::Sequencer: return "sequencer";
    case DeviceType::WaveAudio: return "waveaudio";
  }
  return "unknown";
}

std::string fileExtension(const std::string& path) {
  const std::size_t slash = path.find_last_of('/');
  const std::size_t dot = path.find_last_of('.');
  // A dot before the last slash belongs to a folder: "/a.b/tune" has none.
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return {};
  std::string ext = path.substr(dot);
  // Taken as unsigned char because std::tolower is undefined for negative values, which non-ASCII
  // bytes can be.
  std::transform(ext.begin(), ext.end(), ext.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return ext;
}

DeviceType deviceTypeFor(const std::string& path) {
  const std::string ext = fileExtension(path);
  if (ext == ".wav") return DeviceType::WaveAudio;
  if (ext == ".mid" || ext == ".rmi") return DeviceType::Sequencer;
  throw openFailure(path, "unknown file type (expected .mid, .rmi or .wav)");
}

}  // namespace qep
