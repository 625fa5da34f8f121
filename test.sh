#!/usr/bin/env bash
# Installs what is missing, checks the code's format, builds with warnings
# as errors, and runs every test suite through CTest: the full build (GCC),
# the engine again under AddressSanitizer and UndefinedBehaviorSanitizer and
# under ThreadSanitizer, and the fuzz targets (clang) over their seeds, kept
# inputs and regression inputs.
set -euo pipefail
cd "$(dirname "$0")"
scripts/install-deps.sh test
scripts/check_format.sh

jobs=$(nproc)
export SDL_AUDIODRIVER=dummy QT_QPA_PLATFORM=offscreen
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
# With a desktop session around, SDL's audio start-up reaches D-Bus, which
# keeps its buffers for the life of the process (the same suppression as the
# player's leak check).
export LSAN_OPTIONS=suppressions=$PWD/scripts/lsan.supp:print_suppressions=0
export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1

configure() {  # build folder, then CMake options
  local dir=$1
  shift
  cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQEP_WERROR=ON "$@" >/dev/null
}

configure build/test
cmake --build build/test -j "$jobs"
ctest --test-dir build/test --output-on-failure -j "$jobs"

# The builds after the first are there only for their tests: each builds
# what its tests run (qep_test_programs) and nothing else.
configure build/asan -DQEP_SANITIZE=ON -DQEP_BUILD_APP=OFF
cmake --build build/asan -j "$jobs" --target qep_test_programs
ctest --test-dir build/asan --output-on-failure -j "$jobs"

# The engine once more under ThreadSanitizer, where the transport stress
# test's thousands of commands would show any race with the audio thread
# (the suites whose code runs on more than one thread).
configure build/tsan -DQEP_TSAN=ON -DQEP_BUILD_APP=OFF
cmake --build build/tsan -j "$jobs" --target qep_test_programs
TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 suppressions=$PWD/scripts/tsan.supp" \
  ctest --test-dir build/tsan --output-on-failure -j "$jobs"

# The fuzz targets run every input they are given once: regressions, seeds
# and the inputs kept for the code they reach (fuzz/CMakeLists.txt); the
# long run (./bench.sh fuzz) looks for new ones.
configure build/fuzz -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DQEP_BUILD_FUZZERS=ON -DQEP_BUILD_TESTS=OFF -DQEP_BUILD_APP=OFF -DQEP_FUZZ_RUNS=0
cmake --build build/fuzz -j "$jobs" --target qep_test_programs
ctest --test-dir build/fuzz --output-on-failure -j "$jobs"
