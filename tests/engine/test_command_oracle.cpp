// Random command sequences over the engine and the queued output, checked
// by the command oracle (oracle/command_oracle.h): a run of many steps, and
// the runs that once found a fault, each up to just past where it did.

#include <gtest/gtest.h>

#include "command_oracle.h"

// Fewer under the sanitizers, where each step costs many times as much.
#ifndef QEP_ORACLE_STEPS
#define QEP_ORACLE_STEPS 100000
#endif

namespace qep::test {
namespace {

void expectNothingFound(const OracleRun& run) {
  const OracleOutcome outcome = runCommandOracle(run);
  EXPECT_EQ(outcome.fault, "") << "again with: scripts/oracle_long.sh --steps " << run.steps << " --fall-behind "
                               << run.fallBehindPerMille << " --late-cuts " << run.lateCutsPerMille << " " << run.seed;
  EXPECT_GT(outcome.framesHeard, run.steps) << "the run played next to nothing";
}

TEST(CommandOracle, RandomCommandSequencesPlayEveryFrameOnceInOrder) {
  OracleRun run;
  run.seed = 20261218;
  run.steps = QEP_ORACLE_STEPS;
  expectNothingFound(run);
}

// The same with a device that falls behind in one render call in fifty,
// leaving gaps in what the output holds.
TEST(CommandOracle, AndWithADeviceThatFallsBehind) {
  OracleRun run;
  run.seed = 20261219;
  run.steps = QEP_ORACLE_STEPS / 2;
  run.fallBehindPerMille = 20;
  expectNothingFound(run);
}

// The same with a server that takes one cut in five late: the ear hears on
// past the cut, and a resume goes on after what it heard.
TEST(CommandOracle, AndWithAServerThatTakesCutsLate) {
  OracleRun run;
  run.seed = 20261220;
  run.steps = QEP_ORACLE_STEPS / 2;
  run.lateCutsPerMille = 200;
  expectNothingFound(run);
}

TEST(CommandOracle, SequencesThatFoundAFault) {
  struct Case {
    const char* fault;
    std::uint64_t seed;
    std::int64_t steps;
    int fallBehindPerMille;
  };
  const Case cases[] = {
      // Paused once the end was rendered and its tail over, while the
      // output still held the last of the file: the pause ended the file.
      {"a pause after the end was rendered, before it was heard", 5, 300, 0},
      // The first render call after a resume was shorter than the fade-in:
      // the rest of the fade-in was skipped, a step to full scale.
      {"a fade-in across short render calls", 1, 4400, 0},
      // Where the device had fallen behind in what the output held, the
      // position lagged by the gaps (the engine knew only the newest
      // render call's place in the stream) ...
      {"the position with gaps in the queue", 1, 500, 20},
      // ... and a pause inside a gap went on from past it.
      {"a pause inside a gap", 3, 1100, 20},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fault);
    OracleRun run;
    run.seed = c.seed;
    run.steps = c.steps;
    run.fallBehindPerMille = c.fallBehindPerMille;
    expectNothingFound(run);
  }
}

}  // namespace
}  // namespace qep::test
