// Files shaped to cost a reader the most within its limits, and just past
// them: each opens, or is refused with its reason, after a number of the
// reader's steps that grows as n log n in the file's size. A reader whose
// cost is a product of two of a file's dimensions (tracks x tempo changes,
// events x tracks) takes hundreds of times more.

#include <gtest/gtest.h>

#include <cmath>
#include <ostream>
#include <string>
#include <vector>

#include "midi_shapes.h"
#include "sequencer/sequence.h"

namespace qep::test {
namespace {

struct ShapeCase {
  std::string name;
  Bytes (*make)();
  const char* refusal;  // the reason, or nullptr when the file opens
};

void PrintTo(const ShapeCase& c, std::ostream* os) { *os << c.name; }

// A file that is nothing but its first 64 MiB and one byte more.
Bytes pastTheSizeLimit() {
  Bytes b = runningStatus(1000);
  b.resize(midi::kMaxFileBytes + 1);
  return b;
}

// A note after each of `count` SysEx messages of `length` bytes with the
// manufacturer id `maker`.
Bytes sysexStorm(std::uint8_t maker, std::uint32_t length, int count) {
  Bytes message(length, 0x01);
  message.front() = maker;
  message.back() = 0xF7;
  const Bytes packet = cat({vlq(0), Bytes{0xF0}, vlq(length), message, at(1, on(60)), at(1, off(60))});
  Bytes body;
  body.reserve(packet.size() * static_cast<std::size_t>(count) + 8);
  for (int i = 0; i < count; ++i) body.insert(body.end(), packet.begin(), packet.end());
  const Bytes end = at(0, eot());
  body.insert(body.end(), end.begin(), end.end());
  return smf(0, 480, {body});
}

std::vector<ShapeCase> shapeCases() {
  std::vector<ShapeCase> cases;
  for (const MidiShape& s : worstMidiShapes()) cases.push_back({s.name, s.make, s.refusal});
  // The product of tracks and tempo changes at a size where a reader paying
  // it is still quick to watch fail.
  cases.push_back({"tracks_x_tempo_changes_small", [] { return tracksAfterTempoChanges(4096, 1 << 16); }, nullptr});
  cases.push_back({"file_past_the_size_limit", pastTheSizeLimit, "the file is larger than 64 MiB"});
  // Dumps longer than any synthesizer message are not kept, so a file of
  // them near the size limit costs its bytes; 50 MB of messages the
  // synthesizer takes, kept beside the file's bytes, pass the memory limit.
  cases.push_back({"sysex_dumps_near_the_size_limit", [] { return sysexStorm(0x43, 1 << 20, 60); }, nullptr});
  cases.push_back({"synth_sysex_past_the_memory_limit", [] { return sysexStorm(0x43, 0xFFFF, 800); },
                   "the MIDI file needs more than 96 MiB to play"});
  return cases;
}

class FileShape : public ::testing::TestWithParam<ShapeCase> {};

TEST_P(FileShape, OpensOrIsRefusedInNLogNSteps) {
  const ShapeCase& c = GetParam();
  const Bytes file = c.make();
  midi::ReadCost cost;
  std::string refusal;
  try {
    midi::readSequence(file.data(), file.size(), &cost);
  } catch (const midi::MidiError& e) {
    refusal = e.what();
  }
  EXPECT_EQ(refusal, c.refusal ? c.refusal : "");
  // Every event takes at least two bytes, a track eight, a tempo change
  // seven: the size bounds each of them.
  const double n = static_cast<double>(file.size());
  const double bound = n * std::log2(n);
  EXPECT_LE(static_cast<double>(cost.total()), bound)
      << "decoded " << cost.decoded << ", tempo probes " << cost.tempoProbes << ", heap levels " << cost.heapLevels
      << ", sort comparisons " << cost.sortComparisons;
  RecordProperty("steps", std::to_string(cost.total()));
}

INSTANTIATE_TEST_SUITE_P(Worst, FileShape, ::testing::ValuesIn(shapeCases()),
                         [](const ::testing::TestParamInfo<ShapeCase>& p) { return p.param.name; });

}  // namespace
}  // namespace qep::test
