/*
 * Replaces a sequence's tuning messages with precomputed channel moves. A first scan leaves a
 * sequence without tuning untouched; otherwise the events run in order through a model that tracks
 * each channel's RPN state and tuning and each slot's contents. New slot contents are appended as
 * a new tuning and never overwrite an old one, because moves planned earlier still refer to it by
 * index. An event the model takes is rewritten to point at the moves it caused.
 */
#include "sequencer/tuning_plan.h"

#include <algorithm>

namespace qep::midi {
namespace {

constexpr int kChannels = 16;
constexpr int kNoTuning = -1;  // equal temperament
constexpr int kSlots = 128 * 128;

constexpr int kDataEntryMsb = 6;
constexpr int kNrpnLsb = 98;
constexpr int kNrpnMsb = 99;
constexpr int kRpnLsb = 100;
constexpr int kRpnMsb = 101;
constexpr int kResetAllControllers = 121;
constexpr int kRpnTuningProgram = 3;
constexpr int kRpnTuningBank = 4;

// The synthesizer answers to device 16 (see loaded_synth.h) and to all.
constexpr std::uint8_t kDeviceId = 0x10;
constexpr std::uint8_t kAllDevices = 0x7F;

KeyPitches equalTemperament() {
  KeyPitches pitches;
  // Pitches are in cents from key 0, so key 69 is 6900.
  for (int key = 0; key < 128; ++key) pitches[key] = key * 100.0;
  return pitches;
}

bool isTuningMessage(const std::uint8_t* d, std::size_t length) {
  // Four bytes are required because tuningMessage() goes on to read d[3] unchecked.
  return length >= 4 && (d[0] == 0x7E || d[0] == 0x7F) && (d[1] == kDeviceId || d[1] == kAllDevices) && d[2] == 0x08;
}

bool selectsTuningRpn(const SeqEvent& e) {
  // The MSB is not checked here. This only decides whether the model has to run, and the model
  // checks it at data entry.
  return e.kind() == 0xB0 && e.data1 == kRpnLsb && (e.data2 == kRpnTuningProgram || e.data2 == kRpnTuningBank);
}

struct ChannelState {
  int tuning = kNoTuning;  // index into Sequence::tunings
  int tuningBank = 0;
  // 127/127 is the null RPN: data entry does nothing until a parameter is selected.
  int rpnMsb = 127;
  int rpnLsb = 127;
  bool nrpn = false;
};

// FluidSynth's tuning state as the file's events change it. Each `take`
// returns whether the event is replaced, appending the moves that replace
// it.
class TuningModel {
 public:
  TuningModel(std::vector<KeyPitches>& tunings, std::vector<TuningMove>& moves)
      : tunings_(tunings), moves_(moves), slots_(kSlots, kNoTuning) {}

  bool take(const SeqEvent& e, const std::uint8_t* sysex) {
    if (e.isSysEx()) {
      // Only the channels go back to their defaults; the slots keep their contents for later
      // selects.
      if (e.flags & SeqEvent::kResetsSynth) channels_.fill(ChannelState{});
      if (!isTuningMessage(sysex, e.sysexLength())) return false;
      tuningMessage(sysex, e.sysexLength());
      return true;
    }
    if (e.kind() == 0xB0) return controller(e.channel(), e.data1, e.data2);
    return false;
  }

 private:
  bool controller(int channel, int number, int value) {
    ChannelState& c = channels_[channel];
    switch (number) {
      case kNrpnLsb:
      // Data entry now belongs to an NRPN, until either half of an RPN number arrives.
      case kNrpnMsb: c.nrpn = true; return false;
      case kRpnLsb:
        c.rpnLsb = value;
        c.nrpn = false;
        return false;
      case kRpnMsb:
        c.rpnMsb = value;
        c.nrpn = false;
        return false;
      // The channel's tuning and tuning bank survive this controller.
      case kResetAllControllers: c.rpnMsb = c.rpnLsb = 127; return false;
      case kDataEntryMsb:
        if (c.nrpn || c.rpnMsb != 0) return false;
        if (c.rpnLsb == kRpnTuningBank) {
          c.tuningBank = value;
          return true;
        }
        if (c.rpnLsb == kRpnTuningProgram) {
          // Bank 1 with program 5 is slot 133.
          const int slot = c.tuningBank * 128 + value;
          // At the tuning limit the slot stays empty and moveChannel() ignores it, but the event
          // is still replaced.
          if (slots_[slot] == kNoTuning) replaceSlot(slot, equalTemperament(), false);
          moveChannel(channel, slots_[slot], true);
          return true;
        }
        return false;
      default: return false;
    }
  }

  void tuningMessage(const std::uint8_t* d, std::size_t length) {
    const bool apply = d[0] == 0x7F;  // real-time messages retune held notes
    switch (d[3]) {
      case 0x02:
        // The length is checked before d[4] and d[5] are read, then has to match the count
        // exactly: two changes take 2 * 4 + 6 = 14 bytes.
        if (length < 10 || (d[4] & 0x80) || (d[5] & 0x80) || length != d[5] * 4u + 6) return;
        noteChanges(0, d[4], d[5], d + 6, apply);
        return;
      case 0x07:
        if (length < 11 || (d[4] & 0x80) || (d[5] & 0x80) || (d[6] & 0x80) || length != d[6] * 4u + 7) return;
        noteChanges(d[4], d[5], d[6], d + 7, apply);
        return;
      case 0x08:
      case 0x09: octaveTuning(d, length, apply); return;
      default: return;  // dumps and requests change nothing
    }
  }

  void noteChanges(int bank, int program, int count, const std::uint8_t* p, bool apply) {
    const int slot = bank * 128 + program;
    // Works on a copy, so a message refused halfway leaves the slot as it was.
    KeyPitches pitches = slots_[slot] == kNoTuning ? equalTemperament() : tunings_[slots_[slot]];
    bool changed = false;
    for (int i = 0; i < count; ++i, p += 4) {
      if ((p[0] | p[1] | p[2] | p[3]) & 0x80) return;  // the whole message is refused
      const int fraction = p[2] << 7 | p[3];
      if (p[1] == 0x7F && fraction == 16383) continue;  // "no change"
      // The fraction is in 1/16384 of a semitone: key 60 with bytes 64 and 0 gives 8192, so 6050
      // cents.
      pitches[p[0]] = p[1] * 100.0 + fraction * 100.0 / 16384.0;
      changed = true;
    }
    if (changed) replaceSlot(slot, pitches, apply);
  }

  void octaveTuning(const std::uint8_t* d, std::size_t length, bool apply) {
    const bool twoBytes = d[3] == 0x09;
    if (length != (twoBytes ? 31u : 19u) || ((d[4] | d[5] | d[6]) & 0x80)) return;
    // Channels 14 and 15 come from d[4], 7 to 13 from d[5] and 0 to 6 from d[6].
    const int mask = (d[4] & 0x03) << 14 | d[5] << 7 | d[6];
    // FluidSynth reads the offsets as (signed) chars.
    const auto byte = [d](int i) { return static_cast<int>(static_cast<signed char>(d[i])); };
    // Its (high << 7 | low) of two such bytes, in two's complement, without
    // shifting a negative value.
    const auto word = [&byte](int i) {
      return static_cast<int>(static_cast<unsigned>(byte(i)) << 7 | static_cast<unsigned>(byte(i + 1)));
    };
    // Starts from equal temperament and not from the slot, so repeated messages do not add up.
    KeyPitches pitches = equalTemperament();
    for (int key = 0; key < 128; ++key) {
      const int i = key % 12;
      // One-byte offsets are whole cents around 64, so 127 is +63. Two-byte ones are centred on
      // 8192 and span 200 cents, so 0 is -100.
      const double offset = twoBytes ? (word(2 * i + 7) - 8192) * (200.0 / 16384.0) : byte(i + 7) - 64;
      pitches[key] += offset;
    }
    if (!replaceSlot(0, pitches, apply)) return;
    // Channels that already followed slot 0 were moved by replaceSlot(); moveChannel() skips them
    // here.
    for (int channel = 0; channel < kChannels; ++channel)
      if (mask & (1 << channel)) moveChannel(channel, slots_[0], apply);
  }

  // A slot gets new contents; the channels on its old contents follow.
  bool replaceSlot(int slot, const KeyPitches& pitches, bool apply) {
    if (tunings_.size() == kMaxTunings) return false;
    const int old = slots_[slot];
    slots_[slot] = static_cast<int>(tunings_.size());
    tunings_.push_back(pitches);
    // Needed for more than speed: channels in equal temperament also hold kNoTuning, so the loop
    // below would pull them all onto this slot.
    if (old == kNoTuning) return true;
    for (int channel = 0; channel < kChannels; ++channel)
      if (channels_[channel].tuning == old) moveChannel(channel, slots_[slot], apply);
    return true;
  }

  // A channel moves at most once for each message, so a message makes at
  // most 16 moves.
  void moveChannel(int channel, int tuning, bool apply) {
    // A channel already on the tuning gets no move, so a replaced event can end up with none at
    // all.
    if (tuning == kNoTuning || channels_[channel].tuning == tuning) return;
    channels_[channel].tuning = tuning;
    moves_.push_back({static_cast<std::uint32_t>(tuning), static_cast<std::uint8_t>(channel), apply});
  }

  std::vector<KeyPitches>& tunings_;
  std::vector<TuningMove>& moves_;
  std::vector<int> slots_;  // the file's tuning slots (bank * 128 + program): their tunings
  std::array<ChannelState, kChannels> channels_{};
};

}  // namespace

void planTunings(Sequence& seq) {
  const auto bytes = [&seq](const SeqEvent& e) { return reinterpret_cast<const std::uint8_t*>(seq.sysexData(e)); };
  const bool hasTuning = std::any_of(seq.events.begin(), seq.events.end(), [&](const SeqEvent& e) {
    return selectsTuningRpn(e) || (e.isSysEx() && isTuningMessage(bytes(e), e.sysexLength()));
  });
  // Without a tuning message or a tuning RPN select the model could replace nothing, so the run is
  // saved.
  if (!hasTuning) return;
  TuningModel model(seq.tunings, seq.tuningMoves);
  for (SeqEvent& e : seq.events) {
    const std::size_t first = seq.tuningMoves.size();
    if (!model.take(e, e.isSysEx() ? bytes(e) : nullptr)) continue;
    // In place: the events are the largest thing a file makes.
    e.status = SeqEvent::kTuningStatus;
    // With 5 moves planned before this event and 8 after it, offset is 5 and data1 is 3. At most
    // 16 moves per message keeps the count within its byte.
    e.offset = static_cast<std::uint32_t>(first);
    e.data1 = static_cast<std::uint8_t>(seq.tuningMoves.size() - first);
    e.data2 = 0;
    e.flags = 0;
  }
}

}  // namespace qep::midi
