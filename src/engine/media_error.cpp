/*
 * Builds the exception but does not throw it; callers must.
 */
#include "media_error.h"

namespace qep {

MediaError openFailure(const std::string& path, const std::string& reason) {
  return MediaError("Cannot open " + path + ": " + reason);
}

}  // namespace qep
