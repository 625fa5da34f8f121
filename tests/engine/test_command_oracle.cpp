// Random command sequences over the engine and the queued output, checked
// by the command oracle (oracle/command_oracle.h): a run of many steps, and
// the runs that once found a fault, each up to just past where it did.

#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <string>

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

// A run of many steps, as it is, with a device that falls behind in one
// render call in fifty (gaps in what the output holds), and with a server
// that takes one cut in five late (the ear hears on past the cut, and a
// resume goes on after what it heard).
struct Run {
  const char* name;
  std::uint64_t seed;
  std::int64_t steps;
  int fallBehindPerMille;
  int lateCutsPerMille;
};

void PrintTo(const Run& r, std::ostream* out) { *out << r.name; }

class CommandOracle : public ::testing::TestWithParam<Run> {};

TEST_P(CommandOracle, RandomCommandSequencesPlayEveryFrameOnceInOrder) {
  OracleRun run;
  run.seed = GetParam().seed;
  run.steps = GetParam().steps;
  run.fallBehindPerMille = GetParam().fallBehindPerMille;
  run.lateCutsPerMille = GetParam().lateCutsPerMille;
  expectNothingFound(run);
}

INSTANTIATE_TEST_SUITE_P(Runs, CommandOracle,
                         ::testing::Values(Run{"AsItIs", 20261218, QEP_ORACLE_STEPS, 0, 0},
                                           Run{"WithADeviceThatFallsBehind", 20261219, QEP_ORACLE_STEPS / 2, 20, 0},
                                           Run{"WithAServerThatTakesCutsLate", 20261220, QEP_ORACLE_STEPS / 2, 0, 200}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(CommandOracleRegressions, SequencesThatFoundAFault) {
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
