#pragma once

// An allocation guard for the audio thread. The test program that links
// alloc_guard.cpp replaces malloc and its relatives for the whole process;
// each call made on a thread that is inside a guarded section is counted.
// Nothing is refused: the count is for the test to check afterwards.

#include <cstddef>
#include <memory>

#include "output/audio_sink.h"

namespace qep::test {

// Marks the calling thread as inside (or outside) a guarded section.
void enterGuardedSection() noexcept;
void leaveGuardedSection() noexcept;

// Allocation calls made inside guarded sections so far, on any thread.
std::size_t guardedAllocations() noexcept;

// An output that passes everything to `inner` and guards every call to the
// engine's render function, on the thread the output calls it from.
std::unique_ptr<AudioSink> guardRenderCalls(std::unique_ptr<AudioSink> inner);

}  // namespace qep::test
