// Instruments load ahead of playback: loading samples on demand sounds the
// same as loading the whole SoundFont, and once prepared a file plays every
// instrument it selects without reading the SoundFont again.

#include <fluidsynth.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "backends/linked_backends.h"
#include "engine_helpers.h"
#include "fixtures.h"
#include "media_engine.h"
#include "sequencer/loaded_synth.h"
#include "sequencer/sequence.h"
#include "sequencer/sequencer_device.h"
#include "sequencer/soundfont.h"
#include "sequencer/synth_events.h"
#include "sequencer_helpers.h"

namespace qep::test {
namespace {

constexpr std::size_t kSecond = kOutputRate;

// Notes on four channels whose instruments change at 1 s, reached by
// program changes, a GS bank select, the drum channel and a channel the GS
// rhythm-part message turns into drums.
std::vector<std::uint8_t> manyInstruments() {
  Track setup;
  setup.sysex(0, gsReset()).sysex(0, gsRhythmPart(1, true)).end(0);
  Track melody;
  melody.noteOn(0, 0, 60, 100).noteOff(480, 0, 60).program(480, 0, 48).noteOn(0, 0, 67, 100).noteOff(480, 0, 67);
  melody.control(0, 0, 0, 8).program(0, 0, 4).noteOn(0, 0, 64, 100).noteOff(480, 0, 64).end(0);
  Track drums;
  drums.noteOn(0, 9, 36, 110).noteOff(240, 9, 36).program(720, 9, 25).noteOn(0, 9, 38, 110).noteOff(240, 9, 38);
  drums.end(720);
  Track rhythm;
  rhythm.noteOn(0, 1, 42, 110).noteOff(240, 1, 42).program(720, 1, 40).noteOn(0, 1, 46, 110).noteOff(240, 1, 46);
  rhythm.end(720);
  Track lead;
  lead.program(0, 2, 80).noteOn(960, 2, 72, 100).noteOff(480, 2, 72).program(0, 2, 56).noteOn(0, 2, 74, 100);
  lead.noteOff(480, 2, 74).end(0);
  return smfFile(1, kPpqn, {setup, melody, drums, rhythm, lead});
}

std::vector<float> renderWhole(const std::string& path) {
  MediaEngine engine(linkedBackends(), makeOfflineSink());
  engine.open(path);
  engine.play();
  return renderUntilStopped(engine);
}

// Common instruments and drums on the large General MIDI set, the one that
// loads on demand. (A few of its presets, and many of the small set's,
// differ slightly in FluidSynth 2.3 when loaded on demand; see
// midi::dynamicSamples.)
std::vector<std::uint8_t> commonInstruments() {
  Track t;
  t.program(0, 1, 24).program(0, 2, 48).program(0, 3, 73).control(0, 2, 91, 100).control(0, 3, 93, 80);
  t.noteOn(0, 0, 60, 100).noteOn(0, 9, 36, 110).noteOn(240, 9, 38, 110).noteOn(0, 1, 52, 90);
  t.noteOn(240, 9, 42, 100).noteOn(0, 2, 64, 90).noteOff(240, 0, 60).noteOn(0, 3, 79, 100);
  t.noteOff(480, 1, 52).noteOff(0, 2, 64).noteOff(0, 3, 79).noteOff(0, 9, 36).noteOff(0, 9, 38).noteOff(0, 9, 42);
  t.end(960);
  return smfFile(0, kPpqn, {t});
}

TEST(SampleLoading, OnDemandSoundsLikeLoadingEverything) {
  const char* large = "/usr/share/sounds/sf2/FluidR3_GM.sf2";
  if (!std::filesystem::exists(large)) GTEST_SKIP() << "needs the FluidR3 General MIDI SoundFont";
  TempDir dir;
  const std::string song = writeMidi(dir.path("song.mid"), commonInstruments());
  EnvOverride soundFont(midi::kSoundFontEnv, large);
  std::vector<float> dynamic;
  std::vector<float> full;
  {
    EnvOverride mode(midi::kSampleLoadingEnv, "dynamic");
    dynamic = renderWhole(song);
  }
  {
    EnvOverride mode(midi::kSampleLoadingEnv, "full");
    full = renderWhole(song);
  }
  ASSERT_EQ(dynamic.size(), full.size());
  EXPECT_GT(peak(full), 0.05f);
  EXPECT_LE(maxDifference(dynamic, full), 1.0f / 32768.0f);
}

struct LoadingCase {
  const char* setting;  // QEP_SAMPLE_LOADING, or null
  const char* path;
  long long bytes;
  bool dynamic;
};

void PrintTo(const LoadingCase& c, std::ostream* os) {
  *os << (c.setting ? c.setting : "unset") << ", " << c.path << ", " << c.bytes << " bytes";
}

class LoadingMode : public ::testing::TestWithParam<LoadingCase> {};

TEST_P(LoadingMode, FollowsTheSettingElseTheSoundFontSize) {
  const LoadingCase c = GetParam();
  EnvOverride mode(midi::kSampleLoadingEnv, c.setting);
  EXPECT_EQ(midi::dynamicSamples(midi::SoundFontLookup{c.path, {}, c.bytes}), c.dynamic);
}

constexpr long long kMiB = 1 << 20;

INSTANTIATE_TEST_SUITE_P(Cases, LoadingMode,
                         ::testing::Values(LoadingCase{nullptr, "big.sf2", 148 * kMiB, true},
                                           LoadingCase{nullptr, "small.sf2", 6 * kMiB, false},
                                           LoadingCase{nullptr, "edge.sf2", 32 * kMiB, true},
                                           LoadingCase{nullptr, "under.sf2", 32 * kMiB - 1, false},
                                           LoadingCase{nullptr, "packed.SF3", 20 * kMiB, true},
                                           LoadingCase{"full", "big.sf2", 148 * kMiB, false},
                                           LoadingCase{"dynamic", "small.sf2", 6 * kMiB, true},
                                           LoadingCase{"other", "small.sf2", 6 * kMiB, false}));

// Scrambles the sample data of a SoundFont file in place (the smpl chunk
// inside LIST sdta), so anything read from it from now on, through a
// descriptor opened before or not, sounds different.
void scrambleSamples(const std::string& path) {
  std::vector<std::uint8_t> bytes = readBytes(path);
  const std::string tag = "sdtasmpl";
  const auto at = std::search(bytes.begin(), bytes.end(), tag.begin(), tag.end());
  ASSERT_NE(at, bytes.end()) << "no sample data in " << path;
  const auto start = static_cast<std::size_t>(at - bytes.begin()) + tag.size() + 4;
  const std::size_t size = bytes[start - 4] | bytes[start - 3] << 8 | bytes[start - 2] << 16 |
                           static_cast<std::size_t>(bytes[start - 1]) << 24;
  ASSERT_LE(start + size, bytes.size());
  for (std::size_t i = start; i < start + size; ++i) bytes[i] ^= 0x5A;
  std::fstream file(path, std::ios::in | std::ios::out | std::ios::binary);
  file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// Renders a whole file through the device, scrambling the SoundFont at
// `scrambleAfterPrepare` (when given) once the device is prepared.
std::vector<float> renderSong(const std::string& song, const std::string& scrambleAfterPrepare = {}) {
  SequencerDevice device(song);
  device.prepare();
  if (!scrambleAfterPrepare.empty()) scrambleSamples(scrambleAfterPrepare);
  return renderDevice(device, static_cast<std::size_t>(device.lengthFrames()));
}

TEST(SampleLoading, PreparedFilePlaysWithoutReadingTheSoundFont) {
  TempDir dir;
  const std::string song = writeMidi(dir.path("song.mid"), manyInstruments());
  const char* installed = std::getenv(midi::kSoundFontEnv);
  ASSERT_NE(installed, nullptr);
  const std::string copy = dir.path("copy.sf2");
  std::filesystem::copy_file(installed, copy);
  EnvOverride soundFont(midi::kSoundFontEnv, copy.c_str());
  EnvOverride mode(midi::kSampleLoadingEnv, "dynamic");

  // The first notes a new synthesizer plays start a little differently from
  // later ones (FluidSynth's voices are fresh), so the reference comes from
  // a synthesizer that has played the file before, as the last run does.
  renderSong(song);
  const std::vector<float> reference = renderSong(song);
  ASSERT_GT(peak(reference, kSecond), 0.05f);

  // Every instrument, including those selected after 1 s, was loaded by
  // prepare(): with the file's samples scrambled the output stays the same.
  const std::vector<float> out = renderSong(song, copy);
  EXPECT_EQ(out.size(), reference.size());
  EXPECT_LT(maxDifference(out, reference), 1e-6f);
}

// Every preset playback selects is held from prepare() on, however often
// a file changes programs and banks: against the presets a synthesizer
// selects while the file's events other than notes go to it one by one.
std::vector<std::uint8_t> manyProgramChanges() {
  Track t;
  t.sysex(0, gsReset());
  // Thousands of program changes and bank selects (the variations in bank 8
  // of programs 4 to 6), on every channel.
  for (int i = 0; i < 3000; ++i) {
    const int ch = i % 16 == 9 ? 8 : i % 16;
    t.control(1, ch, 0, i / 16 % 2 == 0 ? 8 : 0).program(0, ch, 4 + i / 32 % 3).program(0, ch, i % 7);
  }
  // The same program on a channel before and after it turns into drums.
  for (const int kit : {8, 16, 24, 32}) {
    const int ch = kit / 8;
    t.program(1, ch, kit).sysex(0, gsRhythmPart(ch, true)).program(0, ch, kit).sysex(0, gsRhythmPart(ch, false));
  }
  // A bank selected while the channel is melodic stays through a bank select
  // while it is drums (8:26 comes nowhere else).
  t.control(1, 7, 0, 8).sysex(0, gsRhythmPart(7, true)).control(0, 7, 0, 3).sysex(0, gsRhythmPart(7, false));
  t.program(0, 7, 26);
  // The same program on a melodic channel and on the drum channel.
  t.control(1, 0, 0, 0).program(0, 0, 40).program(0, 9, 40).end(0);
  return smfFile(0, kPpqn, {t});
}

// A bank selected before a reset counts for nothing after it: there the
// same program before and after selecting that bank again picks two presets.
std::vector<std::uint8_t> bankSelectBeforeAReset() {
  Track t;
  t.sysex(0, gsReset()).control(1, 0, 0, 8).sysex(1, gsReset());
  t.program(1, 0, 4).control(1, 0, 0, 8).program(1, 0, 4).end(0);
  return smfFile(0, kPpqn, {t});
}

// Resets of every kind again and again, with bank selects and program
// changes between them that pick something new only now and then.
std::vector<std::uint8_t> resetsAmongProgramChanges() {
  const Bytes gmOn = {0x7E, 0x7F, 0x09, 0x01};
  const Bytes xgOn = {0x43, 0x10, 0x4C, 0x00, 0x00, 0x7E, 0x00};
  Track t;
  for (int i = 0; i < 400; ++i) {
    t.sysex(1, i % 3 == 0 ? gsReset() : i % 3 == 1 ? xgOn : gmOn).sysex(0, i % 5 == 0 ? gsReset() : gmOn);
    t.program(1, 0, 4 + i % 3).control(0, 0, 0, i % 7 == 0 ? 8 : 0).program(0, 0, 4 + i / 3 % 3);
    t.control(0, 1, 0, i % 4 == 0 ? 127 : 0).control(0, 1, 32, i % 6 == 0 ? 8 : 0).program(0, 1, 25 + i / 40);
    if (i % 50 == 49) t.sysex(0, gsRhythmPart(2, true)).program(0, 2, 16).sysex(0, gsReset()).program(0, 2, 16);
  }
  t.end(0);
  return smfFile(0, kPpqn, {t});
}

// GS part parameters by the thousand, which change no instrument, among
// rhythm part messages, which do.
std::vector<std::uint8_t> partParametersAmongRhythmParts() {
  Track t;
  t.sysex(0, gsReset());
  for (int i = 0; i < 2000; ++i) {
    const auto part = static_cast<std::uint8_t>(0x10 | i % 16);
    const auto level = static_cast<std::uint8_t>(i % 128);
    const auto sum = static_cast<std::uint8_t>((0x80 - ((0x40 + part + 0x19 + level) & 0x7F)) & 0x7F);
    t.sysex(1, {0x41, 0x10, 0x42, 0x12, 0x40, part, 0x19, level, sum});
    if (i % 200 == 0) t.sysex(0, gsRhythmPart(1 + i / 200 % 8, i % 400 == 0)).program(0, 1 + i / 200 % 8, 24 + i / 200);
  }
  t.end(0);
  return smfFile(0, kPpqn, {t});
}

class EveryPresetPlaybackSelects : public ::testing::TestWithParam<std::vector<std::uint8_t> (*)()> {};

TEST_P(EveryPresetPlaybackSelects, IsHeld) {
  const char* large = "/usr/share/sounds/sf2/FluidR3_GM.sf2";
  TempDir dir;
  const std::string song = writeMidi(dir.path("song.mid"), GetParam()());
  EnvOverride soundFont(midi::kSoundFontEnv, large);
  SequencerDevice device(song);
  device.prepare();
  std::vector<int> held = device.pinnedPresets();

  const std::vector<std::uint8_t> bytes = readBytes(song);
  const midi::Sequence seq = midi::readSequence(bytes.data(), bytes.size());
  std::unique_ptr<midi::LoadedSynth> synth = midi::loadSynth({large, true});
  std::vector<int> selected;
  const auto note = [&] {
    for (int ch = 0; ch < 16; ++ch) {
      fluid_preset_t* p = fluid_synth_get_channel_preset(synth->get(), ch);
      if (p != nullptr) selected.push_back(fluid_preset_get_banknum(p) * 128 + fluid_preset_get_num(p));
    }
  };
  midi::resetSynthChannels(synth->get());
  note();
  for (const midi::SeqEvent& e : seq.events) {
    if (e.isNote()) continue;
    midi::sendEvent(synth->get(), seq, e);
    if (e.isSysEx() || e.kind() == 0xC0) note();
  }
  for (std::vector<int>* v : {&held, &selected}) {
    std::sort(v->begin(), v->end());
    v->erase(std::unique(v->begin(), v->end()), v->end());
  }
  EXPECT_EQ(held, selected);
}

INSTANTIATE_TEST_SUITE_P(Files, EveryPresetPlaybackSelects,
                         ::testing::Values(manyProgramChanges, bankSelectBeforeAReset, resetsAmongProgramChanges,
                                           partParametersAmongRhythmParts));

}  // namespace
}  // namespace qep::test
