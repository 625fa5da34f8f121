// A chase from the nearest kept point leaves FluidSynth's channels as the
// chase from the start does: every controller, the pitch bend and its range,
// the program, bank and SoundFont, every generator and the basic channel
// modes, compared field by field, and the sound of a note on every channel
// (which also shows the pressure, the tuning and the drum kit), at positions
// in real files and in generated ones full of what a point has to keep.

#include <fluidsynth.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <functional>
#include <memory>
#include <ostream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "fixtures.h"
#include "output_format.h"
#include "sequencer/chase_points.h"
#include "sequencer/loaded_synth.h"
#include "sequencer/sequence.h"
#include "sequencer/synth_events.h"
#include "sequencer/tuning_plan.h"
#include "sequencer_helpers.h"

namespace qep::test {
namespace {

// Bank 8 has variations of the GM instruments here, so bank selects show.
constexpr const char* kBankedSoundFont = "/usr/share/sounds/sf2/FluidR3_GM.sf2";
constexpr const char* kRealMidiFolder = "/usr/share/games/openttd/baseset/openmsx";

// What the synthesizer shows of a channel.
struct ChannelState {
  std::vector<int> fields;  // named by fieldName()
  std::string preset;
};

std::string fieldName(std::size_t i) {
  if (i < 128) return "controller " + std::to_string(i);
  static const char* const names[] = {"pitch bend",  "bend range",      "SoundFont",  "bank",
                                      "program",     "basic channel",   "mode",       "channels",
                                      "legato mode", "portamento mode", "breath mode"};
  if (i < 128 + std::size(names)) return names[i - 128];
  return "generator " + std::to_string(i - 128 - std::size(names));
}

std::vector<ChannelState> channelStates(fluid_synth_t* synth) {
  std::vector<ChannelState> states(16);
  for (int ch = 0; ch < 16; ++ch) {
    std::vector<int>& f = states[ch].fields;
    for (int cc = 0; cc < 128; ++cc) {
      int v = -1;
      fluid_synth_get_cc(synth, ch, cc, &v);
      f.push_back(v);
    }
    int bend = -1, range = -1, sfont = -1, bank = -1, program = -1;
    fluid_synth_get_pitch_bend(synth, ch, &bend);
    fluid_synth_get_pitch_wheel_sens(synth, ch, &range);
    fluid_synth_get_program(synth, ch, &sfont, &bank, &program);
    int basic = -1, mode = -1, channels = -1, legato = -1, portamento = -1, breath = -1;
    fluid_synth_get_basic_channel(synth, ch, &basic, &mode, &channels);
    fluid_synth_get_legato_mode(synth, ch, &legato);
    fluid_synth_get_portamento_mode(synth, ch, &portamento);
    fluid_synth_get_breath_mode(synth, ch, &breath);
    f.insert(f.end(), {bend, range, sfont, bank, program, basic, mode, channels, legato, portamento, breath});
    for (int g = 0; g < GEN_LAST; ++g)
      f.push_back(static_cast<int>(std::lround(fluid_synth_get_gen(synth, ch, g) * 1000)));
    fluid_preset_t* preset = fluid_synth_get_channel_preset(synth, ch);
    if (preset != nullptr)
      states[ch].preset = std::to_string(fluid_preset_get_banknum(preset)) + ":" +
                          std::to_string(fluid_preset_get_num(preset)) + " " + fluid_preset_get_name(preset);
  }
  return states;
}

void render(fluid_synth_t* synth, std::vector<float>& out) {
  const int frames = static_cast<int>(out.size() / kOutputChannels);
  fluid_synth_write_float(synth, frames, out.data(), 0, kOutputChannels, out.data(), 1, kOutputChannels);
}

// A note on every channel, rendered, then silenced. The voices are gone
// only once a block is rendered after: until then the next program changes
// must not let FluidSynth unload their samples. A note uses up the key the
// portamento control (controller 84) set; it is set again after, so the
// synthesizer goes on from the probe as if no note had played.
std::vector<float> probe(fluid_synth_t* synth) {
  constexpr int kPortamentoControl = 84;
  int portamentoKeys[16];
  for (int ch = 0; ch < 16; ++ch) {
    portamentoKeys[ch] = -1;
    fluid_synth_get_cc(synth, ch, kPortamentoControl, &portamentoKeys[ch]);
  }
  for (int ch = 0; ch < 16; ++ch) fluid_synth_noteon(synth, ch, 57 + ch, 100);
  std::vector<float> out(8192 * kOutputChannels);
  render(synth, out);
  fluid_synth_all_sounds_off(synth, -1);
  std::vector<float> after(64 * kOutputChannels);
  render(synth, after);
  for (int ch = 0; ch < 16; ++ch)
    if (portamentoKeys[ch] >= 0 && portamentoKeys[ch] < 128)
      fluid_synth_cc(synth, ch, kPortamentoControl, portamentoKeys[ch]);
  return out;
}

// A synthesizer as the sequencer sets one up for a file: its tunings made.
// Its reverb and chorus are off: a reset clears their tails and nothing else
// does, so the synthesizer that is never reset would carry the last probe's
// tail into the next; what a channel sends them shows in its controllers
// and generators, which are compared one by one.
std::unique_ptr<midi::LoadedSynth> synthFor(const midi::Sequence& seq) {
  std::unique_ptr<midi::LoadedSynth> synth = midi::loadSynth({kBankedSoundFont, true});
  fluid_synth_reverb_on(synth->get(), -1, 0);
  fluid_synth_chorus_on(synth->get(), -1, 0);
  for (std::uint32_t i = 0; i < seq.tunings.size(); ++i)
    fluid_synth_activate_key_tuning(synth->get(), midi::tuningBank(i), midi::tuningProgram(i), "file",
                                    seq.tunings[i].data(), 0);
  return synth;
}

// ---- generated files ---------------------------------------------------------

// Pseudo-random choices, the same on every run.
class Dice {
 public:
  explicit Dice(std::uint32_t seed) : state_(seed) {}
  int operator()(int n) {
    state_ = state_ * 1664525u + 1013904223u;
    return static_cast<int>((state_ >> 8) % static_cast<std::uint32_t>(n));
  }

 private:
  std::uint32_t state_;
};

Bytes gmSystemOn() { return {0x7E, 0x7F, 0x09, 0x01}; }
Bytes xgReset() { return {0x43, 0x10, 0x4C, 0x00, 0x00, 0x7E, 0x00}; }
Bytes gsMasterVolume() { return {0x41, 0x10, 0x42, 0x12, 0x40, 0x00, 0x04, 0x40, 0x3C}; }
Bytes withWrongChecksum(Bytes roland) {
  roland.back() ^= 0x01;
  return roland;
}
Bytes octaveTuning(int mask, int cents) {
  Bytes m = {0x7F,
             0x7F,
             0x08,
             0x08,
             static_cast<std::uint8_t>(mask >> 14 & 3),
             static_cast<std::uint8_t>(mask >> 7 & 0x7F),
             static_cast<std::uint8_t>(mask & 0x7F)};
  for (int pc = 0; pc < 12; ++pc) m.push_back(static_cast<std::uint8_t>(64 + (pc * 7 + cents) % 40 - 20));
  return m;
}
Bytes noteTuning(int program, int key, int semitone) {
  return {0x7F,
          0x7F,
          0x08,
          0x02,
          static_cast<std::uint8_t>(program),
          1,
          static_cast<std::uint8_t>(key),
          static_cast<std::uint8_t>(semitone),
          0x20,
          0x00};
}

enum class Flavour { Gm, Gs, Xg, ResetsEverywhere, ModeMessages };

// About `events` events on 16 channels: stretches of playing (notes, bends,
// pressure, expression) between bursts, each on a few channels, of every
// kind of controller change (bank selects, RPNs and NRPNs with their data
// entries, "reset all controllers", pedals, mode messages in their
// flavour), program changes (often of instruments the SoundFont has
// variations of), tuning messages and tuning program selects, and the SysEx
// messages of the flavour (GS rhythm parts, resets, some with wrong
// checksums, some FluidSynth ignores). What a burst sets lasts, as in songs
// that set their channels up between passages.
Bytes channelStorm(Flavour flavour, int events, std::uint32_t seed) {
  Dice dice(seed);
  Track t;
  if (flavour == Flavour::Gs) t.sysex(0, gsReset());
  if (flavour == Flavour::Xg) t.sysex(0, xgReset());
  int n = 0;
  const auto u8 = [](int v) { return static_cast<std::uint8_t>(v); };
  const auto cc = [&](int ch, int number, int value) {
    t.control(static_cast<std::uint32_t>(dice(3)), ch, number, value);
    ++n;
  };
  const auto voice = [&](int ch, int kind) {  // key pressure, channel pressure or pitch bend
    const std::uint8_t status = u8((kind == 0 ? 0xA0 : kind == 1 ? 0xD0 : 0xE0) | ch);
    if (kind == 1) {
      t.event(static_cast<std::uint32_t>(dice(3)), {status, u8(dice(128))});
    } else {
      t.event(static_cast<std::uint32_t>(dice(3)), {status, u8(57 + dice(16)), u8(dice(128))});
    }
    ++n;
  };
  const auto sysex = [&](Bytes payload) {
    t.sysex(1, payload);
    ++n;
  };
  static const int kControllers[] = {0,  0,  32, 32, 1,  2,  5,  6,  7,  8,   10,  11,  37,  38,  64,
                                     65, 66, 68, 71, 84, 91, 96, 98, 99, 100, 101, 120, 121, 121, 123};
  static const int kVaried[] = {4, 5, 6, 16, 19, 24, 25, 48};  // with variations in bank 8
  const auto burst = [&](int ch) {
    const int roll = dice(100);
    if (roll < 25) {
      const int number = kControllers[dice(static_cast<int>(std::size(kControllers)))];
      int value = dice(128);
      if (number == 99 && dice(2) == 0) value = 120;  // the SoundFont's NRPNs
      if (number == 98 && dice(3) == 0) value = 100 + dice(3);
      if ((number == 0 || number == 32) && dice(2) == 0) value = 8;                      // the variations
      if (number == 0 && flavour == Flavour::Xg && dice(4) == 0) value = 126 + dice(2);  // XG drums
      cc(ch, number, value);
    } else if (roll < 40) {  // an RPN or NRPN with its data entry
      if (dice(2) == 0) {
        cc(ch, 101, 0);
        cc(ch, 100, dice(6));
      } else {
        cc(ch, 99, 120);
        cc(ch, 98, dice(60));
      }
      if (dice(2) == 0) cc(ch, 38, dice(128));
      cc(ch, 6, dice(2) == 0 ? 64 + dice(8) : dice(128));
    } else if (roll < 55) {
      t.program(static_cast<std::uint32_t>(dice(3)), ch,
                dice(2) == 0 ? kVaried[dice(static_cast<int>(std::size(kVaried)))] : dice(128));
      ++n;
    } else if (roll < 65) {
      voice(ch, dice(3));
    } else if (roll < 80) {
      switch (dice(3)) {
        case 0: sysex(octaveTuning(1 << ch | 1 << dice(16), dice(40))); break;
        case 1: sysex(noteTuning(dice(3), 57 + dice(16), 50 + dice(30))); break;
        default:
          cc(ch, 101, 0);
          cc(ch, 100, 3);
          cc(ch, 6, dice(3));
          break;
      }
    } else if (roll < 95) {
      switch (dice(flavour == Flavour::ResetsEverywhere ? 8 : 5)) {
        case 0:
        case 1: sysex(gsRhythmPart(ch, dice(2) == 0)); break;
        case 2: sysex(withWrongChecksum(gsRhythmPart(ch, true))); break;
        case 3: sysex(gsMasterVolume()); break;
        case 4: sysex(withWrongChecksum(gsReset())); break;
        case 5: sysex(dice(2) == 0 ? gmSystemOn() : cat({gmSystemOn(), {0x00}})); break;
        case 6: sysex(gsReset()); break;
        default: sysex(xgReset()); break;
      }
    } else if (flavour == Flavour::ModeMessages) {
      cc(0, 124 + dice(4), dice(3));
      if (dice(3) == 0) sysex(gmSystemOn());
    }
  };
  const auto play = [&](int ch) {
    const int roll = dice(10);
    if (roll < 5) {
      const int key = 36 + dice(48);
      t.noteOn(static_cast<std::uint32_t>(dice(4)), ch, key, 1 + dice(127)).noteOff(1 + dice(8), ch, key);
      n += 2;
    } else if (roll < 7) {
      static const int kExpressive[] = {1, 7, 11, 64};
      cc(ch, kExpressive[dice(4)], dice(128));
    } else {
      voice(ch, dice(3));
    }
  };
  while (n < events) {
    const int channels[] = {dice(16), dice(16), dice(16)};
    for (int k = 0; k < 100; ++k) burst(channels[dice(3)]);
    for (int k = 0; k < 2000; ++k) play(dice(16));
  }
  t.end(480);
  return smfFile(0, kPpqn, {t});
}

// A few messages that set a channel up (as raw channel messages, three or
// two bytes each, or SysEx payloads), then long enough a stretch of notes
// and bends on other channels for points to be kept after them.
struct Step {
  bool sysex;
  Bytes bytes;
};
Step msg(std::initializer_list<std::uint8_t> b) { return {false, Bytes(b)}; }
Step sx(Bytes b) { return {true, std::move(b)}; }

void addSteps(Track& t, const std::vector<Step>& steps) {
  for (const Step& s : steps) {
    if (s.sysex) {
      t.sysex(1, s.bytes);
    } else if (s.bytes.size() == 2) {
      t.event(1, {s.bytes[0], s.bytes[1]});
    } else {
      t.event(1, {s.bytes[0], s.bytes[1], s.bytes[2]});
    }
  }
}

Bytes scenario(const std::vector<Step>& steps) {
  Track t;
  addSteps(t, steps);
  for (int i = 0; i < 6000; ++i) {
    const int ch = 2 + i % 6;
    t.noteOn(1, ch, 60 + i % 12, 90).noteOff(2, ch, 60 + i % 12);
    t.event(1, {static_cast<std::uint8_t>(0xE0 | ch), static_cast<std::uint8_t>(i % 128), 64});
  }
  t.end(0);
  return smfFile(0, kPpqn, {t});
}

// Long runs of notes with a change of program or volume now and then.
Bytes rareChanges() {
  Track t;
  for (int i = 0; i < 40000; ++i) {
    if (i % 3001 == 0) t.program(1, 0, i / 3001 % 128);
    if (i % 4999 == 0) t.control(1, 0, 7, i / 4999 % 128);
    t.noteOn(1, 1 + i % 8, 60, 90).noteOff(1, 1 + i % 8, 60);
  }
  t.end(0);
  return smfFile(0, kPpqn, {t});
}

constexpr std::uint8_t kCc0 = 0xB0, kCc1 = 0xB1, kPc0 = 0xC0, kPc1 = 0xC1;

// ---- the table ---------------------------------------------------------------

// Each case is a process of its own under CTest: a file is made only by
// the case that plays it, not by every process at start-up (each scenario
// comes with thousands of notes).
struct ChaseCase {
  std::string name;
  std::vector<Step> steps;                // a scenario's (scenario())
  std::function<Bytes()> make = nullptr;  // or the file's maker

  Bytes bytes() const { return make ? make() : scenario(steps); }
};

void PrintTo(const ChaseCase& c, std::ostream* os) { *os << c.name; }

std::vector<ChaseCase> chaseCases() {
  std::vector<ChaseCase> cases = {
      {"GeneratedGm", {}, [] { return channelStorm(Flavour::Gm, 40000, 1); }},
      {"GeneratedGs", {}, [] { return channelStorm(Flavour::Gs, 40000, 2); }},
      {"GeneratedXg", {}, [] { return channelStorm(Flavour::Xg, 40000, 3); }},
      {"GeneratedResetsEverywhere", {}, [] { return channelStorm(Flavour::ResetsEverywhere, 40000, 4); }},
      {"GeneratedModeMessages", {}, [] { return channelStorm(Flavour::ModeMessages, 40000, 5); }},
      // What a program change picks depends on the bank selected before it.
      {"GsBankThenProgramThenAnotherBank", {sx(gsReset()), msg({kCc0, 0, 8}), msg({kPc0, 4}), msg({kCc0, 0, 3})}},
      {"XgBankLsbThenProgramThenAnotherBank", {sx(xgReset()), msg({kCc0, 32, 8}), msg({kPc0, 5}), msg({kCc0, 32, 0})}},
      {"XgDrumBankThenProgramThenMelodicBank",
       {sx(xgReset()), msg({kCc0, 0, 127}), msg({kPc0, 25}), msg({kCc0, 0, 0})}},
      // A GS bank select on a drum channel changes nothing but the controller.
      {"GsBankSelectOnADrumChannel",
       {sx(gsReset()), msg({kCc1, 0, 8}), sx(gsRhythmPart(1, true)), msg({kCc1, 0, 3}), sx(gsRhythmPart(1, false))}},
      // Data entry sets what the RPN or NRPN selected names.
      {"RpnSelectedThenAnotherSelected",
       {msg({kCc0, 101, 0}), msg({kCc0, 100, 0}), msg({kCc0, 6, 12}), msg({kCc0, 100, 1})}},
      {"FineTuneWithItsLsb",
       {msg({kCc0, 101, 0}), msg({kCc0, 100, 1}), msg({kCc0, 38, 100}), msg({kCc0, 6, 80}), msg({kCc0, 38, 3})}},
      {"NrpnSelectAddsUp",
       {msg({kCc0, 99, 120}), msg({kCc0, 98, 3}), msg({kCc0, 98, 5}), msg({kCc0, 6, 90}), msg({kCc0, 98, 1})}},
      {"ResetAllControllersBetweenSelectAndEntry",
       {msg({kCc0, 101, 0}), msg({kCc0, 100, 0}), msg({kCc0, 121, 0}), msg({kCc0, 6, 24}), msg({kCc0, 101, 0}),
        msg({kCc0, 121, 0})}},
      {"ResetAllControllersKeepsVolumeAndBank",
       {sx(gsReset()), msg({kCc0, 7, 50}), msg({kCc0, 0, 8}), msg({kCc0, 11, 30}), msg({kCc0, 121, 0}),
        msg({kPc0, 4})}},
      // Tunings follow their channels.
      {"OctaveTuningsOfTwoChannels",
       {sx(octaveTuning(0b11, 7)), sx(octaveTuning(0b10, 23)), msg({kCc0, 101, 0}), msg({kCc0, 100, 3}),
        msg({kCc0, 6, 0})}},
      {"TuningProgramsOfTwoChannels",
       {sx(noteTuning(1, 57, 59)), msg({kCc0, 101, 0}), msg({kCc0, 100, 3}), msg({kCc0, 6, 1}), msg({0xBF, 101, 0}),
        msg({0xBF, 100, 3}), msg({0xBF, 6, 2})}},
      {"RareChangesAmongManyNotes", {}, rareChanges},
      // A part written after a 121, then again after a reset, is let go by
      // the next 121.
      {"ResetsAndControllerResetsInTurn",
       {sx(gmSystemOn()), msg({kCc0, 1, 10}), msg({kCc0, 121, 0}), msg({kCc0, 1, 20}), sx(gmSystemOn()),
        msg({kCc0, 1, 30}), msg({kCc0, 121, 0}), msg({kCc0, 1, 40})}},
      // Only what FluidSynth takes for a reset is one.
      {"GsResetWithAWrongChecksum",
       {msg({kCc0, 7, 50}), msg({kPc1, 40}), sx(withWrongChecksum(gsReset())), msg({kCc1, 7, 20})}},
      {"GmSystemOnWithATrailingByte",
       {msg({kCc0, 7, 50}), msg({kPc1, 40}), sx(cat({gmSystemOn(), {0x00}})), msg({kCc1, 7, 20})}},
  };
  for (const char* name : {"keep_on_rolling", "tttheme2", "linns_basket", "relax_song"})
    cases.push_back({std::string("Real_") + name, {}, [name] {
                       return readBytes(std::string(kRealMidiFolder) + "/" + name + ".mid");
                     }});
  return cases;
}

class ChaseFromAPoint : public ::testing::TestWithParam<ChaseCase> {};

TEST_P(ChaseFromAPoint, LeavesTheChannelsAsTheChaseFromTheStart) {
  const Bytes file = GetParam().bytes();
  const midi::Sequence seq = midi::readSequence(file.data(), file.size());
  const midi::ChasePoints points(seq);
  ASSERT_GT(points.points(), 0u);
  std::unique_ptr<midi::LoadedSynth> fromStart = synthFor(seq);
  std::unique_ptr<midi::LoadedSynth> fromPoint = synthFor(seq);
  // Through the file, and at every point and just after it, in order: the
  // chase from the start goes on from one check to the next (the probes
  // between leave no sound behind), the chase from a point starts afresh at
  // each.
  std::vector<std::size_t> ends;
  for (const double at : {0.02, 0.13, 0.3, 0.41, 0.5, 0.64, 0.77, 0.88, 0.999}) {
    const auto frame = static_cast<std::int64_t>(static_cast<double>(seq.lengthFrames) * at);
    std::size_t end = 0;
    while (end < seq.events.size() && seq.events[end].frame < frame) ++end;
    ends.push_back(end);
  }
  for (const std::size_t p : points.pointEvents()) ends.insert(ends.end(), {p, p + 1});
  std::sort(ends.begin(), ends.end());
  ends.erase(std::unique(ends.begin(), ends.end()), ends.end());
  midi::resetSynthChannels(fromStart->get());
  std::size_t sent = 0;
  for (const std::size_t end : ends) {
    SCOPED_TRACE("before event " + std::to_string(end) + " of " + std::to_string(seq.events.size()));
    for (; sent < end; ++sent)
      if (!seq.events[sent].isNote()) midi::sendEvent(fromStart->get(), seq, seq.events[sent]);
    midi::resetSynthChannels(fromPoint->get());
    points.replay(seq, end, [&](std::size_t i) { midi::sendEvent(fromPoint->get(), seq, seq.events[i]); });

    const std::vector<ChannelState> expected = channelStates(fromStart->get());
    const std::vector<ChannelState> actual = channelStates(fromPoint->get());
    for (int ch = 0; ch < 16; ++ch) {
      for (std::size_t f = 0; f < expected[ch].fields.size(); ++f)
        EXPECT_EQ(actual[ch].fields[f], expected[ch].fields[f]) << "channel " << ch << ", " << fieldName(f);
      EXPECT_EQ(actual[ch].preset, expected[ch].preset) << "channel " << ch;
    }
    EXPECT_LT(maxDifference(probe(fromPoint->get()), probe(fromStart->get())), 1e-6f);
  }
}

INSTANTIATE_TEST_SUITE_P(Files, ChaseFromAPoint, ::testing::ValuesIn(chaseCases()),
                         [](const ::testing::TestParamInfo<ChaseCase>& p) { return p.param.name; });

// The point of points: near the end of a file of a million events other than
// notes, the chase sends a few thousand.
TEST(ChasePoints, NearTheEndOfALongFileTheChaseSendsFewEvents) {
  const Bytes file = channelStorm(Flavour::Gm, 1'000'000, 6);
  const midi::Sequence seq = midi::readSequence(file.data(), file.size());
  const midi::ChasePoints points(seq);
  std::size_t sent = 0, nonNotes = 0;
  points.replay(seq, seq.events.size(), [&](std::size_t) { ++sent; });
  for (const midi::SeqEvent& e : seq.events) nonNotes += !e.isNote();
  EXPECT_GT(nonNotes, 300'000u);
  EXPECT_LT(sent, 20'000u);
}

// However often a file goes round resets, 121s and the parts they set, a
// point keeps only what the last round left, so near the end the chase
// sends about a point's spacing of events.
TEST(ChasePoints, RoundsOfResetsKeepNothingOfEarlierRounds) {
  const std::vector<std::pair<const char*, std::vector<Step>>> rounds = {
      {"controller",
       {sx(gmSystemOn()), msg({kCc0, 1, 10}), msg({kCc0, 121, 0}), msg({kCc0, 1, 20}), sx(gmSystemOn()),
        msg({kCc0, 1, 30}), msg({kCc0, 121, 0})}},
      {"pitch bend",
       {sx(gsReset()), msg({0xE3, 0, 70}), msg({0xB3, 121, 0}), msg({0xE3, 5, 60}), sx(gsReset()), msg({0xE3, 9, 50}),
        msg({0xB3, 121, 0})}},
      {"121 only", {msg({kCc1, 11, 90}), msg({kCc1, 121, 0}), msg({0xD1, 40})}},
  };
  for (const auto& [name, steps] : rounds) {
    SCOPED_TRACE(name);
    Track t;
    for (int i = 0; i < 100'000 / static_cast<int>(steps.size()); ++i) addSteps(t, steps);
    t.end(0);
    const Bytes file = smfFile(0, kPpqn, {t});
    const midi::Sequence seq = midi::readSequence(file.data(), file.size());
    const midi::ChasePoints points(seq);
    std::size_t sent = 0;
    points.replay(seq, seq.events.size(), [&](std::size_t) { ++sent; });
    EXPECT_LT(sent, 5000u);
    EXPECT_LE(points.keptEvents(), 8 * points.points());
  }
}

// A reset starts everything afresh, so a chase past one sends it and what
// follows it alone, however many resets and changes came before.
TEST(ChasePoints, AChasePastAResetStartsFromIt) {
  Track t;
  for (int i = 0; i < 20'000; ++i) t.sysex(1, gsReset()).control(1, i % 16, 7, i % 128);
  t.control(1, 3, 10, 20).end(0);
  const Bytes file = smfFile(0, kPpqn, {t});
  const midi::Sequence seq = midi::readSequence(file.data(), file.size());
  const midi::ChasePoints points(seq);
  std::vector<std::size_t> sent;
  points.replay(seq, seq.events.size(), [&](std::size_t i) { sent.push_back(i); });
  const std::size_t n = seq.events.size();
  EXPECT_EQ(sent, (std::vector<std::size_t>{n - 3, n - 2, n - 1}));
}

// Finding the points costs a few steps an event, also where the channels
// hold thousands of values and changes come rarely among many notes.
TEST(ChasePoints, FindingThemCostsAFewStepsAnEvent) {
  Track t;
  for (int ch = 0; ch < 16; ++ch) {
    for (int k = 0; k < 128; ++k) t.event(0, {static_cast<std::uint8_t>(0xA0 | ch), static_cast<std::uint8_t>(k), 1});
    for (int cc = 1; cc < 120; ++cc) t.control(0, ch, cc == 6 || cc == 38 || cc >= 96 ? 7 : cc, 50);
  }
  for (int i = 0; i < 300'000; ++i) {
    t.noteOn(1, i % 16, 60, 90).noteOff(1, i % 16, 60);
    if (i % 40 == 0) t.control(0, i % 16, 7, i % 128);
  }
  t.end(0);
  const Bytes file = smfFile(0, kPpqn, {t});
  const midi::Sequence seq = midi::readSequence(file.data(), file.size());
  const midi::ChasePoints points(seq);
  EXPECT_LE(points.buildSteps(), 8 * seq.events.size());
}

}  // namespace
}  // namespace qep::test
