// Tuning messages sound as FluidSynth plays them, though they reach it
// only as moves between tunings made before playback: the pitch of A4 on a
// flute after each combination of MIDI Tuning Standard messages, tuning
// program and bank selects, and resets.

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "fixtures.h"
#include "output_format.h"
#include "sequencer_helpers.h"

namespace qep::test {
namespace {

constexpr int kFlute = 73;
constexpr int kA4 = 69;
constexpr std::size_t kSecond = kOutputRate;

// A registered parameter chosen, and a value given to the chosen one.
Bytes chooseRpn(int channel, int parameter) {
  const auto cc = static_cast<std::uint8_t>(0xB0 | channel);
  return {cc, 101, 0, cc, 100, static_cast<std::uint8_t>(parameter)};
}
Bytes dataEntry(int channel, int value) {
  return {static_cast<std::uint8_t>(0xB0 | channel), 6, static_cast<std::uint8_t>(value)};
}
Bytes rpn(int channel, int parameter, int value) {
  Bytes m = chooseRpn(channel, parameter);
  const Bytes entry = dataEntry(channel, value);
  m.insert(m.end(), entry.begin(), entry.end());
  return m;
}
Bytes selectTuningProgram(int channel, int program) { return rpn(channel, 3, program); }
Bytes selectTuningBank(int channel, int bank) { return rpn(channel, 4, bank); }

// A4 of tuning program `program` (bank 0 for 0x02, else `bank`) to `cents`.
Bytes noteChange(int program, double cents, int bank = -1, std::uint8_t universal = 0x7F) {
  const int semitone = static_cast<int>(cents / 100);
  const int fraction = static_cast<int>((cents - semitone * 100) * 16384 / 100);
  Bytes m = {universal, 0x7F, 0x08, static_cast<std::uint8_t>(bank < 0 ? 0x02 : 0x07)};
  if (bank >= 0) m.push_back(static_cast<std::uint8_t>(bank));
  m.insert(m.end(), {static_cast<std::uint8_t>(program), 1, kA4, static_cast<std::uint8_t>(semitone),
                     static_cast<std::uint8_t>(fraction >> 7), static_cast<std::uint8_t>(fraction & 0x7F)});
  return m;
}

// A single note tuning change of A4 whose only entry means "no change"
// (semitone 7F, fraction 7F 7F).
Bytes noChangeOfA4(int program) {
  return {0x7F, 0x7F, 0x08, 0x02, static_cast<std::uint8_t>(program), 1, kA4, 0x7F, 0x7F, 0x7F};
}

// Every A (and only A) moved by `cents` on the channels in `mask` (bit 0:
// channel 1), in the one-byte form.
Bytes octaveTuning(int mask, int cents, std::uint8_t device = 0x7F) {
  Bytes m = {0x7F,
             device,
             0x08,
             0x08,
             static_cast<std::uint8_t>(mask >> 14 & 3),
             static_cast<std::uint8_t>(mask >> 7 & 0x7F),
             static_cast<std::uint8_t>(mask & 0x7F)};
  for (int pc = 0; pc < 12; ++pc) m.push_back(static_cast<std::uint8_t>(64 + (pc == 9 ? cents : 0)));
  return m;
}

Bytes gmSystemOn() { return {0x7E, 0x7F, 0x09, 0x01}; }
Bytes gsReset() { return {0x41, 0x10, 0x42, 0x12, 0x40, 0x00, 0x7F, 0x00, 0x41}; }
Bytes xgSystemOn() { return {0x43, 0x10, 0x4C, 0x00, 0x00, 0x7E, 0x00}; }
Bytes withWrongChecksum(Bytes roland) {
  roland.back() ^= 0x01;
  return roland;
}

struct Step {
  bool sysex;
  Bytes bytes;  // a SysEx payload, or channel messages
};
Step sysex(Bytes payload) { return {true, std::move(payload)}; }
Step channel(Bytes messages) { return {false, std::move(messages)}; }

struct TuningCase {
  const char* name;
  std::vector<Step> steps;  // before the note, in order
  double cents;             // the pitch A4 sounds at
};

void PrintTo(const TuningCase& c, std::ostream* os) { *os << c.name; }

// The steps at 0 s, then a flute A4 from 0.5 s to 1.5 s on channel 1.
Bytes song(const std::vector<Step>& steps) {
  Track t;
  for (const Step& s : steps) {
    if (s.sysex) {
      t.sysex(0, s.bytes);
    } else {
      for (std::size_t i = 0; i < s.bytes.size(); i += 3) t.event(0, {s.bytes[i], s.bytes[i + 1], s.bytes[i + 2]});
    }
  }
  t.program(0, 0, kFlute).noteOn(480, 0, kA4, 100).noteOff(960, 0, kA4).end(0);
  return smfFile(0, kPpqn, {t});
}

std::vector<TuningCase> cases() {
  return {
      {"NoTuning", {}, 6900},
      {"ProgramSelectAloneIsEqualTemperament", {channel(selectTuningProgram(0, 5))}, 6900},
      {"NoteChangeThenProgramSelect", {sysex(noteChange(0, 7000)), channel(selectTuningProgram(0, 0))}, 7000},
      {"ProgramSelectThenNoteChangeFollows", {channel(selectTuningProgram(0, 0)), sysex(noteChange(0, 6950))}, 6950},
      {"NoteChangeOfAnotherProgram", {channel(selectTuningProgram(0, 0)), sysex(noteChange(1, 7000))}, 6900},
      {"NonRealTimeNoteChange", {sysex(noteChange(0, 6850, -1, 0x7E)), channel(selectTuningProgram(0, 0))}, 6850},
      {"BankedNoteChangeAndBankSelect",
       {sysex(noteChange(5, 7000, 2)), channel(selectTuningBank(0, 2)), channel(selectTuningProgram(0, 5))},
       7000},
      {"BankedNoteChangeWithoutBankSelect", {sysex(noteChange(5, 7000, 2)), channel(selectTuningProgram(0, 5))}, 6900},
      {"OctaveTuningOfTheChannel", {sysex(octaveTuning(1, 50))}, 6950},
      {"OctaveTuningOfAnotherChannel", {sysex(octaveTuning(2, 50))}, 6900},
      {"OctaveTuningForAnotherDevice", {sysex(octaveTuning(1, 50, 0x05))}, 6900},
      {"ChannelOnSlotZeroFollowsAnotherChannelsOctaveTuning",
       {sysex(octaveTuning(1, 30)), sysex(octaveTuning(2, -40))},
       6860},
      {"NoChangeEntryKeepsTheKeysTuning",
       {sysex(noteChange(0, 7000)), channel(selectTuningProgram(0, 0)), sysex(noChangeOfA4(0))},
       7000},
      {"NoChangeEntryAloneLeavesEqualTemperament", {channel(selectTuningProgram(0, 0)), sysex(noChangeOfA4(0))}, 6900},
      {"ResetTakesTheChannelBack", {sysex(octaveTuning(1, 50)), sysex(gmSystemOn())}, 6900},
      // After a reset the channel is on no tuning, with tuning bank 0 and no
      // parameter chosen, whatever it had before.
      {"AfterAGmResetTheSameProgramAgain",
       {sysex(octaveTuning(1, 50)), sysex(gmSystemOn()), channel(selectTuningProgram(0, 0))},
       6950},
      {"AfterAGsResetTheSameProgramAgain",
       {sysex(octaveTuning(1, 50)), sysex(gsReset()), channel(selectTuningProgram(0, 0))},
       6950},
      {"AfterAnXgResetTheSameProgramAgain",
       {sysex(octaveTuning(1, 50)), sysex(xgSystemOn()), channel(selectTuningProgram(0, 0))},
       6950},
      {"AResetForgetsTheTuningBank",
       {sysex(noteChange(5, 7000, 2)), channel(selectTuningBank(0, 2)), sysex(gmSystemOn()),
        channel(selectTuningProgram(0, 5))},
       6900},
      {"AResetForgetsTheChosenParameter",
       {sysex(noteChange(0, 7000)), channel(chooseRpn(0, 3)), sysex(gmSystemOn()), channel(dataEntry(0, 0))},
       6900},
      // FluidSynth takes GM System On with bytes after it for a reset, and
      // a GS reset with a wrong checksum for none.
      {"ProgramSelectAfterAResetWithATrailingByte",
       {sysex(octaveTuning(1, 50)), sysex(cat({gmSystemOn(), {0x00}})), channel(selectTuningProgram(0, 0))},
       6950},
      {"GsResetWithAWrongChecksumLeavesTheChannel",
       {sysex(octaveTuning(1, 30)), sysex(withWrongChecksum(gsReset())), sysex(octaveTuning(2, -40))},
       6860},
  };
}

class Tuning : public ::testing::TestWithParam<TuningCase> {};

// A4 on the flute without any tuning, as measured: the sample itself is a
// little sharp of 440 Hz.
double untunedA4() {
  static const double cents = [] {
    TempDir dir;
    return pitchCents(playFrom(writeMidi(dir.path("plain.mid"), song({})), 0, 3 * kSecond / 2), kSecond, kSecond / 4);
  }();
  return cents;
}

TEST_P(Tuning, TheNoteSoundsAtTheTunedPitch) {
  const TuningCase& c = GetParam();
  TempDir dir;
  const std::string path = writeMidi(dir.path("tuned.mid"), song(c.steps));
  const double shift = c.cents - 6900;
  // From the start, and after a seek past the tuning messages (which the
  // sequencer replays ahead of the position).
  EXPECT_NEAR(pitchCents(playFrom(path, 0, 3 * kSecond / 2), kSecond, kSecond / 4) - untunedA4(), shift, 3.0);
  EXPECT_NEAR(pitchCents(playFrom(path, 250, 5 * kSecond / 4), 3 * kSecond / 4, kSecond / 4) - untunedA4(), shift, 3.0);
}

INSTANTIATE_TEST_SUITE_P(Messages, Tuning, ::testing::ValuesIn(cases()),
                         [](const ::testing::TestParamInfo<TuningCase>& p) { return std::string(p.param.name); });

}  // namespace
}  // namespace qep::test
