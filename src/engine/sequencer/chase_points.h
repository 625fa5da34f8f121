#pragma once

// Where a chase starts. To play from a position, the sequencer resets the
// synthesizer and sends it every event before the position except the
// notes, so that programs, banks, controllers, pitch bend, RPNs, NRPNs and
// tunings are as the file left them there; in a file with millions of such
// events every seek would replay them all. So every few thousand events a
// point is kept: the few earlier events that alone leave the channels in the
// same state. A chase sends the nearest point's events, then the events from
// that point on.
//
// The events a point keeps are found by following which part of a
// channel's state in FluidSynth 2.3 each event writes and which parts it
// depends on: an event is left out once everything it wrote has been written
// again before anything read it. What is followed, per channel:
// - controller values, key and channel pressure, pitch bend, the tuning;
// - the preset, which a program change picks by the bank and by whether the
//   channel is a drum or a melodic one;
// - the bank, set by controller 0 on melodic channels in GS mode and by
//   controller 32 in XG mode (GM mode ignores both);
// - the channel's type, set by controller 0 in XG mode (120 and up: drums)
//   and by the GS "use for rhythm part" message in GS mode, which also
//   changes the program to 0;
// - the pitch bend range, fine and coarse tune (RPN 0, 1, 2) and the
//   SoundFont NRPN generators, which data entry sets by the RPN or NRPN
//   selected, and that selection;
// - "reset all controllers" (121): its controllers, the pressures, pitch
//   bend and generators;
// and the GM, GS and XG resets, which also set the mode and start everything
// afresh. FluidSynth ignores other SysEx messages. Mode messages (124-127)
// change which channels answer at all: after one, no point is kept until
// the next reset, and neither is one while a point would keep too many
// events.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "sequencer/sequence.h"

namespace qep::midi {

class ChasePoints {
 public:
  ChasePoints() = default;
  explicit ChasePoints(const Sequence& seq);

  // Calls send(i) with the index of each event that, sent in that order to
  // a synthesizer just reset with GM System On, leaves its channels as
  // sending every event before `end` other than notes would: the events of
  // the nearest point at or before `end`, then every event other than notes
  // from that point to `end`; or, where a reset comes after that point, the
  // last such reset and the events after it, as a reset starts everything
  // afresh.
  template <class Send>
  void replay(const Sequence& seq, std::size_t end, Send&& send) const {
    std::size_t from = 0;
    const auto after = std::upper_bound(points_.begin(), points_.end(), end,
                                        [](std::size_t e, const Point& p) { return e < p.event; });
    if (after != points_.begin()) from = (after - 1)->event;
    std::size_t reset = end;
    for (std::size_t i = end; i > from && reset == end; --i)
      if (seq.events[i - 1].isSysEx() && (seq.events[i - 1].flags & SeqEvent::kResetsSynth)) reset = i - 1;
    if (reset != end) {
      from = reset;
    } else if (after != points_.begin()) {
      const Point& p = *(after - 1);
      for (std::uint32_t k = p.first; k < p.first + p.count; ++k) send(std::size_t{kept_[k]});
    }
    for (std::size_t i = from; i < end; ++i)
      if (!seq.events[i].isNote()) send(i);
  }

  std::size_t points() const { return points_.size(); }
  std::size_t keptEvents() const { return kept_.size(); }
  // What finding the points took: events followed, and kept events looked
  // at again or dropped. It grows with the events, not with their product
  // with the events kept.
  std::uint64_t buildSteps() const { return buildSteps_; }
  // Where the points are: the index of the event each comes before.
  std::vector<std::size_t> pointEvents() const {
    std::vector<std::size_t> events;
    for (const Point& p : points_) events.push_back(p.event);
    return events;
  }

 private:
  struct Point {
    std::uint32_t event;  // the state before this event
    std::uint32_t first;  // its events in kept_
    std::uint32_t count;
  };
  std::vector<Point> points_;
  std::vector<std::uint32_t> kept_;
  std::uint64_t buildSteps_ = 0;
};

}  // namespace qep::midi
