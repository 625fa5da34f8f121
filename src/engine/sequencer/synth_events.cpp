/*
 * Turns stored sequence events into FluidSynth calls. Tuning events are picked out first, then
 * SysEx, and what is left is read as a channel message by its status kind.
 */
#include "sequencer/synth_events.h"

#include "sequencer/tuning_plan.h"

namespace qep::midi {
namespace {

// Held without the F0 and F7 framing bytes, as fluid_synth_sysex() takes its data.
constexpr char kGmSystemOn[] = {0x7E, 0x7F, 0x09, 0x01};

}  // namespace

void resetSynthChannels(fluid_synth_t* synth) noexcept {
  fluid_synth_sysex(synth, kGmSystemOn, sizeof kGmSystemOn, nullptr, nullptr, nullptr, 0);
  fluid_synth_all_sounds_off(synth, -1);
}

void sendEvent(fluid_synth_t* synth, const Sequence& seq, const SeqEvent& e) noexcept {
  if (e.isTuning()) {
    // The moves name their own channels. A tuning's index gives its place in the synthesizer:
    // index 300 is bank 2, program 44.
    for (const TuningMove* m = seq.movesBegin(e); m != seq.movesEnd(e); ++m)
      fluid_synth_activate_tuning(synth, m->channel, tuningBank(m->tuning), tuningProgram(m->tuning),
                                  m->retuneSounding);
    return;
  }
  if (e.isSysEx()) {
    fluid_synth_sysex(synth, seq.sysexData(e), static_cast<int>(e.sysexLength()), nullptr, nullptr, nullptr, 0);
    if (e.flags & SeqEvent::kResetsSynth) fluid_synth_all_sounds_off(synth, -1);  // see resetSynthChannels()
    return;
  }
  const int ch = e.channel();
  switch (e.kind()) {
    case 0x80: fluid_synth_noteoff(synth, ch, e.data1); break;
    case 0x90:
      // A note-on with velocity 0 is MIDI's other form of note-off.
      if (e.data2 == 0) {
        fluid_synth_noteoff(synth, ch, e.data1);
      } else {
        fluid_synth_noteon(synth, ch, e.data1, e.data2);
      }
      break;
    case 0xA0: fluid_synth_key_pressure(synth, ch, e.data1, e.data2); break;
    case 0xB0: fluid_synth_cc(synth, ch, e.data1, e.data2); break;
    case 0xC0: fluid_synth_program_change(synth, ch, e.data1); break;
    case 0xD0: fluid_synth_channel_pressure(synth, ch, e.data1); break;
    // Joins two 7-bit halves, low one first: 0 and 64 give 8192, the wheel's centre.
    case 0xE0: fluid_synth_pitch_bend(synth, ch, e.data1 | e.data2 << 7); break;
    default: break;
  }
}

}  // namespace qep::midi
