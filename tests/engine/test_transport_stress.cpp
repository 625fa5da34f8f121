// The transport under load: thousands of opens, closes, seeks, pauses and
// resumes from the owner thread while SDL's dummy output plays, for WAV and
// MIDI files. Run under ThreadSanitizer by ./test.sh, where any data race
// between the owner and the audio thread fails it.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <random>
#include <string>
#include <thread>

#include "backends/linked_backends.h"
#include "fixtures.h"
#include "media_engine.h"
#include "midi_bytes.h"

namespace qep::test {
namespace {

constexpr int kOperations = 1500;

// Three seconds of notes on two channels, with the sustain pedal down for
// the second half, so halts have notes and a pedal to let go of.
Bytes threeSecondsOfMidi() {
  Track t;
  t.program(0, 0, 48).control(0, 1, 64, 0);
  for (int beat = 0; beat < 6; ++beat) {
    const std::uint32_t rest = beat == 0 ? 0 : 80;
    if (beat == 3) t.control(rest, 1, 64, 127);
    t.noteOn(beat == 3 ? 0 : rest, 0, 60 + beat, 100).noteOn(0, 1, 48 + beat, 90);
    t.noteOff(400, 0, 60 + beat).noteOff(0, 1, 48 + beat);
  }
  t.end(80);
  return smfFile(0, 480, {t});
}

class TransportStress : public ::testing::TestWithParam<const char*> {};

TEST_P(TransportStress, OwnerCommandsWhilePlayingKeepTheTransportConsistent) {
  ::setenv("SDL_AUDIODRIVER", "dummy", 1);
  ::setenv("QEP_SOUNDFONT", "/usr/share/sounds/sf2/TimGM6mb.sf2", 0);
  TempDir dir;
  const std::string wav = writeWav(dir.path("a.wav"), SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100, 2, 3 * 44100);
  const std::string mid = dir.path("a.mid");
  writeBytes(mid, threeSecondsOfMidi());
  const std::string file = std::string(GetParam()) == "wav" ? wav : mid;

  MediaEngine engine(linkedBackends());
  engine.open(file);
  std::mt19937 random(7);
  for (int i = 0; i < kOperations; ++i) {
    switch (random() % 8) {
      case 0:
      case 1: engine.play(); break;
      case 2: engine.pause(); break;
      case 3: engine.resume(); break;
      case 4: engine.stop(); break;
      case 5: engine.seek(static_cast<TimeMs>(random() % 3200)); break;
      case 6:
        engine.close();
        engine.open(file);
        break;
      case 7: std::this_thread::sleep_for(std::chrono::milliseconds(random() % 20)); break;
    }
    ASSERT_TRUE(engine.isOpen()) << "operation " << i;
    const TimeMs position = engine.position();
    ASSERT_GE(position, 0) << "operation " << i;
    ASSERT_LE(position, engine.length()) << "operation " << i;
    ASSERT_NE(engine.mode(), Mode::NotOpen) << "operation " << i;
  }
  engine.stop();
  EXPECT_EQ(engine.position(), 0);
  EXPECT_EQ(engine.mode(), Mode::Stopped);
}

INSTANTIATE_TEST_SUITE_P(Devices, TransportStress, ::testing::Values("wav", "midi"),
                         [](const ::testing::TestParamInfo<const char*>& p) { return std::string(p.param); });

}  // namespace
}  // namespace qep::test
