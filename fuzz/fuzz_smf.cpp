// libFuzzer entry point for the MIDI file reader. Besides crashes and
// sanitizer reports, it traps when what the reader hands out breaks the
// invariants the sequencer relies on.
#include <cstddef>
#include <cstdint>

#include "smf_checker.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  qep::fuzz::SmfChecker checker(data, size);
  try {
    checker.finish(qep::midi::readMidiFile(data, size, checker));
  } catch (const qep::midi::MidiError&) {
    // Refusing a file is a valid outcome.
  }
  return 0;
}
