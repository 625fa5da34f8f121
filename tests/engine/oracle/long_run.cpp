// The command oracle's long run: command_oracle [--steps N] [--fall-behind
// PER_MILLE] SEED...; each seed is a run of N steps (10 million unless told).
// Prints each run's outcome; exits 1 when any run found a fault.

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "command_oracle.h"

// Arguments are read left to right and each seed runs as soon as it is met, with the options given
// before it, which stay set for later seeds: "1 --steps 500 2" runs seed 1 for 10 million steps
// and seed 2 for 500.
int main(int argc, char** argv) {
  qep::test::OracleRun run;
  run.steps = 10'000'000;
  int status = 0;
  int seeds = 0;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--steps" && i + 1 < argc) {
      run.steps = std::stoll(argv[++i]);
      continue;
    }
    if (arg == "--fall-behind" && i + 1 < argc) {
      run.fallBehindPerMille = std::stoi(argv[++i]);
      continue;
    }
    if (arg == "--late-cuts" && i + 1 < argc) {
      run.lateCutsPerMille = std::stoi(argv[++i]);
      continue;
    }
    run.seed = std::stoull(arg);
    ++seeds;
    const auto began = std::chrono::steady_clock::now();
    const qep::test::OracleOutcome outcome = qep::test::runCommandOracle(run);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
    // The casts match %llu and %lld, since the fixed-width types behind them differ between
    // platforms.
    std::printf(
        "seed %llu: %lld steps, fall-behind %d/1000, late cuts %d/1000, %lld frames heard, %lld segments, "
        "%.1f s: %s\n",
        static_cast<unsigned long long>(run.seed), static_cast<long long>(run.steps), run.fallBehindPerMille,
        run.lateCutsPerMille, static_cast<long long>(outcome.framesHeard), static_cast<long long>(outcome.segments),
        seconds, outcome.fault.empty() ? "nothing found" : "FAULT");
    if (!outcome.fault.empty()) {
      std::printf("%s\n", outcome.fault.c_str());
      // Stays 1 even if later seeds find nothing; the remaining seeds still run.
      status = 1;
    }
    // Into a pipe or file stdout is block-buffered, so without this an outcome could stay unseen
    // throughout the next long run.
    std::fflush(stdout);
  }
  // Options alone start no run, so that exits 2, distinct from a fault's 1.
  if (seeds == 0) {
    std::fprintf(stderr, "usage: %s [--steps N] [--fall-behind PER_MILLE] [--late-cuts PER_MILLE] SEED...\n", argv[0]);
    return 2;
  }
  return status;
}
