#!/usr/bin/env bash
# Installs what is missing, checks the code's format, builds with warnings
# as errors, and runs every test suite through CTest: the full build (GCC),
# the engine again under AddressSanitizer and UndefinedBehaviorSanitizer and
# under ThreadSanitizer, and the fuzz targets (clang) over their seeds, kept
# inputs and regression inputs.
set -euo pipefail
# Background jobs get process groups of their own, so a build started
# beside a stage's tests can be stopped whole if the script ends early.
set -m
cd "$(dirname "$0")"

# Each stage prints one line with its wall-clock time and the CPU time
# (user + system) of the processes it ran, so the slow ones show.
times_file=$(mktemp)
beside=""  # the process group of the build running beside the tests, if any
trap 'rm -f "$times_file"; [[ -z $beside ]] || kill -- -"$beside" 2>/dev/null || true' EXIT
children_cpu=0
read_children_cpu() {  # sets children_cpu: seconds the finished children took
  times >"$times_file"  # a builtin redirected runs in this shell, not a copy
  children_cpu=$(awk 'NR == 2 { split($1, u, "m"); split($2, s, "m"); printf "%d", u[1] * 60 + u[2] + s[1] * 60 + s[2] }' "$times_file")
}
stage() {  # name, then the command
  local name=$1 start=$SECONDS before
  shift
  read_children_cpu
  before=$children_cpu
  "$@"
  read_children_cpu
  printf 'test.sh: %-24s %5d s wall %6d s CPU\n' "$name" $((SECONDS - start)) $((children_cpu - before)) >&2
}

stage install scripts/install-deps.sh test
stage format scripts/check_format.sh

jobs=$(nproc)
export SDL_AUDIODRIVER=dummy QT_QPA_PLATFORM=offscreen
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
# With a desktop session around, SDL's audio start-up reaches D-Bus, which
# keeps its buffers for the life of the process (the same suppression as the
# player's leak check).
export LSAN_OPTIONS=suppressions=$PWD/scripts/lsan.supp:print_suppressions=0
export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1

# CTest runs as many busy tests as there are cores, and beside them as many
# again of the tests that mostly wait for sound played in real time
# (QEP_BUSY_TEST in CMakeLists.txt).
mkdir -p build
printf '{"version": {"major": 1, "minor": 0}, "local": [{"cores": [{"id": "all", "slots": %d}]}]}\n' "$jobs" >build/cores.json
run_tests() {  # build folder
  ctest --test-dir "$1" --output-on-failure -j $((2 * jobs)) --resource-spec-file "$PWD/build/cores.json"
}

# Most of a stage's tests wait for sound played in real time and leave the
# cores idle, so the next tree builds beside them at the lowest priority:
# the tests keep the cores whenever they want them. Its output goes to a
# log, shown when the build fails.
quiet_build() {  # build folder: builds what its tests run, its output in a log
  nice -n 19 cmake --build "$1" -j "$jobs" --target qep_test_programs >"$1.log" 2>&1 || {
    tail -n 60 "$1.log" >&2
    return 1
  }
}
build_beside() {  # name, build folder: starts the build, sets `beside`
  (stage "$1" quiet_build "$2") &
  beside=$!
}
await_beside() {
  local pid=$beside
  beside=""
  wait "$pid"
}

configure() {  # build folder, then CMake options
  local dir=$1
  shift
  cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQEP_WERROR=ON "$@" >/dev/null
}

# Line tables are all a failing test's backtrace needs; full debug
# information costs a third more compile time.
stage "main: configure" configure build/test -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 -g1 -DNDEBUG" \
  -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O2 -g1 -DNDEBUG"
stage "main: build" cmake --build build/test -j "$jobs"

# The builds after the first are there only for their tests: each builds
# what its tests run (qep_test_programs) and nothing else. The engine runs
# again under AddressSanitizer and UndefinedBehaviorSanitizer, and under
# ThreadSanitizer, where the transport stress test's thousands of commands
# would show any race with the audio thread (the suites whose code runs on
# more than one thread). The fuzz targets run every input they are given
# once: regressions, seeds and the inputs kept for the code they reach
# (fuzz/CMakeLists.txt); the long run (./bench.sh fuzz) looks for new ones.
stage "asan: configure" configure build/asan -DQEP_SANITIZE=ON -DQEP_BUILD_APP=OFF
build_beside "asan: build (beside)" build/asan
stage "main: tests" run_tests build/test
await_beside

stage "tsan: configure" configure build/tsan -DQEP_TSAN=ON -DQEP_BUILD_APP=OFF
build_beside "tsan: build (beside)" build/tsan
stage "asan: tests" run_tests build/asan
await_beside

stage "fuzz: configure" configure build/fuzz -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DQEP_BUILD_FUZZERS=ON -DQEP_BUILD_TESTS=OFF -DQEP_BUILD_APP=OFF -DQEP_FUZZ_RUNS=0
build_beside "fuzz: build (beside)" build/fuzz
TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 suppressions=$PWD/scripts/tsan.supp" \
  stage "tsan: tests" run_tests build/tsan
await_beside
stage "fuzz: tests" run_tests build/fuzz
printf 'test.sh: %-24s %5d s wall\n' "all" "$SECONDS" >&2
