#!/usr/bin/env bash
# The command oracle's long run: random command sequences over the engine
# and a queued output, checked against a model of what must be heard (the
# short form runs in test_engine). Each seed named runs for 10 million steps
# unless told otherwise; a run that finds a fault prints it with the steps
# before it, and the script exits 1. 10 million steps take about 105 s of
# one core (3.5 to 7 minutes on a machine busy with other builds).
#   scripts/oracle_long.sh [--steps N] [--fall-behind PER_MILLE] [--late-cuts PER_MILLE] SEED...
# --fall-behind has the device come up short in that many render calls in a
# thousand, as a decoder falls behind on a busy machine; --late-cuts has the
# server take that many cuts in a thousand late.
set -euo pipefail
cd "$(dirname "$0")/.."
if [ $# -eq 0 ]; then
  echo "usage: $0 [--steps N] [--fall-behind PER_MILLE] [--late-cuts PER_MILLE] SEED..." >&2
  exit 2
fi
cmake -S . -B build/oracle -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DQEP_BUILD_APP=OFF -DQEP_BUILD_BENCH=OFF >/dev/null
cmake --build build/oracle --target command_oracle >/dev/null
exec build/oracle/tests/engine/command_oracle "$@"
