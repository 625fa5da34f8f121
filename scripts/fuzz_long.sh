#!/usr/bin/env bash
# Fuzzes each open path for a while (QEP_FUZZ_SECONDS per target, default
# 300, or until QEP_FUZZ_RUNS inputs when that is set) and prints, for each,
# the inputs it tried, the coverage it reached (libFuzzer's edges and
# features) and what it found. Any crash, hang or out-of-memory lands in
# fuzz/regressions/<target>/, where ./test.sh replays it from then on: commit
# it with its fix. Inputs that reach code the seeds and the inputs kept so
# far do not go to fuzz/coverage/<target>/, which ./test.sh replays too:
# commit them. Names given as arguments (fuzz_open_wav, fuzz_smf,
# fuzz_open_midi, fuzz_midi_structure) limit the run to those targets. While
# it runs, build/fuzz-corpus/<target>.log shows its progress.
# QEP_FUZZ_TIMEOUT (default 1) is how many seconds an input may take before
# it counts as a hang: a campaign run at low priority beside other work
# needs more.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${QEP_FUZZ_SECONDS:-300}
runs=${QEP_FUZZ_RUNS:-}
timeout=${QEP_FUZZ_TIMEOUT:-1}
if [ -n "$runs" ]; then limit=(-runs="$runs"); else limit=(-max_total_time="$seconds"); fi

cmake -S . -B build/fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DQEP_BUILD_FUZZERS=ON -DQEP_BUILD_TESTS=OFF -DQEP_BUILD_APP=OFF -DQEP_BUILD_BENCH=OFF >/dev/null
cmake --build build/fuzz

export QEP_SOUNDFONT=/usr/share/sounds/sf2/TimGM6mb.sf2 QEP_SAMPLE_LOADING=dynamic
found=0
for spec in fuzz_open_wav:wav fuzz_smf:smf fuzz_open_midi:smf fuzz_midi_structure:smf; do
  target=${spec%%:*}
  if [ $# -gt 0 ] && [[ " $* " != *" $target "* ]]; then continue; fi
  seeds=fuzz/corpus/${spec##*:}
  corpus=build/fuzz-corpus/$target
  regressions=fuzz/regressions/$target
  mkdir -p "$corpus" "$regressions"
  log=build/fuzz-corpus/$target.log
  # A first input loads the SoundFont; give it time before hangs count.
  status=0
  finds_before=$(find "$regressions" -type f | wc -l)
  build/fuzz/fuzz/$target "${limit[@]}" -print_final_stats=1 -timeout="$timeout" -rss_limit_mb=1024 -malloc_limit_mb=64 -max_len=65536 \
    -artifact_prefix="$regressions/" "$corpus" "$seeds" "$regressions" >"$log" 2>&1 || status=$?
  # Read before the merge below adds its own lines to the log.
  done_runs=$(grep -oE '^Done [0-9]+ runs in [0-9]+ second' "$log" | grep -oE '[0-9]+' | tr '\n' ' ' || true)
  [ -n "$done_runs" ] || done_runs=$(grep -oE '^stat::number_of_executed_units: [0-9]+' "$log" | grep -oE '[0-9]+$' || echo "?")
  coverage=$(grep -oE 'cov: [0-9]+ ft: [0-9]+' "$log" | tail -1 || true)
  finds=$(($(find "$regressions" -type f | wc -l) - finds_before))
  echo "$target: ${done_runs% } (inputs, seconds), ${coverage:-cov: ?}, $finds new finds, exit status $status"
  # What this run found that reaches code neither the seeds nor the inputs
  # kept so far do goes to fuzz/coverage/<target>/, which ./test.sh replays:
  # commit it.
  kept=fuzz/coverage/$target
  merged=build/fuzz-corpus/$target.merged
  rm -rf "$merged"
  mkdir -p "$kept" "$merged"
  cp "$seeds"/* "$merged"/
  cp "$kept"/* "$merged"/ 2>/dev/null || true
  before=$(ls "$merged")
  build/fuzz/fuzz/$target -merge=1 -timeout=5 -rss_limit_mb=1024 -malloc_limit_mb=64 -max_len=65536 \
    "$merged" "$corpus" >>"$log" 2>&1 || status=$?
  added=0
  for f in "$merged"/*; do
    if ! grep -qxF "${f##*/}" <<<"$before"; then
      cp "$f" "$kept"/
      added=$((added + 1))
    fi
  done
  rm -rf "$merged"
  echo "$target: $added inputs reaching new code kept in $kept"
  [ "$status" -eq 0 ] || { found=1; tail -20 "$log"; }
done
rmdir fuzz/regressions/*/ fuzz/coverage/*/ 2>/dev/null || true
exit "$found"
