#include "sequencer/chase_points.h"

#include <fluidsynth.h>

#include <array>
#include <memory>

namespace qep::midi {
namespace {

constexpr int kChannels = 16;

// The parts of a channel's state an event can write.
constexpr int kCc = 0;             // 128 controller values
constexpr int kKeyPressure = 128;  // 128 keys
constexpr int kPitchBend = 256;
constexpr int kChannelPressure = 257;
constexpr int kPreset = 258;
constexpr int kBank = 259;
constexpr int kType = 260;
constexpr int kTuning = 261;
constexpr int kBendRange = 262;
constexpr int kNrpnSelect = 263;
constexpr int kNrpnActive = 264;
constexpr int kGen = 265;  // the SoundFont generators NRPNs and RPN 1 and 2 set
constexpr int kSlots = kGen + GEN_LAST;

constexpr int kBankSelectMsb = 0;
constexpr int kDataEntryMsb = 6;
constexpr int kBankSelectLsb = 32;
constexpr int kDataEntryLsb = 38;
constexpr int kNrpnLsb = 98;
constexpr int kNrpnMsb = 99;
constexpr int kRpnLsb = 100;
constexpr int kRpnMsb = 101;
constexpr int kResetAllControllers = 121;
constexpr int kFirstModeMessage = 124;
constexpr int kSoundFontNrpn = 120;  // NRPN MSB of the SoundFont generators

// Controllers "reset all controllers" leaves as they are.
bool keptByResetAllControllers(int cc) {
  return cc == 0 || cc == 7 || cc == 8 || cc == 10 || cc == 32 || cc == 39 || cc == 40 || cc == 42 ||
         (cc >= 70 && cc <= 79) || (cc >= 91 && cc <= 95) || cc >= 120;
}

// The parts of a channel's state "reset all controllers" sets.
bool resetByAllControllers(int slot) {
  if (slot < kKeyPressure) return !keptByResetAllControllers(slot - kCc);
  return slot < kPitchBend + 2 || slot >= kGen;  // key pressure, pitch bend, channel pressure, generators
}

enum class Mode { Gm, Gs, Xg };

Mode modeAfterReset(const std::uint8_t* d) {
  if (d[0] == 0x41) return d[7] == 0x00 ? Mode::Gs : Mode::Gm;
  if (d[0] == 0x43) return Mode::Xg;
  return Mode::Gm;
}

// A valid GS "use for rhythm part" message: its channel and whether it
// makes it a drum channel.
bool rhythmPart(const std::uint8_t* d, std::size_t length, int& channel, bool& drums) {
  if (length != 9 || d[0] != 0x41 || (d[1] != 0x10 && d[1] != 0x7F) || d[2] != 0x42 || d[3] != 0x12) return false;
  if (d[4] != 0x40 || (d[5] & 0xF0) != 0x10 || d[6] != 0x15 || d[7] > 2 || d[8] != rolandChecksum(d + 4, 4))
    return false;
  const int block = d[5] & 0x0F;  // GS numbers the drum channel (9) 0, channels 0..8 1..9
  channel = block >= 10 ? block : block == 0 ? 9 : block - 1;
  drums = d[7] != 0;
  return true;
}

constexpr std::uint32_t kNone = 0xFFFFFFFF;

// The values that decide what an event writes.
struct ChannelValues {
  bool drums = false;
  bool nrpnActive = false;
  int nrpnMsb = 127, nrpnLsb = 127, rpnMsb = 127, rpnLsb = 127;
  std::int64_t nrpnSelect = 0;
};

// The channels' state as a graph of events: every part of it has the event
// that wrote it last, and an event stays (is live) while it is the last
// writer of some part, or while a live event depends on it. A reset, and
// "reset all controllers" for its parts, count as one write of everything
// they set, so that neither costs more than the writes it undoes.
class Model {
 public:
  bool frozen() const { return frozen_; }
  std::size_t live() const { return live_; }
  std::uint64_t steps() const { return steps_; }

  void take(std::uint32_t index, const SeqEvent& e, const Sequence& seq) {
    ++stamp_;
    ++steps_;
    reads_.clear();
    writes_.clear();
    if (e.isSysEx()) {
      const auto* d = reinterpret_cast<const std::uint8_t*>(seq.sysexData(e));
      if (e.flags & SeqEvent::kResetsSynth) {
        reset(index, modeAfterReset(d));
        return;
      }
      int ch = 0;
      bool drums = false;
      if (frozen_ || mode_ != Mode::Gs || !rhythmPart(d, e.sysexLength(), ch, drums)) return;
      // The type, then a program change to 0, which looks at the bank.
      read(ch, kBank);
      write(ch, kType);
      write(ch, kPreset);
      values_[ch].drums = drums;
      commit(index);
      return;
    }
    if (frozen_) return;
    if (e.isTuning()) {
      for (const TuningMove* m = seq.movesBegin(e); m != seq.movesEnd(e); ++m) write(m->channel, kTuning);
      commit(index);
      return;
    }
    const int ch = e.channel();
    switch (e.kind()) {
      case 0xA0: write(ch, kKeyPressure + e.data1); break;
      case 0xB0:
        if (!controller(ch, e.data1, e.data2)) return;
        break;
      case 0xC0:
        read(ch, kBank);
        read(ch, kType);
        write(ch, kPreset);
        break;
      case 0xD0: write(ch, kChannelPressure); break;
      case 0xE0: write(ch, kPitchBend); break;
      default: return;
    }
    commit(index, e.kind() == 0xB0 && e.data1 == kResetAllControllers ? ch : -1);
  }

  // Drops the events that are no longer live; appends the rest, in order,
  // to `kept` when it is given.
  void compact(std::vector<std::uint32_t>* kept) {
    std::size_t n = 0;
    steps_ += order_.size();
    for (const std::uint32_t id : order_) {
      if (nodes_[id].refs == 0) {
        free_.push_back(id);
        continue;
      }
      order_[n++] = id;
      if (kept != nullptr) kept->push_back(nodes_[id].event);
    }
    order_.resize(n);
  }

  // Stops following events until the next reset, which starts afresh.
  void freeze() {
    frozen_ = true;
    nodes_.clear();
    free_.clear();
    order_.clear();
    live_ = 0;
    epochDirty_.clear();
    for (std::vector<int>& dirty : groupDirty_) dirty.clear();
    epochStamp_ = stamp_;
    resetNode_ = kNone;
  }

 private:
  static constexpr int kMaxReads = 7;

  struct Node {
    std::uint32_t event = 0;
    std::uint32_t refs = 0;  // parts it last wrote, live events depending on it, being the group's or reset
    int reads = 0;
    std::array<std::uint32_t, kMaxReads> read{};
  };

  struct Slot {
    std::uint32_t node = kNone;
    std::uint32_t stamp = 0;  // when it was written
  };

  // Returns whether the controller change does anything the model follows;
  // mode messages freeze it.
  bool controller(int ch, int number, int value) {
    ChannelValues& c = values_[ch];
    if (number >= kFirstModeMessage) {
      freeze();
      return false;
    }
    write(ch, kCc + number);
    switch (number) {
      case kBankSelectMsb:
        if (mode_ == Mode::Xg) {
          write(ch, kType);
          c.drums = value >= 120;
        } else if (mode_ == Mode::Gs) {
          read(ch, kType);
          if (!c.drums) write(ch, kBank);
        }
        break;
      case kBankSelectLsb:
        if (mode_ == Mode::Xg) write(ch, kBank);
        break;
      case kDataEntryMsb: return dataEntry(ch);
      case kNrpnLsb:
        read(ch, kCc + kNrpnMsb);
        write(ch, kNrpnActive);
        c.nrpnActive = true;
        c.nrpnLsb = value;
        if (c.nrpnMsb == kSoundFontNrpn && value <= 102) {
          read(ch, kNrpnSelect);
          write(ch, kNrpnSelect);
          c.nrpnSelect += value == 100 ? 100 : value == 101 ? 1000 : value == 102 ? 10000 : value;
        }
        break;
      case kNrpnMsb:
        write(ch, kCc + kNrpnLsb);
        write(ch, kNrpnSelect);
        write(ch, kNrpnActive);
        c.nrpnActive = true;
        c.nrpnMsb = value;
        c.nrpnLsb = 0;
        c.nrpnSelect = 0;
        break;
      case kRpnLsb:
      case kRpnMsb:
        write(ch, kNrpnActive);
        c.nrpnActive = false;
        (number == kRpnLsb ? c.rpnLsb : c.rpnMsb) = value;
        break;
      case kResetAllControllers: c.nrpnLsb = c.nrpnMsb = c.rpnLsb = c.rpnMsb = 127; break;
      default: break;
    }
    return true;
  }

  // Data entry sets what the RPN or NRPN selection names, from the entry's
  // MSB and LSB.
  bool dataEntry(int ch) {
    ChannelValues& c = values_[ch];
    for (const int slot :
         {kNrpnActive, kNrpnSelect, kCc + kNrpnMsb, kCc + kNrpnLsb, kCc + kRpnMsb, kCc + kRpnLsb, kCc + kDataEntryLsb})
      read(ch, slot);
    if (c.nrpnActive) {
      if (c.nrpnMsb == kSoundFontNrpn && c.nrpnLsb < 100) {
        if (c.nrpnSelect < GEN_LAST) write(ch, kGen + static_cast<int>(c.nrpnSelect));
        write(ch, kNrpnSelect);
        c.nrpnSelect = 0;
      }
      return true;
    }
    if (c.rpnMsb != 0) return true;
    switch (c.rpnLsb) {
      case 0: write(ch, kBendRange); break;
      case 1: write(ch, kGen + GEN_FINETUNE); break;
      case 2: write(ch, kGen + GEN_COARSETUNE); break;
      case 3:
      case 4:
        // Tuning selects become tuning moves before playback (tuning_plan.h);
        // one that did not is not followed.
        freeze();
        return false;
      default: break;
    }
    return true;
  }

  bool valid(int ch, int slot, const Slot& s) const {
    return s.stamp > epochStamp_ && (!resetByAllControllers(slot) || s.stamp > groupStamp_[ch]);
  }

  // The event that wrote a part last.
  std::uint32_t writer(int ch, int slot) const {
    const Slot& s = slots_[ch][slot];
    if (valid(ch, slot, s)) return s.node;
    if (resetByAllControllers(slot) && groupStamp_[ch] > epochStamp_) return groupNode_[ch];
    return resetNode_;
  }

  void read(int ch, int slot) { reads_.push_back(writer(ch, slot)); }
  void write(int ch, int slot) { writes_.push_back(ch * kSlots + slot); }

  // Makes the event taken a node, when it writes anything; `group` is the
  // channel whose "reset all controllers" it is.
  void commit(std::uint32_t index, int group = -1) {
    if (writes_.empty()) return;
    const std::uint32_t id = allocate(index);
    for (const std::uint32_t r : reads_) {
      if (r == kNone) continue;
      ++nodes_[r].refs;
      nodes_[id].read[nodes_[id].reads++] = r;
    }
    if (group >= 0) {
      steps_ += groupDirty_[group].size();
      for (const int slot : groupDirty_[group]) {
        const Slot& s = slots_[group][slot];
        if (valid(group, slot, s)) release(s.node);
      }
      groupDirty_[group].clear();
      if (groupStamp_[group] > epochStamp_) release(groupNode_[group]);
      groupNode_[group] = id;
      groupStamp_[group] = stamp_;
      ++nodes_[id].refs;
    }
    for (const std::uint32_t w : writes_) {
      const int ch = static_cast<int>(w / kSlots);
      const int slot = static_cast<int>(w % kSlots);
      Slot& s = slots_[ch][slot];
      if (s.stamp == stamp_) continue;  // written twice by this event
      if (valid(ch, slot, s)) {
        release(s.node);
      } else {
        // Its first write since the last reset, or since the channel's last
        // 121, whichever came later: both lists were emptied then.
        if (s.stamp <= epochStamp_) epochDirty_.push_back(w);
        if (resetByAllControllers(slot)) groupDirty_[ch].push_back(slot);
      }
      s = {id, stamp_};
      ++nodes_[id].refs;
    }
    ++live_;
    if (live_ > kMaxLive) freeze();
  }

  void reset(std::uint32_t index, Mode mode) {
    frozen_ = false;
    steps_ += epochDirty_.size();
    for (const std::uint32_t w : epochDirty_) {
      const int ch = static_cast<int>(w / kSlots);
      const int slot = static_cast<int>(w % kSlots);
      const Slot& s = slots_[ch][slot];
      if (valid(ch, slot, s)) release(s.node);
    }
    epochDirty_.clear();
    for (int ch = 0; ch < kChannels; ++ch) {
      if (groupStamp_[ch] > epochStamp_) release(groupNode_[ch]);
      groupDirty_[ch].clear();
    }
    if (resetNode_ != kNone) release(resetNode_);
    epochStamp_ = stamp_;
    mode_ = mode;
    values_ = {};
    values_[9].drums = true;
    resetNode_ = allocate(index);
    nodes_[resetNode_].refs = 1;
    ++live_;
  }

  std::uint32_t allocate(std::uint32_t event) {
    std::uint32_t id;
    if (free_.empty()) {
      id = static_cast<std::uint32_t>(nodes_.size());
      nodes_.emplace_back();
    } else {
      id = free_.back();
      free_.pop_back();
    }
    nodes_[id] = Node{};
    nodes_[id].event = event;
    order_.push_back(id);
    return id;
  }

  // One fewer reason for a node to stay; when none is left, it goes, and so
  // does one reason for each node it depended on.
  void release(std::uint32_t id) {
    dying_.push_back(id);
    while (!dying_.empty()) {
      ++steps_;
      Node& n = nodes_[dying_.back()];
      dying_.pop_back();
      if (--n.refs > 0) continue;
      --live_;
      for (int i = 0; i < n.reads; ++i) dying_.push_back(n.read[i]);
    }
  }

  // More live events than this make points too costly to keep and replay.
  static constexpr std::size_t kMaxLive = 8192;

  std::vector<Node> nodes_;
  std::vector<std::uint32_t> free_;   // nodes to reuse
  std::vector<std::uint32_t> order_;  // nodes in event order, live and not yet dropped
  std::vector<std::uint32_t> dying_;
  std::vector<std::uint32_t> reads_, writes_;  // of the event being taken
  std::size_t live_ = 0;
  std::uint64_t steps_ = 0;  // events taken, nodes looked at and dropped
  bool frozen_ = false;
  Mode mode_ = Mode::Gm;  // a chase starts with GM System On
  std::array<ChannelValues, kChannels> values_ = [] {
    std::array<ChannelValues, kChannels> v{};
    v[9].drums = true;
    return v;
  }();
  std::array<std::array<Slot, kSlots>, kChannels> slots_{};
  std::uint32_t stamp_ = 0;
  std::uint32_t epochStamp_ = 0;  // the last reset's
  std::uint32_t resetNode_ = kNone;
  std::array<std::uint32_t, kChannels> groupNode_{};  // each channel's last "reset all controllers"
  std::array<std::uint32_t, kChannels> groupStamp_{};
  std::vector<std::uint32_t> epochDirty_;               // parts written since the last reset
  std::array<std::vector<int>, kChannels> groupDirty_;  // parts written since the channel's last 121
};

// A point every this many events at most often...
constexpr std::size_t kPointSpacing = 4096;
// ...and at least this often where there are events other than notes.
constexpr std::size_t kMaxPointSpacing = 65536;

}  // namespace

ChasePoints::ChasePoints(const Sequence& seq) {
  auto model = std::make_unique<Model>();
  std::size_t last = 0, looked = 0;  // the last point, the last place one was considered
  std::size_t sinceLast = 0;         // events other than notes since the last point
  for (std::size_t i = 0; i < seq.events.size(); ++i) {
    if (i - looked >= kPointSpacing) {
      looked = i;
      if (!model->frozen()) {
        model->compact(nullptr);
        // A point keeps the live events; so that points cost at most a
        // quarter of the events they save replaying, one comes only after
        // four times as many events as it keeps (or after kMaxPointSpacing).
        if (sinceLast == 0 && !points_.empty()) {
          points_.push_back({static_cast<std::uint32_t>(i), points_.back().first, points_.back().count});
          last = i;
        } else if (sinceLast >= 4 * model->live() || i - last >= kMaxPointSpacing) {
          const std::size_t first = kept_.size();
          model->compact(&kept_);
          points_.push_back({static_cast<std::uint32_t>(i), static_cast<std::uint32_t>(first),
                             static_cast<std::uint32_t>(kept_.size() - first)});
          last = i;
          sinceLast = 0;
        }
      }
    }
    const SeqEvent& e = seq.events[i];
    if (e.isNote()) continue;
    ++sinceLast;
    model->take(static_cast<std::uint32_t>(i), e, seq);
  }
  buildSteps_ = model->steps();
}

}  // namespace qep::midi
