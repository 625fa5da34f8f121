#!/usr/bin/env bash
# Runs a GoogleTest program's tests in SHARDS processes at once, for suites
# that mostly wait on a sound server's clock: they take one CTest slot and
# a fraction of the time they would one after another. Each shard's output
# is shown whole once it ends; fails if any shard fails.
# Usage: run_shards.sh SHARDS PROGRAM [ARGUMENTS...]
set -uo pipefail
shards=$1
shift
dir=$(mktemp -d "${TMPDIR:-/tmp}/qep-shards.XXXXXX")
pids=()
stop() {
  [ ${#pids[@]} -eq 0 ] || kill -- "${pids[@]}" 2>/dev/null
  rm -rf "$dir"
}
trap stop EXIT
trap 'exit 1' INT TERM
for ((i = 0; i < shards; i++)); do
  GTEST_TOTAL_SHARDS=$shards GTEST_SHARD_INDEX=$i "$@" >"$dir/$i.log" 2>&1 &
  pids+=($!)
done
status=0
for ((i = 0; i < shards; i++)); do
  wait "${pids[$i]}" || status=1
  echo "=== shard $i of $shards"
  cat "$dir/$i.log"
done
pids=()
exit $status
