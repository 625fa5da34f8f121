// The player's engine with its devices and output in the back-end module,
// loaded on first use. This program sits beside the module, as the player
// does, so it finds the module the way the player finds it. A copy of it
// elsewhere plays a player whose module is missing at first (see main()).

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iostream>

#include "backends/backend_loader.h"
#include "device_type.h"
#include "engine_helpers.h"
#include "fixtures.h"
#include "media_engine.h"
#include "media_error.h"
#include "midi_bytes.h"
#include "output/desktop_sink.h"

namespace qep {
namespace {

constexpr int kPcm16 = SF_FORMAT_WAV | SF_FORMAT_PCM_16;

std::string moduleFolder() {
  std::string exe = std::filesystem::read_symlink("/proc/self/exe").string();
  return exe.substr(0, exe.find_last_of('/'));
}

// One second: a note from 0 to 0.5 s, the end of the track at 1 s (480
// ticks per quarter at 120 bpm).
std::vector<std::uint8_t> oneSecondOfMidi() {
  test::Track t;
  t.noteOn(0, 0, 60, 100).noteOff(480, 0, 60).end(480);
  return test::smfFile(0, 480, {t});
}

TEST(BackendModule, OpensEachKindOfFileThroughTheModule) {
  ::setenv("QEP_SOUNDFONT", "/usr/share/sounds/sf2/TimGM6mb.sf2", 0);
  test::TempDir dir;
  test::writeBytes(dir.path("one.mid"), oneSecondOfMidi());
  test::writeBytes(dir.path("one.rmi"), oneSecondOfMidi());  // a plain SMF under .rmi opens too
  test::writeWav(dir.path("half.wav"), kPcm16, 44100, 2, 22050);
  const struct {
    const char* file;
    DeviceType type;
    TimeMs length;
  } cases[] = {
      {"one.mid", DeviceType::Sequencer, 1000},
      {"one.rmi", DeviceType::Sequencer, 1000},
      {"half.wav", DeviceType::WaveAudio, 500},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    const std::unique_ptr<Device> device = moduleBackends().openDevice(dir.path(c.file));
    ASSERT_TRUE(device);
    EXPECT_EQ(device->type(), c.type);
    EXPECT_EQ(device->lengthMs(), c.length);
  }
}

TEST(BackendModule, TheEnginePlaysAWavThroughTheModule) {
  test::TempDir dir;
  MediaEngine engine(moduleBackends(), makeOfflineSink());
  engine.open(test::writeWav(dir.path("half.wav"), kPcm16, 44100, 2, 22050));
  EXPECT_EQ(engine.length(), 500);
  engine.play();
  const std::vector<float> out = test::renderUntilStopped(engine);
  ASSERT_EQ(out.size(), 22050u * 2);
  for (std::size_t f = 0; f < 22050; f += 331)
    for (int ch = 0; ch < 2; ++ch)
      ASSERT_NEAR(out[f * 2 + ch], test::testSignal(static_cast<double>(f) / 44100, ch), 1.0 / 32768) << f;
  EXPECT_EQ(engine.position(), 500);
}

TEST(BackendModule, FailuresInsideTheModuleReachTheProgramAsMediaErrors) {
  test::TempDir dir;
  test::writeBytes(dir.path("text.wav"), {'h', 'e', 'l', 'l', 'o'});
  const struct {
    std::string path;
    const char* message;
  } cases[] = {
      {dir.path("text.wav"), "it is not a WAV file"},
      {dir.path("missing.mid"), "the file does not exist"},
      {dir.path("notes.txt"), "unknown file type"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    try {
      moduleBackends().openDevice(c.path);
      ADD_FAILURE() << "opened";
    } catch (const MediaError& e) {
      EXPECT_EQ(std::string(e.what()).rfind("Cannot open " + c.path + ": ", 0), 0u) << e.what();
      EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
    }
  }
}

TEST(BackendModule, RefusesWhatIsNotTheModule) {
  test::TempDir dir;
  test::writeBytes(dir.path("text.so"), {'n', 'o', 't', ' ', 'E', 'L', 'F'});
  const struct {
    std::string file;
    const char* reason;
  } cases[] = {
      {dir.path("absent.so"), "No such file"},
      {dir.path("text.so"), "file too short"},
      {"libm.so.6", "not the player's back-end module"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    try {
      loadBackendModule(c.file);
      ADD_FAILURE() << "loaded";
    } catch (const MediaError& e) {
      const std::string message = e.what();
      EXPECT_EQ(message.rfind("The audio back-ends cannot be loaded from " + c.file + ": ", 0), 0u) << message;
      EXPECT_NE(message.find(c.reason), std::string::npos) << message;
    }
  }
}

TEST(BackendModule, ThePreloadAndAnExplicitLoadGiveTheSameModule) {
  preloadBackends();
  preloadBackends();  // a second call starts nothing new
  const Backends& found = moduleTable();
  EXPECT_EQ(found.abi, kBackendAbi);
  EXPECT_EQ(&found, &loadBackendModule(moduleFolder() + "/" + kBackendModule));
}

TEST(BackendModule, TheDesktopOutputOpensOnlyWhenTheEngineOpensIt) {
  ::setenv("SDL_AUDIODRIVER", "dummy", 1);
  test::TempDir dir;
  MediaEngine engine(moduleBackends());  // the default output, through the module
  EXPECT_EQ(engine.outputBufferFrames(), 0u);
  engine.open(test::writeWav(dir.path("tenth.wav"), kPcm16, 44100, 2, 4410));
  engine.warmUpOutput();  // SDL has no connection to prepare: its device opens with Play
  EXPECT_EQ(engine.outputBufferFrames(), 0u);
  engine.play();
  ASSERT_TRUE(test::waitUntilStopped(engine, std::chrono::seconds(10)));
  EXPECT_EQ(engine.mode(), Mode::Stopped);
  EXPECT_EQ(engine.position(), 100);
  // SDL's dummy driver: two buffers of half the queue the output asks for.
  EXPECT_EQ(engine.outputBufferFrames(), static_cast<std::size_t>(DesktopOutputOptions{}.sdlQueueFrames));
}

// A copy of this program in a folder of its own: its first open finds no
// module, then the module is put beside it and the next open plays.
constexpr const char* kMissingModuleScenario = "--missing-module-scenario";

TEST(BackendModule, AFailedLoadIsTriedAgainByTheNextOpen) {
  test::TempDir dir;
  const std::filesystem::path bin = dir.path("bin");
  std::filesystem::create_directory(bin);
  std::filesystem::copy_file("/proc/self/exe", bin / "player");
  const std::string command = (bin / "player").string() + " " + kMissingModuleScenario + " " + moduleFolder() + "/" +
                              kBackendModule + " " + dir.path("half.wav");
  test::writeWav(dir.path("half.wav"), kPcm16, 44100, 2, 22050);
  const int status = std::system(command.c_str());
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << command << ": " << status;
}

// Run by the test above in the copy. Returns the exit status: 0 when the
// preload and the first open fail with the module's path named, and the
// open after the module arrives plays.
int missingModuleScenario(const std::string& module, const std::string& wav) {
  const std::string folder = moduleFolder();
  const std::string expected = "The audio back-ends cannot be loaded from " + folder + "/" + kBackendModule + ": ";
  preloadBackends();
  MediaEngine engine(moduleBackends(), makeOfflineSink());
  try {
    engine.open(wav);
    std::cerr << "opened without the module\n";
    return 1;
  } catch (const MediaError& e) {
    if (std::string(e.what()).rfind(expected, 0) != 0) {
      std::cerr << "unexpected failure: " << e.what() << "\n";
      return 1;
    }
  }
  // Installed as a package manager installs: written aside, then renamed,
  // so a load running meanwhile never maps half a file.
  std::filesystem::copy_file(module, folder + "/installing");
  std::filesystem::rename(folder + "/installing", folder + "/" + kBackendModule);
  try {
    engine.open(wav);
  } catch (const MediaError& e) {
    std::cerr << "the module was not tried again: " << e.what() << "\n";
    return 1;
  }
  return engine.length() == 500 ? 0 : 1;
}

}  // namespace
}  // namespace qep

int main(int argc, char** argv) {
  if (argc == 4 && std::strcmp(argv[1], qep::kMissingModuleScenario) == 0)
    return qep::missingModuleScenario(argv[2], argv[3]);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
