/*
 * Picks the SoundFont file to play with and decides how its samples are loaded. A path given as
 * the override is final: it is either used or reported as a problem, and only without one are the
 * candidates tried in order. The lookup also records the file's size, which the loading decision
 * needs when the environment names no mode.
 */
#include "sequencer/soundfont.h"

#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace qep::midi {
namespace {

// Empty when the file can be loaded, else the reason it cannot.
std::string unusableReason(const std::string& path, long long& bytes) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return std::strerror(errno);
  if (!S_ISREG(st.st_mode)) return "not a regular file";
  if (::access(path.c_str(), R_OK) != 0) return std::strerror(errno);
  // Written only on success, so a search that passes over several files ends with the size of the
  // one it returns.
  bytes = st.st_size;
  return {};
}

}  // namespace

const std::vector<std::string>& standardSoundFonts() {
  static const std::vector<std::string> paths = {
      "/usr/share/sounds/sf2/default-GM.sf2",
      "/usr/share/sounds/sf3/default-GM.sf3",
      "/usr/share/sounds/sf2/FluidR3_GM.sf2",
      "/usr/share/sounds/sf2/TimGM6mb.sf2",
  };
  return paths;
}

SoundFontLookup locateSoundFont(const char* override, const std::vector<std::string>& candidates) {
  long long bytes = 0;
  if (override != nullptr && *override != '\0') {
    const std::string reason = unusableReason(override, bytes);
    if (reason.empty()) return {override, {}, bytes};
    return {{}, std::string("cannot use the SoundFont ") + override + " (set by " + kSoundFontEnv + "): " + reason};
  }
  for (const std::string& path : candidates)
    if (unusableReason(path, bytes).empty()) return {path, {}, bytes};
  std::string looked;
  for (const std::string& path : candidates) looked += (looked.empty() ? "" : ", ") + path;
  return {{}, "no General MIDI SoundFont is installed (looked for " + looked + ")"};
}

SoundFontLookup locateSoundFont() { return locateSoundFont(std::getenv(kSoundFontEnv), standardSoundFonts()); }

bool dynamicSamples(const SoundFontLookup& soundFont) {
  const char* mode = std::getenv(kSampleLoadingEnv);
  // A value other than these two counts as unset and falls through to the rule on type and size.
  if (mode != nullptr && std::strcmp(mode, "dynamic") == 0) return true;
  if (mode != nullptr && std::strcmp(mode, "full") == 0) return false;
  const std::string& path = soundFont.path;
  // The length test comes first, since a shorter path would put the pointer before the string's
  // start.
  const bool compressed = path.size() >= 4 && strcasecmp(path.c_str() + path.size() - 4, ".sf3") == 0;
  return compressed || soundFont.bytes >= kDynamicLoadingBytes;
}

}  // namespace qep::midi
