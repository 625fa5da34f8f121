// Seeking, pausing and playing to the end of MIDI files.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "backends/linked_backends.h"
#include "engine_helpers.h"
#include "fixtures.h"
#include "media_engine.h"
#include "sequencer/sequencer_device.h"
#include "sequencer_helpers.h"

namespace qep::test {
namespace {

constexpr float kSilent = 1e-6f;  // the synth's idle noise is about 3e-8
constexpr float kFaded = 1e-4f;   // a released note's last reverb, 80 dB down
constexpr std::size_t kSecond = kOutputRate;
constexpr int kFlute = 73;
constexpr int kOrgan = 19;

// Program, volume and a note from the start; the note ends at 1.5 s, and a
// second note plays from 2 s to 3 s.
std::vector<std::uint8_t> programThenNotes(int program) {
  Track t;
  t.program(0, 0, program).control(0, 0, 7, 70).noteOn(0, 0, 60, 110);
  t.noteOff(1440, 0, 60).noteOn(480, 0, 67, 110).noteOff(960, 0, 67).end(480);
  return smfFile(0, kPpqn, {t});
}

// The second note alone, 1 s in, after the same program and volume.
std::vector<std::uint8_t> laterNoteOnly(int program) {
  Track t;
  t.program(0, 0, program).control(0, 0, 7, 70).noteOn(960, 0, 67, 110).noteOff(960, 0, 67).end(480);
  return smfFile(0, kPpqn, {t});
}

TEST(MidiSeek, ChasesProgramAndControllersWithoutOldNotes) {
  TempDir dir;
  const std::string song = writeMidi(dir.path("song.mid"), programThenNotes(kFlute));
  const std::string flute = writeMidi(dir.path("flute.mid"), laterNoteOnly(kFlute));
  const std::string piano = writeMidi(dir.path("piano.mid"), laterNoteOnly(0));

  const std::vector<float> afterSeek = playFrom(song, 1000, 2 * kSecond);
  // The first note began before the target: nothing may sound until 2 s.
  EXPECT_LT(peak(afterSeek, 0, kSecond), kSilent);
  ASSERT_GT(peak(afterSeek, kSecond), 0.01f);

  // From 2 s on it is the flute at the chased volume, as if set from the start.
  const std::vector<float> asFlute = playFrom(flute, 0, 2 * kSecond);
  const std::vector<float> asPiano = playFrom(piano, 0, 2 * kSecond);
  const float level = peak(asFlute);
  EXPECT_LT(maxDifference(afterSeek, asFlute), 0.01f * level);
  EXPECT_GT(maxDifference(afterSeek, asPiano), 0.2f * level);
}

TEST(MidiSeek, SeekingBackReplaysTheSameSound) {
  TempDir dir;
  const std::string song = writeMidi(dir.path("song.mid"), programThenNotes(kFlute));
  MediaEngine engine(linkedBackends(), makeOfflineSink());
  engine.open(song);
  engine.play();
  const std::vector<float> first = renderFrames(engine, kSecond);
  engine.seek(0);
  EXPECT_EQ(engine.position(), 0);
  const std::vector<float> again = renderFrames(engine, kSecond);
  EXPECT_GT(peak(first), 0.01f);
  EXPECT_LT(maxDifference(first, again), 1e-6f);
}

TEST(MidiSeek, ToTheEndStopsAndPlayRestarts) {
  TempDir dir;
  const std::string song = writeMidi(dir.path("song.mid"), programThenNotes(kFlute));
  MediaEngine engine(linkedBackends(), makeOfflineSink());
  engine.open(song);
  engine.play();
  renderFrames(engine, 1000);
  engine.seek(engine.length());
  EXPECT_EQ(engine.mode(), Mode::Stopped);
  EXPECT_EQ(engine.position(), engine.length());
  engine.play();
  EXPECT_EQ(engine.mode(), Mode::Playing);
  EXPECT_EQ(engine.position(), 0);
  EXPECT_GT(peak(renderFrames(engine, 4096)), 0.01f);
}

TEST(MidiPlayback, PlaysToTheEndThenRestarts) {
  TempDir dir;
  const std::string song = writeMidi(dir.path("song.mid"), programThenNotes(kFlute));
  MediaEngine engine(linkedBackends(), makeOfflineSink());
  engine.open(song);
  ASSERT_EQ(engine.length(), 3500);
  engine.play();
  const std::vector<float> whole = renderUntilStopped(engine);
  EXPECT_EQ(whole.size(), static_cast<std::size_t>(3.5 * kSecond) * kOutputChannels);
  EXPECT_EQ(engine.mode(), Mode::Stopped);
  EXPECT_EQ(engine.position(), 3500);
  EXPECT_TRUE(eventPending(engine));

  engine.play();
  EXPECT_EQ(engine.mode(), Mode::Playing);
  const std::vector<float> restart = renderFrames(engine, kSecond);
  EXPECT_EQ(engine.position(), 1000);
  EXPECT_LT(maxDifference(restart, whole), 1e-6f);
}

TEST(MidiPlayback, PauseKeepsThePlaceAndResumeGoesOn) {
  TempDir dir;
  const std::string song = writeMidi(dir.path("song.mid"), programThenNotes(kFlute));
  MediaEngine engine(linkedBackends(), makeOfflineSink());
  engine.open(song);
  engine.play();
  const std::vector<float> before = renderFrames(engine, kSecond / 2);
  engine.pause();
  EXPECT_EQ(engine.mode(), Mode::Paused);
  EXPECT_EQ(engine.position(), 500);
  std::vector<float> block(1000 * kOutputChannels, 1.0f);
  EXPECT_EQ(engine.renderOffline(block.data(), 1000), 0u);
  EXPECT_EQ(peak(block), 0.0f);
  EXPECT_EQ(engine.position(), 500);

  engine.resume();
  EXPECT_EQ(engine.mode(), Mode::Playing);
  EXPECT_GT(peak(renderFrames(engine, kSecond / 2)), 0.01f);
  EXPECT_EQ(engine.position(), 1000);
}

// Playing from the start needs no chase, so a Play at once after the open
// waits for the synthesizer and the pins alone, never for the chase points
// the preparation finds last (for a dense file, most of its work); only a
// Play away from the start takes them.
TEST(MidiFirstPlay, OnlyAPlayAwayFromTheStartTakesTheChasePoints) {
  TempDir dir;
  const std::string song = writeMidi(dir.path("flute.mid"), programThenNotes(kFlute));
  const struct {
    const char* name;
    std::int64_t seekTo;  // before the Play, or -1 for none
    bool pauseAndResume;  // a second prepare() after a second of playing and a halt
    bool takesChasePoints;
  } cases[] = {
      {"play at once", -1, false, false},
      {"seek to the start", 0, false, false},
      {"pause and resume", -1, true, false},
      {"seek to 2 s", static_cast<std::int64_t>(2 * kSecond), false, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SequencerDevice device(song);
    if (c.seekTo >= 0) device.seek(c.seekTo);
    device.prepare();
    EXPECT_EQ(device.chasePointsTaken(), c.takesChasePoints);
    const std::vector<float> played = renderDevice(device, kSecond / 2);
    EXPECT_GT(peak(played), 0.01f);
    if (c.pauseAndResume) {
      device.halt();
      renderDevice(device, kSecond / 2);
      device.prepare();
      EXPECT_EQ(device.chasePointsTaken(), c.takesChasePoints);
    }
  }
}

// An organ note held by the sustain pedal from the start; another note from
// 3 s to 4 s, still held by the pedal after its note-off.
std::vector<std::uint8_t> pedalledOrgan() {
  Track t;
  t.program(0, 0, kOrgan).control(0, 0, 64, 127).noteOn(0, 0, 60, 110).noteOff(480, 0, 60);
  t.noteOn(2400, 0, 72, 110).noteOff(960, 0, 72).end(960);
  return smfFile(0, kPpqn, {t});
}

TEST(MidiHalt, LetsHeldNotesEndAndResumeRestoresThePedal) {
  TempDir dir;
  SequencerDevice device(writeMidi(dir.path("organ.mid"), pedalledOrgan()));
  device.prepare();
  ASSERT_GT(peak(renderDevice(device, kSecond)), 0.01f);

  // Pause at 1 s: the held note releases within the fade and what follows.
  device.halt();
  const std::vector<float> halted = renderDevice(device, 3 * kSecond / 2);
  EXPECT_LT(peak(halted, kSecond), kFaded);

  // Play on from 2.5 s: the old note stays gone; the note at 3 s sounds and
  // the pedal, down again, holds it past its note-off at 4 s.
  device.prepare();
  const std::vector<float> resumed = renderDevice(device, 2 * kSecond);
  EXPECT_LT(peak(resumed, 0, kSecond / 2), kFaded);
  EXPECT_GT(peak(resumed, kSecond / 2, 3 * kSecond / 2), 0.01f);
  EXPECT_GT(peak(resumed, 7 * kSecond / 4), 0.01f);
}

// A pause whose fade-out the output never renders (offline, or a stalled
// output the engine stops waiting for) still lets the held notes go.
TEST(MidiHalt, APauseWithoutAFadeOutStillHaltsTheNotes) {
  TempDir dir;
  const std::string song = writeMidi(dir.path("organ.mid"), pedalledOrgan());
  const struct {
    const char* name;
    std::unique_ptr<AudioSink> (*make)();
  } outputs[] = {
      {"offline", [] { return makeOfflineSink(); }},
      {"stalled", []() -> std::unique_ptr<AudioSink> { return std::make_unique<ManualSink>(); }},
  };
  for (const auto& output : outputs) {
    SCOPED_TRACE(output.name);
    MediaEngine engine(linkedBackends(), output.make());
    engine.open(song);
    engine.play();
    ASSERT_GT(peak(renderFrames(engine, kSecond)), 0.01f);
    engine.pause();
    engine.resume();
    // From 1 s to 2.5 s: the held note releases and is gone by 2 s.
    const std::vector<float> resumed = renderFrames(engine, 3 * kSecond / 2);
    EXPECT_LT(peak(resumed, kSecond), kFaded);
  }
}

TEST(MidiHalt, WithoutHaltThePedalKeepsTheNote) {
  TempDir dir;
  SequencerDevice device(writeMidi(dir.path("organ.mid"), pedalledOrgan()));
  device.prepare();
  const std::vector<float> out = renderDevice(device, 5 * kSecond / 2);
  EXPECT_GT(peak(out, 2 * kSecond), 0.01f);
}

// FluidSynth adds each SoundFont NRPN LSB to the generator the next data
// entry sets, and indexes its generators with the sum unchecked: 215000 of
// them in a row overflow it, and the data entry would write far outside the
// channel. Such a file plays, from the start and after a seek, like any.
std::vector<std::uint8_t> nrpnSelectOverflow() {
  Track t;
  t.program(0, 0, kFlute).control(0, 0, 99, 120).control(0, 0, 98, 102);
  Bytes run;
  for (int i = 0; i < 250'000; ++i) run.insert(run.end(), {0, 98, 102});  // running status
  Bytes bytes = t.bytes();
  bytes.insert(bytes.end(), run.begin(), run.end());
  Track rest;
  rest.control(0, 0, 98, 5).control(0, 0, 6, 64).noteOn(480, 0, 69, 110).noteOff(960, 0, 69).end(0);
  bytes.insert(bytes.end(), rest.bytes().begin(), rest.bytes().end());
  return smf(0, kPpqn, {bytes});
}

TEST(MidiSafety, EndlessNrpnSelectsPlayAndSeekLikeAnyFile) {
  TempDir dir;
  const std::string song = writeMidi(dir.path("nrpn.mid"), nrpnSelectOverflow());
  EXPECT_GT(peak(playFrom(song, 0, kSecond), kSecond / 2), 0.01f);
  EXPECT_GT(peak(playFrom(song, 400, kSecond / 2), kSecond / 10), 0.01f);
}

}  // namespace
}  // namespace qep::test
