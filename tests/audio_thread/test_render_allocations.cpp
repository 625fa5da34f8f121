// The audio thread never allocates or frees memory: each file of the table
// plays to its end, and on to the end of what rings on after it, through the
// back-end module and SDL's dummy output, in real time, with every call to
// the engine's render function guarded (alloc_guard.h). The module is
// loaded as the player loads it, so what it costs a thread only there (its
// thread-local storage) shows too.

#include <fluidsynth.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <ostream>
#include <string>
#include <vector>

#include "alloc_guard.h"
#include "backends/backend_loader.h"
#include "engine_helpers.h"
#include "fixtures.h"
#include "media_engine.h"
#include "midi_bytes.h"
#include "pulse_server.h"

namespace qep::test {
namespace {

constexpr std::uint16_t kPpqn = 480;  // at 120 bpm: 960 ticks a second

// Notes on two channels, with `setup` at the start and `during` a quarter
// second in, so the setup and the changes both reach the synthesizer while
// it plays.
Bytes notesWith(const std::vector<Bytes>& setup, const std::vector<Bytes>& during) {
  Track t;
  for (const Bytes& message : setup) t.sysex(0, message);
  t.noteOn(0, 0, 60, 100).noteOn(0, 9, 38, 100);
  for (const Bytes& message : during) t.sysex(240, message);
  t.noteOn(0, 0, 64, 100).noteOn(120, 1, 67, 90).noteOff(360, 0, 60).noteOff(0, 0, 64).noteOff(0, 1, 67);
  t.noteOff(0, 9, 38).end(240);
  return smfFile(0, kPpqn, {t});
}

// Channel messages a quarter second into a file of notes.
Bytes notesThen(std::initializer_list<std::initializer_list<std::uint8_t>> messages) {
  Track t;
  t.noteOn(0, 0, 60, 100).noteOn(0, 9, 36, 100);
  bool first = true;
  for (const auto& m : messages) {
    t.event(first ? 240 : 0, m);
    first = false;
  }
  t.noteOn(0, 0, 62, 100).noteOn(0, 9, 42, 100).noteOff(480, 0, 60).noteOff(0, 0, 62).end(240);
  return smfFile(0, kPpqn, {t});
}

Bytes xgReset() { return {0x43, 0x10, 0x4C, 0x00, 0x00, 0x7E, 0x00}; }
Bytes gmSystemOn() { return {0x7E, 0x7F, 0x09, 0x01}; }

// MIDI Tuning Standard: a real-time single-note change (A4 a semitone up),
// a real-time octave tuning for channels 1-16, and a bulk dump of program
// 0 (every key a quarter tone up).
Bytes singleNoteTuning() { return {0x7F, 0x7F, 0x08, 0x02, 0x00, 0x01, 69, 70, 0x00, 0x00}; }
Bytes octaveTuning() {
  Bytes m = {0x7F, 0x7F, 0x08, 0x08, 0x03, 0x7F, 0x7F};
  for (int i = 0; i < 12; ++i) m.push_back(static_cast<std::uint8_t>(0x40 + (i % 2 == 0 ? 10 : -10)));
  return m;
}
Bytes bulkTuningDump() {
  Bytes m = {0x7E, 0x7F, 0x08, 0x01, 0x00};
  for (char c : std::string("quarter tone up ")) m.push_back(static_cast<std::uint8_t>(c));
  for (int key = 0; key < 128; ++key) {
    m.push_back(static_cast<std::uint8_t>(key));
    m.push_back(0x40);
    m.push_back(0x00);
  }
  std::uint8_t checksum = 0;
  for (std::size_t i = 1; i < m.size(); ++i) checksum ^= m[i];
  m.push_back(checksum & 0x7F);
  return m;
}

struct Case {
  const char* name;
  std::string file;                 // in the test's folder
  std::vector<std::uint8_t> bytes;  // MIDI files: the file's bytes
  int wavFormat = 0;                // WAV files: the libsndfile format to write
  int wavRate = 44100;
  int wavChannels = 2;
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

constexpr int kWav = SF_FORMAT_WAV;

std::vector<Case> cases() {
  return {
      {"PlainGeneralMidi", "plain.mid", notesThen({{0xC0, 40}, {0xB0, 7, 90}})},
      {"GmSystemOn", "gm.mid", notesWith({gmSystemOn()}, {gmSystemOn()})},
      {"GsReset", "gs.mid", notesWith({gsReset()}, {gsReset(), gsRhythmPart(1, true)})},
      {"XgReset", "xg.mid", notesWith({xgReset()}, {xgReset()})},
      {"TuningSysEx", "tuning.mid", notesWith({bulkTuningDump()}, {singleNoteTuning(), octaveTuning()})},
      {"BankAndProgramChanges", "banks.mid",
       notesThen({{0xB0, 0, 8}, {0xB0, 32, 0}, {0xC0, 4}, {0xB0, 0, 1}, {0xC0, 19}, {0xB1, 0, 0}, {0xC1, 56}})},
      {"PitchBendRange", "bend.mid",
       notesThen(
           {{0xB0, 101, 0}, {0xB0, 100, 0}, {0xB0, 6, 12}, {0xB0, 38, 0}, {0xE0, 0x00, 0x60}, {0xE0, 0x7F, 0x7F}})},
      {"DrumKits", "drums.mid", notesThen({{0xC9, 25}, {0xB9, 0, 0}, {0xC9, 48}, {0xC9, 0}})},
      {"WavPcmU8", "u8.wav", {}, kWav | SF_FORMAT_PCM_U8, 22050, 1},
      {"WavPcm16", "pcm16.wav", {}, kWav | SF_FORMAT_PCM_16},
      {"WavPcm24", "pcm24.wav", {}, kWav | SF_FORMAT_PCM_24, 48000, 2},
      {"WavPcm32", "pcm32.wav", {}, kWav | SF_FORMAT_PCM_32, 96000, 2},
      {"WavFloat", "float.wav", {}, kWav | SF_FORMAT_FLOAT},
      {"WavDouble", "double.wav", {}, kWav | SF_FORMAT_DOUBLE, 32000, 1},
      {"WavImaAdpcm", "ima.wav", {}, kWav | SF_FORMAT_IMA_ADPCM, 22050, 2},
      {"WavMsAdpcm", "ms.wav", {}, kWav | SF_FORMAT_MS_ADPCM, 22050, 2},
      {"WavMuLaw", "ulaw.wav", {}, kWav | SF_FORMAT_ULAW, 8000, 1},
      {"WavALaw", "alaw.wav", {}, kWav | SF_FORMAT_ALAW, 8000, 1},
      {"WavGsm610", "gsm.wav", {}, kWav | SF_FORMAT_GSM610, 8000, 1},
      {"WavSixChannels", "six.wav", {}, SF_FORMAT_WAVEX | SF_FORMAT_PCM_16, 44100, 6},
  };
}

// The case's file, written into `dir`: three quarters of a second of WAV,
// or the MIDI bytes.
std::string writeCase(const Case& c, const TempDir& dir) {
  const std::string path = dir.path(c.file);
  if (c.wavFormat != 0) {
    writeWav(path, c.wavFormat, c.wavRate, c.wavChannels, c.wavRate * 3 / 4);
  } else {
    writeBytes(path, c.bytes);
  }
  return path;
}

class RenderAllocations : public ::testing::TestWithParam<Case> {};

TEST_P(RenderAllocations, PlayingToTheEndAllocatesNothingOnTheAudioThread) {
  const Case& c = GetParam();
  ::setenv("SDL_AUDIODRIVER", "dummy", 1);
  ::setenv("QEP_SOUNDFONT", "/usr/share/sounds/sf2/TimGM6mb.sf2", 0);
  TempDir dir;
  const std::string path = writeCase(c, dir);
  MediaEngine engine(moduleBackends(), guardRenderCalls(moduleBackends().makeOutput()));
  engine.open(path);
  ASSERT_GT(engine.length(), 0);
  const std::size_t before = guardedAllocations();
  engine.play();
  ASSERT_TRUE(waitUntilQuiet(engine, std::chrono::seconds(20)));
  EXPECT_EQ(engine.position(), engine.length());
  EXPECT_EQ(guardedAllocations() - before, 0u);
}

INSTANTIATE_TEST_SUITE_P(Files, RenderAllocations, ::testing::ValuesIn(cases()),
                         [](const ::testing::TestParamInfo<Case>& p) { return std::string(p.param.name); });

// The same through the sound server's output, whose write callback renders
// on libpulse's main loop thread.
class ServerRenderAllocations : public ::testing::TestWithParam<Case> {};

TEST_P(ServerRenderAllocations, PlayingToTheEndAllocatesNothingOnTheAudioThread) {
  const Case& c = GetParam();
  PulseServer server;
  ::setenv("PULSE_SERVER", server.address().c_str(), 1);
  ::setenv("SDL_AUDIODRIVER", "none", 1);  // the server's output or none
  ::setenv("QEP_SOUNDFONT", "/usr/share/sounds/sf2/TimGM6mb.sf2", 0);
  TempDir dir;
  const std::string path = writeCase(c, dir);
  MediaEngine engine(moduleBackends(), guardRenderCalls(moduleBackends().makeOutput()));
  engine.open(path);
  // Warm: the first buffers settle libpulse's pools.
  engine.play();
  ASSERT_TRUE(waitUntilStopped(engine, std::chrono::seconds(20)));
  const std::size_t before = guardedAllocations();
  engine.play();
  ASSERT_TRUE(waitUntilQuiet(engine, std::chrono::seconds(20)));
  EXPECT_EQ(engine.position(), engine.length());
  EXPECT_EQ(guardedAllocations() - before, 0u);
}

INSTANTIATE_TEST_SUITE_P(Files, ServerRenderAllocations,
                         ::testing::ValuesIn(std::vector<Case>{cases()[0], cases()[4], cases()[9], cases()[14]}),
                         [](const ::testing::TestParamInfo<Case>& p) { return std::string(p.param.name); });

// FluidSynth formats a message before it hands it to a log function, on
// whatever thread it is on; with none installed it formats nothing.
TEST(FluidSynthLog, NoLevelHasALogFunctionOnceASynthIsMade) {
  ::setenv("QEP_SOUNDFONT", "/usr/share/sounds/sf2/TimGM6mb.sf2", 0);
  TempDir dir;
  MediaEngine engine(moduleBackends(), makeOfflineSink());
  writeBytes(dir.path("a.mid"), notesThen({}));
  engine.open(dir.path("a.mid"));
  engine.play();  // the synthesizer is made by now
  for (int level : {FLUID_PANIC, FLUID_ERR, FLUID_WARN, FLUID_INFO, FLUID_DBG}) {
    SCOPED_TRACE(level);
    EXPECT_EQ(fluid_set_log_function(level, nullptr, nullptr), nullptr);
  }
}

// The guard itself: a malloc and a free inside a guarded section count,
// those outside do not.
void* volatile gBlock = nullptr;

TEST(AllocGuard, CountsCallsInsideAGuardedSectionOnly) {
  const std::size_t before = guardedAllocations();
  gBlock = std::malloc(64);
  std::free(gBlock);
  enterGuardedSection();
  gBlock = std::malloc(64);
  std::free(gBlock);
  leaveGuardedSection();
  EXPECT_EQ(guardedAllocations() - before, 2u);
}

}  // namespace
}  // namespace qep::test
