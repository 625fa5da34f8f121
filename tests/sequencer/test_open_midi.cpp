// Opening MIDI files through the engine: lengths, extensions, the device
// type, and what happens without a SoundFont.

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "backends/linked_backends.h"
#include "engine_helpers.h"
#include "fixtures.h"
#include "media_engine.h"
#include "media_error.h"
#include "sequencer/soundfont.h"
#include "sequencer_helpers.h"

namespace qep::test {
namespace {

// Writes small MIDI files into a temporary directory, opens them through a MediaEngine with an
// offline sink, and checks the reported length, the device type and the state left by a failure.
// The parameterized tests take their files from case tables; the single tests build a broken file,
// a song without notes, or a song whose SoundFont is overridden through the environment. That
// override has to be in place before the engine opens or plays, since a missing SoundFont is
// reported by open and an unreadable one by play. The last tests call the SoundFont lookup
// directly, without an engine.
struct LengthCase {
  const char* name;
  std::vector<std::uint8_t> bytes;
  TimeMs lengthMs;
};

// GoogleTest finds this by argument-dependent lookup and uses it to name the case in its output
// instead of dumping the struct's bytes.
void PrintTo(const LengthCase& c, std::ostream* os) { *os << c.name; }

std::vector<LengthCase> lengthCases() {
  std::vector<LengthCase> cases;
  {
    Track t;  // four beats at 120 bpm
    // Times are ticks since the previous event, so the track ends at 1920: four beats of 480 ticks
    // at 500 ms each give 2000 ms.
    t.noteOn(0, 0, 60, 100).noteOff(1920, 0, 60).end(0);
    cases.push_back({"120 bpm, 480 PPQN", smfFile(0, kPpqn, {t}), 2000});
  }
  {
    Track t;  // a beat at 120 bpm, then two at 60 bpm
    // The first 480 ticks still run at the default 500 ms per beat; the 960 after the change are
    // two beats of 1000 ms, so 500 + 2000 = 2500 ms.
    t.noteOn(0, 0, 60, 100).tempo(480, 1000000).noteOff(0, 0, 60).end(960);
    cases.push_back({"tempo change", smfFile(0, kPpqn, {t}), 2500});
  }
  {
    Track tempo;  // format 1: the tempo map in its own track
    tempo.tempo(0, 250000).end(960);
    Track notes;
    // This track ends at tick 1440, after the tempo track's 960, so the longest track sets the
    // length. The other track's tempo still holds there: three beats of 250 ms make 750 ms.
    notes.noteOn(0, 0, 60, 100).noteOff(960, 0, 60).end(480);
    cases.push_back({"format 1, tempo track", smfFile(1, kPpqn, {tempo, notes}), 750});
  }
  {
    Track t;  // 25 fps x 40 ticks: 1 ms per tick
    t.noteOn(0, 0, 60, 100).noteOff(2500, 0, 60).end(0);
    cases.push_back({"SMPTE 25 fps", smfFile(0, smpteDivision(25, 40), {t}), 2500});
  }
  {
    Track t;  // 30 fps x 80 ticks: 2400 ticks per second
    // 1000 ticks at 2400 per second are 416.67 ms, which pins down that the length is cut to whole
    // milliseconds, not rounded up. The note has no note-off, so the length comes from the end of
    // the track.
    t.noteOn(0, 0, 60, 100).end(1000);
    cases.push_back({"SMPTE 30 fps", smfFile(0, smpteDivision(30, 80), {t}), 416});
  }
  return cases;
}

class MidiLength : public ::testing::TestWithParam<LengthCase> {};

TEST_P(MidiLength, EngineReportsTheFileLength) {
  TempDir dir;
  const std::string path = writeMidi(dir.path("song.mid"), GetParam().bytes);
  MediaEngine engine(linkedBackends(), makeOfflineSink());
  engine.open(path);
  EXPECT_EQ(engine.deviceType(), DeviceType::Sequencer);
  EXPECT_FALSE(engine.canEject());
  EXPECT_EQ(engine.length(), GetParam().lengthMs);
  EXPECT_EQ(engine.position(), 0);
  EXPECT_EQ(engine.mode(), Mode::Stopped);
}

INSTANTIATE_TEST_SUITE_P(Files, MidiLength, ::testing::ValuesIn(lengthCases()));

// The track ends at tick 960, two beats at the default tempo, which is the 1000 ms that the tests
// using this song expect.
std::vector<std::uint8_t> shortSong() {
  Track t;
  t.program(0, 0, 24).noteOn(0, 0, 64, 100).noteOff(480, 0, 64).end(480);
  return smfFile(0, kPpqn, {t});
}

struct NameCase {
  const char* fileName;
  // Whether the bytes are wrapped in a RIFF container, set apart from the extension: plain.rmi
  // holds a bare MIDI file and must open as well.
  bool riff;
};

class MidiFileName : public ::testing::TestWithParam<NameCase> {};

TEST_P(MidiFileName, OpensAsSequencer) {
  TempDir dir;
  const std::vector<std::uint8_t> smf = shortSong();
  const std::string path = writeMidi(dir.path(GetParam().fileName), GetParam().riff ? rmiFile(smf) : smf);
  MediaEngine engine(linkedBackends(), makeOfflineSink());
  engine.open(path);
  EXPECT_EQ(engine.deviceType(), DeviceType::Sequencer);
  EXPECT_EQ(engine.length(), 1000);
}

INSTANTIATE_TEST_SUITE_P(Names, MidiFileName,
                         ::testing::Values(NameCase{"a.mid", false}, NameCase{"B.MID", false}, NameCase{"c.rmi", true},
                                           NameCase{"D.RMI", true}, NameCase{"plain.rmi", false}));

TEST(MidiOpen, BrokenFileFailsNamingTheFile) {
  TempDir dir;
  // The header tag differs from MThd in its last letter, and the file stops after six bytes.
  const std::string path = writeMidi(dir.path("broken.mid"), {'M', 'T', 'h', 'x', 0, 0});
  MediaEngine engine(linkedBackends(), makeOfflineSink());
  try {
    engine.open(path);
    // FAIL returns from the test without throwing, so the handler below cannot mistake it for the
    // expected error.
    FAIL() << "opened a file that is not MIDI";
  } catch (const MediaError& e) {
    EXPECT_NE(std::string(e.what()).find(path), std::string::npos) << e.what();
  }
  // A failed open must not leave the engine half open.
  EXPECT_FALSE(engine.isOpen());
}

TEST(MidiOpen, MissingSoundFontFailsNamingIt) {
  TempDir dir;
  const std::string path = writeMidi(dir.path("song.mid"), shortSong());
  const std::string missing = dir.path("no-such.sf2");
  EnvOverride soundFont(midi::kSoundFontEnv, missing.c_str());
  MediaEngine engine(linkedBackends(), makeOfflineSink());
  try {
    engine.open(path);
    FAIL() << "opened without a SoundFont";
  } catch (const MediaError& e) {
    const std::string message = e.what();
    EXPECT_NE(message.find(missing), std::string::npos) << message;
    // The missing file's own name lacks this word, so the message has to say what kind of file it
    // wanted.
    EXPECT_NE(message.find("SoundFont"), std::string::npos) << message;
  }
  EXPECT_FALSE(engine.isOpen());
}

TEST(MidiOpen, UnreadableSoundFontFailsWhenPlaying) {
  TempDir dir;
  const std::string path = writeMidi(dir.path("song.mid"), shortSong());
  // A MIDI file under a SoundFont's name: it exists, so the lookup accepts it, and the error
  // appears when play needs its contents.
  const std::string notSoundFont = writeMidi(dir.path("not-a.sf2"), shortSong());
  EnvOverride soundFont(midi::kSoundFontEnv, notSoundFont.c_str());
  MediaEngine engine(linkedBackends(), makeOfflineSink());
  engine.open(path);  // the length does not need the SoundFont
  EXPECT_EQ(engine.length(), 1000);
  try {
    engine.play();
    FAIL() << "played with a file that is not a SoundFont";
  } catch (const MediaError& e) {
    EXPECT_NE(std::string(e.what()).find(notSoundFont), std::string::npos) << e.what();
  }
}

TEST(MidiOpen, SongWithoutNotesPlaysSilenceToItsEnd) {
  TempDir dir;
  Track t;
  t.tempo(0, 600000).program(0, 0, 40).control(100, 0, 7, 90).end(1500);
  const std::string path = writeMidi(dir.path("quiet.mid"), smfFile(0, kPpqn, {t}));
  MediaEngine engine(linkedBackends(), makeOfflineSink());
  engine.open(path);
  // 1600 ticks at 0.6 s per 480 ticks.
  EXPECT_EQ(engine.length(), 2000);
  engine.play();
  const std::vector<float> out = renderUntilStopped(engine);
  // The count covers the samples of all channels, so it also shows that the rendering stops
  // exactly at the length.
  EXPECT_EQ(out.size(), static_cast<std::size_t>(2 * kOutputRate * kOutputChannels));
  // Not compared with zero, because the synthesizer gives off a faint idle noise even without
  // notes.
  EXPECT_LT(peak(out), 1e-6f);
  EXPECT_EQ(engine.mode(), Mode::Stopped);
  EXPECT_EQ(engine.position(), 2000);
}

// Where the SoundFont comes from.
class SoundFontLookup : public ::testing::Test {
 protected:
  // Three bytes that are no SoundFont are enough, as the lookup picks a file without reading it as
  // one.
  std::string file(const char* name) { return writeMidi(dir_.path(name), {1, 2, 3}); }
  TempDir dir_;
};

TEST_F(SoundFontLookup, OverrideIsTheOnlyChoice) {
  const std::string chosen = file("chosen.sf2");
  const std::string other = file("other.sf2");
  EXPECT_EQ(midi::locateSoundFont(chosen.c_str(), {other}).path, chosen);
  // The candidate exists, yet a missing override must not fall back to it: the path stays empty
  // and the problem names the override.
  const midi::SoundFontLookup missing = midi::locateSoundFont(dir_.path("gone.sf2").c_str(), {other});
  EXPECT_TRUE(missing.path.empty());
  EXPECT_NE(missing.problem.find(dir_.path("gone.sf2")), std::string::npos);
}

TEST_F(SoundFontLookup, FirstInstalledCandidateWins) {
  const std::string second = file("second.sf2");
  const std::string third = file("third.sf2");
  // The first candidate is not created, so the search passes over it to the second.
  EXPECT_EQ(midi::locateSoundFont(nullptr, {dir_.path("first.sf2"), second, third}).path, second);
  EXPECT_EQ(midi::locateSoundFont("", {third, second}).path, third);
}

TEST_F(SoundFontLookup, NoneInstalledSaysWhereItLooked) {
  const midi::SoundFontLookup none = midi::locateSoundFont(nullptr, {dir_.path("a.sf2"), dir_.path("b.sf3")});
  EXPECT_TRUE(none.path.empty());
  EXPECT_NE(none.problem.find("no General MIDI SoundFont"), std::string::npos) << none.problem;
  // Looks for the last candidate, so a message that names just the first would fail.
  EXPECT_NE(none.problem.find(dir_.path("b.sf3")), std::string::npos) << none.problem;
}

// The order is part of the check, since the lookup takes the first file that exists.
TEST(SoundFontLookupOrder, DebianGeneralMidiSoundFontsBestFirst) {
  const std::vector<std::string> expected = {
      "/usr/share/sounds/sf2/default-GM.sf2",
      "/usr/share/sounds/sf3/default-GM.sf3",
      "/usr/share/sounds/sf2/FluidR3_GM.sf2",
      "/usr/share/sounds/sf2/TimGM6mb.sf2",
  };
  EXPECT_EQ(midi::standardSoundFonts(), expected);
}

}  // namespace
}  // namespace qep::test
