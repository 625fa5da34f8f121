#pragma once

// Random command sequences over the engine, checked against a model: the
// commands a player gives (play, pause, resume, stop, seek, Prev, Next, open,
// close, quit), at random times biased towards the edges (the end of the
// file and its last frame, a held stream's let-go, a connection's answer,
// right after a start), with the output's faults (a refused or mute server,
// a stream lost while playing) between them. After each step the engine's
// mode and position must be the model's, a failure must be reported once,
// and everything heard must pass the HeardChecker. Deterministic: a seed
// gives the same run every time.

#include <cstdint>
#include <string>

namespace qep::test {

struct OracleRun {
  std::uint64_t seed = 1;
  std::int64_t steps = 100000;
  // Render calls in a thousand where the device falls behind (0: never).
  int fallBehindPerMille = 0;
  // Cuts in a thousand the server takes late (0: never).
  int lateCutsPerMille = 0;
};

struct OracleOutcome {
  std::string fault;  // "" when the run found nothing; else what, where, and the steps before
  std::int64_t framesHeard = 0;
  std::int64_t segments = 0;
};

OracleOutcome runCommandOracle(const OracleRun& run);

}  // namespace qep::test
