#pragma once

#include <stdexcept>
#include <string>

namespace qep {

// Every failure of the media engine travels as this exception; its message is
// meant for the person using the player.
class MediaError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The message for any operation on an engine with no device open.
inline constexpr const char* kNoDeviceOpen = "No MCI device open";

// "Cannot open <path>: <reason>"
MediaError openFailure(const std::string& path, const std::string& reason);

}  // namespace qep
