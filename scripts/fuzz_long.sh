#!/usr/bin/env bash
# Fuzzes each open path for a while (QEP_FUZZ_SECONDS per target, default
# 300) and prints how many inputs each tried. Any crash, hang over 1 s or
# out-of-memory lands in fuzz/regressions/<target>/, where ./test.sh replays
# it from then on: commit it with its fix. Inputs that reach code the seeds
# and the inputs kept so far do not go to fuzz/coverage/<target>/, which
# ./test.sh replays too: commit them. Names given as arguments
# (fuzz_open_wav, fuzz_smf, fuzz_open_midi) limit the run to those targets.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${QEP_FUZZ_SECONDS:-300}

cmake -S . -B build/fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DQEP_BUILD_FUZZERS=ON -DQEP_BUILD_TESTS=OFF -DQEP_BUILD_APP=OFF -DQEP_BUILD_BENCH=OFF >/dev/null
cmake --build build/fuzz

export QEP_SOUNDFONT=/usr/share/sounds/sf2/TimGM6mb.sf2 QEP_SAMPLE_LOADING=dynamic
found=0
for spec in fuzz_open_wav:wav fuzz_smf:smf fuzz_open_midi:smf; do
  target=${spec%%:*}
  if [ $# -gt 0 ] && [[ " $* " != *" $target "* ]]; then continue; fi
  seeds=fuzz/corpus/${spec##*:}
  corpus=build/fuzz-corpus/$target
  regressions=fuzz/regressions/$target
  mkdir -p "$corpus" "$regressions"
  log=build/fuzz-corpus/$target.log
  # A first input loads the SoundFont; give it time before hangs count.
  status=0
  build/fuzz/fuzz/$target -max_total_time="$seconds" -timeout=1 -rss_limit_mb=1024 -malloc_limit_mb=64 -max_len=65536 \
    -artifact_prefix="$regressions/" "$corpus" "$seeds" "$regressions" >"$log" 2>&1 || status=$?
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
  runs=$(grep -oE '^Done [0-9]+ runs' "$log" | grep -oE '[0-9]+' || echo "?")
  echo "$target: $added inputs reaching new code kept in $kept"
  echo "$target: $runs inputs in ${seconds} s, exit status $status"
  [ "$status" -eq 0 ] || { found=1; tail -20 "$log"; }
done
rmdir fuzz/regressions/*/ fuzz/coverage/*/ 2>/dev/null || true
exit "$found"
