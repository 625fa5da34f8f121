#include "file_access.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "media_error.h"

namespace qep {
namespace {

// Why a path could not be opened, in the words every device uses.
std::string openProblem(const std::string& path, int error) {
  switch (error) {
    case ENOENT: return "the file does not exist";
    case EACCES:
    case EPERM: return "permission denied";
    case ENXIO:  // a socket, or a device with nothing behind it
      return "it is not a regular file";
    default: break;
  }
  struct stat st {};
  if (::stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode)) return "it is not a regular file";
  return std::strerror(error);
}

}  // namespace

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

MediaFile openMediaFile(const std::string& path) {
  // O_NONBLOCK keeps a FIFO from waiting for a writer. Opening first and
  // asking the descriptor afterwards means a file that is swapped or removed
  // meanwhile cannot slip past the checks.
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
  if (fd.get() < 0) throw openFailure(path, openProblem(path, errno));
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) throw openFailure(path, std::strerror(errno));
  if (S_ISDIR(st.st_mode)) throw openFailure(path, "it is a folder, not a file");
  if (!S_ISREG(st.st_mode)) throw openFailure(path, "it is not a regular file");
  if (st.st_size == 0) throw openFailure(path, "the file is empty");
  // Regular files never block; clear O_NONBLOCK so reads behave as usual.
  ::fcntl(fd.get(), F_SETFL, ::fcntl(fd.get(), F_GETFL) & ~O_NONBLOCK);
  return MediaFile{std::move(fd), static_cast<std::int64_t>(st.st_size)};
}

std::vector<std::uint8_t> readMediaFile(const std::string& path, std::size_t maxBytes) {
  const MediaFile file = openMediaFile(path);
  if (static_cast<std::uint64_t>(file.size) > maxBytes)
    throw openFailure(path, "the file is larger than " + std::to_string(maxBytes >> 20) + " MiB");
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(file.size));
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t got = ::read(file.fd.get(), bytes.data() + done, bytes.size() - done);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) throw openFailure(path, std::strerror(errno));
    if (got == 0) break;  // the file shrank meanwhile
    done += static_cast<std::size_t>(got);
  }
  bytes.resize(done);
  return bytes;
}

}  // namespace qep
