/*
 * Picks a SoundFont by testing files on disk, and reads the sample loading mode. A lookup fills
 * either path or problem, never both, so an empty path means there is a problem to show. The tests
 * cover file type and read permission, not content, so a damaged file still passes.
 */
#include "midi/soundfont.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace qep::midi {
namespace {

// Empty when the file can be loaded, else the reason it cannot.
std::string unusableReason(const std::string& path) {
  struct stat st {};
  // stat follows symbolic links, so a link to a regular file passes, while a directory is refused
  // by the next test.
  if (::stat(path.c_str(), &st) != 0) return std::strerror(errno);
  if (!S_ISREG(st.st_mode)) return "not a regular file";
  if (::access(path.c_str(), R_OK) != 0) return std::strerror(errno);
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
  if (override != nullptr && *override != '\0') {
    const std::string reason = unusableReason(override);
    if (reason.empty()) return {override, {}};
    return {{}, std::string("cannot use the SoundFont ") + override + " (set by " + kSoundFontEnv + "): " + reason};
  }
  for (const std::string& path : candidates)
    if (unusableReason(path).empty()) return {path, {}};
  std::string looked;
  for (const std::string& path : candidates) looked += (looked.empty() ? "" : ", ") + path;
  return {{}, "no General MIDI SoundFont is installed (looked for " + looked + ")"};
}

SoundFontLookup locateSoundFont() { return locateSoundFont(std::getenv(kSoundFontEnv), standardSoundFonts()); }

bool dynamicSamplesFromEnvironment() {
  const char* mode = std::getenv(kSampleLoadingEnv);
  // Only the exact, lower-case "full" turns dynamic loading off. The null test must come first,
  // since strcmp needs a string.
  return mode == nullptr || std::strcmp(mode, "full") != 0;
}

}  // namespace qep::midi
