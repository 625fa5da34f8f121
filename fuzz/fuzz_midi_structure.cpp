// libFuzzer target whose mutator edits MIDI files by their structure
// (midi_structure.h): chunks and their lengths, delta times, running status,
// meta and SysEx events, tempo maps, format 2 track order, SMPTE division,
// RMI wrappers. Each input goes through the reader's invariants, the
// sequence the sequencer plays and its chase points, then the engine's
// open, play, seek and render.

#include <algorithm>
#include <cstring>

#include "exercise_engine.h"
#include "midi_structure.h"
#include "sequencer/chase_points.h"
#include "sequencer/sequence.h"
#include "smf_checker.h"

namespace {

using qep::fuzz::check;

void checkSequence(const std::uint8_t* data, std::size_t size) {
  qep::fuzz::SmfChecker checker(data, size);
  try {
    checker.finish(qep::midi::readMidiFile(data, size, checker));
    const qep::midi::Sequence seq = qep::midi::readSequence(data, size);
    check(std::is_sorted(seq.events.begin(), seq.events.end(),
                         [](const auto& a, const auto& b) { return a.frame < b.frame; }));
    check(seq.events.empty() || (seq.events.front().frame >= 0 && seq.events.back().frame <= seq.lengthFrames));
    const qep::midi::ChasePoints points(seq);
    for (const std::size_t end : {seq.events.size() / 2, seq.events.size()})
      points.replay(seq, end, [&](std::size_t i) { check(i < seq.events.size() && !seq.events[i].isNote()); });
  } catch (const qep::midi::MidiError&) {
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  checkSequence(data, size);
  return qep::fuzz::exerciseEngine(data, size, ".mid");
}

extern "C" std::size_t LLVMFuzzerCustomMutator(std::uint8_t* data, std::size_t size, std::size_t maxSize,
                                               unsigned int seed) {
  qep::fuzz::Choices dice(seed);
  qep::fuzz::MidiStructure s = qep::fuzz::parseStructure(data, size);
  qep::fuzz::mutateStructure(s, dice);
  qep::fuzz::Bytes out = qep::fuzz::writeStructure(s);
  if (out.size() > maxSize) out.resize(maxSize);
  std::memcpy(data, out.data(), out.size());
  return out.size();
}

extern "C" std::size_t LLVMFuzzerCustomCrossOver(const std::uint8_t* data1, std::size_t size1,
                                                 const std::uint8_t* data2, std::size_t size2, std::uint8_t* out,
                                                 std::size_t maxOutSize, unsigned int seed) {
  qep::fuzz::Choices dice(seed);
  qep::fuzz::MidiStructure s = qep::fuzz::parseStructure(data1, size1);
  qep::fuzz::crossStructures(s, qep::fuzz::parseStructure(data2, size2), dice);
  qep::fuzz::Bytes bytes = qep::fuzz::writeStructure(s);
  const std::size_t n = std::min(bytes.size(), maxOutSize);
  std::memcpy(out, bytes.data(), n);
  return n;
}
