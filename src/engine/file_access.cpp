#include "file_access.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "media_error.h"

namespace qep {

UniqueFd::~UniqueFd() {
  if (fd_ >= 0) ::close(fd_);
}

UniqueFd& UniqueFd::operator=(UniqueFd&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = other.release();
  }
  return *this;
}

UniqueFd openMediaFile(const std::string& path) {
  // Opening first and asking the descriptor afterwards means a file that is
  // swapped or removed meanwhile cannot slip past the checks.
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  if (fd.get() < 0) throw openFailure(path, std::strerror(errno));
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) throw openFailure(path, std::strerror(errno));
  if (S_ISDIR(st.st_mode)) throw openFailure(path, "it is a folder, not a file");
  if (!S_ISREG(st.st_mode)) throw openFailure(path, "not a regular file");
  if (st.st_size == 0) throw openFailure(path, "the file is empty");
  // Regular files never block; clear O_NONBLOCK so reads behave as usual.
  ::fcntl(fd.get(), F_SETFL, ::fcntl(fd.get(), F_GETFL) & ~O_NONBLOCK);
  return fd;
}

}  // namespace qep
