// Every device refuses the same kinds of file at once, in the same words,
// naming the file once: what a person sees when a name in the file dialog
// is not a file the player can play.

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "backends/linked_backends.h"
#include "fixtures.h"
#include "media_engine.h"
#include "media_error.h"
#include "midi_bytes.h"
#include "smf/smf.h"

namespace qep::test {
namespace {

// Binds a Unix socket at `path`; the descriptor stays open for the test.
int bindSocket(const std::string& path) {
  const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
  EXPECT_EQ(::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0) << std::strerror(errno);
  return fd;
}

// The message opening `path` fails with, or "" when it opens.
std::string openMessage(const std::string& path) {
  MediaEngine engine(linkedBackends(), makeOfflineSink());
  try {
    engine.open(path);
  } catch (const MediaError& e) {
    EXPECT_FALSE(engine.isOpen());
    return e.what();
  }
  return {};
}

// The same as a user without root's way past file permissions: run as
// nobody in a child process when the tests run as root.
std::string openMessageAsUser(const std::string& path) {
  if (::geteuid() != 0) return openMessage(path);
  int out[2];
  EXPECT_EQ(::pipe(out), 0);
  const pid_t child = ::fork();
  if (child == 0) {
    ::close(out[0]);
    if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(2);
    const std::string message = openMessage(path);
    const ssize_t written = ::write(out[1], message.data(), message.size());
    ::_exit(written == static_cast<ssize_t>(message.size()) ? 0 : 3);
  }
  ::close(out[1]);
  std::string message;
  char buffer[512];
  for (ssize_t got; (got = ::read(out[0], buffer, sizeof buffer)) > 0;) message.append(buffer, buffer + got);
  ::close(out[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  return message;
}

class OpenFailures : public ::testing::TestWithParam<const char*> {
 protected:
  std::string path(const std::string& name) const { return dir_.path(name + GetParam()); }
  bool isWav() const { return std::string(GetParam()) == ".wav"; }

  // Bytes of the right kind for the extension, cut after the first ten.
  std::vector<std::uint8_t> truncated() const {
    std::vector<std::uint8_t> whole = isWav() ? WavBytes{}.bytes() : smfFile(0, 480, {Track().end(480)});
    if (std::string(GetParam()) == ".rmi") whole = rmiFile(whole);
    whole.resize(10);
    return whole;
  }

  TempDir dir_;
};

TEST_P(OpenFailures, EachKindOfFailureHasOneWholeMessage) {
  const std::string kind = isWav() ? "WAV" : "MIDI";
  std::filesystem::create_directory(path("folder"));
  ASSERT_EQ(::mkfifo(path("fifo").c_str(), 0600), 0);
  const int socket = bindSocket(path("socket"));
  writeBytes(path("empty"), {});
  writeBytes(path("text"), {'h', 'e', 'l', 'l', 'o', ' ', 'w', 'o', 'r', 'l', 'd', '!', '\n'});
  writeBytes(path("truncated"), truncated());
  const struct {
    std::string name;
    std::string reason;
  } cases[] = {
      {"missing", "the file does not exist"}, {"folder", "it is a folder, not a file"},
      {"fifo", "it is not a regular file"},   {"socket", "it is not a regular file"},
      {"empty", "the file is empty"},         {"text", "it is not a " + kind + " file"},
      {"truncated", "the file is truncated"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(openMessage(path(c.name)), "Cannot open " + path(c.name) + ": " + c.reason);
  }
  ::close(socket);
}

TEST_P(OpenFailures, AnUnreadableFileIsRefused) {
  // Readable folder, unreadable file: only the file's permission is at stake.
  ::chmod(dir_.path("").c_str(), 0755);
  const std::string file = path("locked");
  writeBytes(file, isWav() ? WavBytes{}.bytes() : smfFile(0, 480, {Track().end(480)}));
  ASSERT_EQ(::chmod(file.c_str(), 0), 0);
  EXPECT_EQ(openMessageAsUser(file), "Cannot open " + file + ": permission denied");
}

INSTANTIATE_TEST_SUITE_P(Devices, OpenFailures, ::testing::Values(".mid", ".rmi", ".wav"),
                         [](const ::testing::TestParamInfo<const char*>& p) { return std::string(p.param + 1); });

// MIDI files past the reader's size limit are refused before they are read;
// one exactly at the limit is read (the zeros after its data are harmless).
TEST(OpenFailures, MidiFilesLargerThanTheLimitAreRefused) {
  TempDir dir;
  const std::string over = dir.path("over.rmi");
  const std::string limit = dir.path("limit.rmi");
  for (const std::string& p : {over, limit}) writeBytes(p, rmiFile(smfFile(0, 480, {Track().end(480)})));
  std::filesystem::resize_file(over, midi::kMaxFileBytes + 1);  // sparse: no disk space
  std::filesystem::resize_file(limit, midi::kMaxFileBytes);
  EXPECT_EQ(openMessage(over), "Cannot open " + over + ": the file is larger than 64 MiB");
  ::setenv("QEP_SOUNDFONT", "/usr/share/sounds/sf2/TimGM6mb.sf2", 0);
  EXPECT_EQ(openMessage(limit), "");
}

}  // namespace
}  // namespace qep::test
