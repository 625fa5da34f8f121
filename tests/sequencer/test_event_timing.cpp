// Notes start at the frame their time says, whatever block sizes the output
// asks for.

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "backends/linked_backends.h"
#include "engine_helpers.h"
#include "fixtures.h"
#include "media_engine.h"
#include "sequencer_helpers.h"

namespace qep::test {
namespace {

// FluidSynth starts events at its next 64-frame block.
constexpr std::size_t kSynthStep = 64;

// Well above the synth's idle noise (about 3e-8), well below a note.
constexpr float kAudible = 1e-6f;

struct TimingCase {
  std::uint32_t tick;  // note-on time at 480 PPQN, 120 bpm
  std::size_t block;   // frames per render call
};

void PrintTo(const TimingCase& c, std::ostream* os) { *os << "tick " << c.tick << ", blocks of " << c.block; }

class EventTiming : public ::testing::TestWithParam<TimingCase> {};

// The frame where a note at `tick` first becomes audible.
std::size_t onsetOfNoteAt(std::uint32_t tick, std::size_t block, std::size_t frames) {
  TempDir dir;
  Track track;
  track.noteOn(tick, 0, 60, 120).noteOff(kTicksPerSecond / 2, 0, 60).end(kTicksPerSecond / 2);
  const std::string path = writeMidi(dir.path("timing.mid"), smfFile(0, kPpqn, {track}));
  MediaEngine engine(linkedBackends(), makeOfflineSink());
  engine.open(path);
  engine.play();
  return firstSoundingFrame(renderFrames(engine, frames, block), 0, kAudible);
}

TEST_P(EventTiming, NoteStartsWithinOneSynthStepOfItsFrame) {
  const TimingCase c = GetParam();
  // A sample rises from zero over a few frames; a note at time 0 shows by how many.
  const std::size_t attack = onsetOfNoteAt(0, 1024, 4096);
  ASSERT_LT(attack, kSynthStep);

  const std::int64_t us = static_cast<std::int64_t>(c.tick) * 500000 / kPpqn;
  const auto expected = static_cast<std::size_t>(us * kOutputRate / 1000000);
  const std::size_t onset = onsetOfNoteAt(c.tick, c.block, expected + 8192);
  ASSERT_NE(onset, kNone);
  EXPECT_GE(onset - attack, expected);
  EXPECT_LT(onset - attack, expected + kSynthStep);
}

INSTANTIATE_TEST_SUITE_P(Times, EventTiming,
                         ::testing::Values(TimingCase{1, 1000}, TimingCase{13, 1000}, TimingCase{50, 1000},
                                           TimingCase{481, 1000}, TimingCase{1000, 1000}, TimingCase{1001, 333},
                                           TimingCase{2017, 4096}, TimingCase{2017, 1}, TimingCase{4799, 777}));

}  // namespace
}  // namespace qep::test
