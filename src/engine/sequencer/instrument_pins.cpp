#include "sequencer/instrument_pins.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <unordered_set>

#include "sequencer/synth_events.h"

namespace qep::midi {
namespace {

constexpr int kChannels = 16;
constexpr int kBankSelectMsb = 0;
constexpr int kBankSelectLsb = 32;
constexpr char kGmSystemOn[] = {0x7E, 0x7F, 0x09, 0x01};  // what resetSynthChannels() sends

// A program change picks its preset by the channel's program and its bank
// selects, and by the synthesizer's state before them, which only SysEx
// messages change. So between two SysEx messages a program change that
// comes again with the same bank selects picks a preset already pinned and
// is left out, and of the bank selects only the last before a program
// change or a SysEx message counts, so only it is sent.
//
// A reset leaves the same state every time, so what program changes picked
// after one reset still holds after the next of the same bytes: a reset
// that comes again is sent only when a program change after it picks
// something new. A file of millions of resets, program changes and bank
// selects costs what its different ones do.
class Pinner {
 public:
  explicit Pinner(fluid_synth_t* synth) : synth_(synth) {}

  void pinAll() {
    for (int ch = 0; ch < kChannels; ++ch) pinChannel(ch);
  }

  void pinChannel(int channel) {
    fluid_preset_t* preset = fluid_synth_get_channel_preset(synth_, channel);
    if (preset == nullptr) return;
    const PinnedPreset id{fluid_sfont_get_id(fluid_preset_get_sfont(preset)), fluid_preset_get_banknum(preset),
                          fluid_preset_get_num(preset)};
    if (std::find(pinned_.begin(), pinned_.end(), id) != pinned_.end()) return;
    // A preset whose samples cannot be read is still noted, so it is not
    // tried again; FluidSynth plays it silent.
    fluid_synth_pin_preset(synth_, id.soundFont, id.bank, id.program);
    pinned_.push_back(id);
  }

  std::vector<PinnedPreset> take() { return std::move(pinned_); }

 private:
  fluid_synth_t* synth_;
  std::vector<PinnedPreset> pinned_;
};

struct BankSelect {
  int value = 0;
  bool unsent = false;
};

}  // namespace

std::vector<PinnedPreset> pinInstruments(fluid_synth_t* synth, const Sequence& seq, const std::atomic<bool>& cancel) {
  Pinner pins(synth);
  resetSynthChannels(synth);
  pins.pinAll();
  std::array<std::array<BankSelect, 2>, kChannels> banks{};  // MSB, LSB
  const auto sendBanks = [&](int ch) {
    for (int i = 0; i < 2; ++i) {
      BankSelect& b = banks[ch][i];
      if (b.unsent) fluid_synth_cc(synth, ch, i == 0 ? kBankSelectMsb : kBankSelectLsb, b.value);
      b.unsent = false;
    }
  };
  // Program changes made (channel, bank MSB and LSB, program): after each
  // kind of reset, by its bytes, and since the last other SysEx message.
  std::map<std::string, std::unordered_set<std::uint32_t>> afterReset;
  std::unordered_set<std::uint32_t> afterOther;
  std::unordered_set<std::uint32_t>* picked = &afterReset[std::string(kGmSystemOn, sizeof kGmSystemOn)];
  const SeqEvent* unsentReset = nullptr;  // a reset the synthesizer has not had yet
  const auto sendReset = [&] {
    if (unsentReset != nullptr) sendEvent(synth, seq, *unsentReset);
    unsentReset = nullptr;
  };
  std::size_t count = 0;
  for (const SeqEvent& e : seq.events) {
    if (++count % 4096 == 0 && cancel.load(std::memory_order_relaxed)) break;
    if (e.isSysEx()) {
      if (!(e.flags & SeqEvent::kMayChangeInstruments)) continue;
      if (e.flags & SeqEvent::kResetsSynth) {
        // Bank selects before a reset count for nothing after it.
        banks = {};
        const auto [it, first] = afterReset.try_emplace(std::string(seq.sysexData(e), e.sysexLength()));
        picked = &it->second;
        unsentReset = &e;
        // The presets a reset leaves, pinned the first time it comes.
        if (first) {
          sendReset();
          pins.pinAll();
        }
        continue;
      }
      sendReset();
      for (int ch = 0; ch < kChannels; ++ch) sendBanks(ch);
      sendEvent(synth, seq, e);
      afterOther.clear();
      picked = &afterOther;
      pins.pinAll();
    } else if (e.kind() == 0xB0 && (e.data1 == kBankSelectMsb || e.data1 == kBankSelectLsb)) {
      banks[e.channel()][e.data1 == kBankSelectMsb ? 0 : 1] = {e.data2, true};
    } else if (e.kind() == 0xC0) {
      const int ch = e.channel();
      const std::uint32_t choice =
          static_cast<std::uint32_t>(ch) << 21 | banks[ch][0].value << 14 | banks[ch][1].value << 7 | e.data1;
      if (!picked->insert(choice).second) continue;
      sendReset();
      sendBanks(ch);
      fluid_synth_program_change(synth, ch, e.data1);
      pins.pinChannel(ch);
    }
  }
  return pins.take();
}

void unpinInstruments(fluid_synth_t* synth, const std::vector<PinnedPreset>& pinned) {
  for (const PinnedPreset& p : pinned) fluid_synth_unpin_preset(synth, p.soundFont, p.bank, p.program);
}

}  // namespace qep::midi
