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
  EXPECT_EQ(outcome.fault, "") << "again with: scripts/oracle_long.sh --steps " << run.steps << " " << run.seed;
  EXPECT_GT(outcome.framesHeard, run.steps) << "the run played next to nothing";
}

TEST(CommandOracle, RandomCommandSequencesPlayEveryFrameOnceInOrder) {
  OracleRun run;
  run.seed = 20261218;
  run.steps = QEP_ORACLE_STEPS;
  expectNothingFound(run);
}

TEST(CommandOracle, SequencesThatFoundAFault) {
  struct Case {
    const char* fault;
    std::uint64_t seed;
    std::int64_t steps;
  };
  const Case cases[] = {
      // Paused once the end was rendered and its tail over, while the
      // output still held the last of the file: the pause ended the file.
      {"a pause after the end was rendered, before it was heard", 5, 300},
      // The first render call after a resume was shorter than the fade-in:
      // the rest of the fade-in was skipped, a step to full scale.
      {"a fade-in across short render calls", 1, 4400},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fault);
    OracleRun run;
    run.seed = c.seed;
    run.steps = c.steps;
    expectNothingFound(run);
  }
}

}  // namespace
}  // namespace qep::test
