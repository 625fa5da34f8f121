#pragma once

// Opening the file a device plays. Only regular files are opened, and never
// in a way that can block: a FIFO, a socket, a device or a folder under a
// media name is refused at once.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace qep {

// An owned file descriptor, closed when it goes.
class UniqueFd {
 public:
  explicit UniqueFd(int fd = -1) : fd_(fd) {}
  ~UniqueFd();
  UniqueFd(UniqueFd&& other) noexcept : fd_(other.release()) {}
  UniqueFd& operator=(UniqueFd&& other) noexcept;
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;

  int get() const { return fd_; }
  int release() {
    const int fd = fd_;
    fd_ = -1;
    return fd;
  }

 private:
  int fd_;
};

// An open media file and its size.
struct MediaFile {
  UniqueFd fd;
  std::int64_t size = 0;
};

// Opens a regular, non-empty file for reading. Throws MediaError "Cannot
// open <path>: <reason>" when it is missing, unreadable, a folder, not a
// regular file or empty.
MediaFile openMediaFile(const std::string& path);

// Reads a whole media file opened as above; one larger than `maxBytes` is
// refused before it is read.
std::vector<std::uint8_t> readMediaFile(const std::string& path, std::size_t maxBytes);

}  // namespace qep
