#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test suite through CTest.
set -euo pipefail
cd "$(dirname "$0")"
scripts/install-deps.sh test

jobs=$(nproc)
export SDL_AUDIODRIVER=dummy QT_QPA_PLATFORM=offscreen

cmake -S . -B build/test -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build/test -j "$jobs"

# The fuzz targets, built with clang and its sanitizers, replay the seed
# corpus and then run for a short fixed number of inputs.
cmake -S . -B build/fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DQEP_BUILD_FUZZERS=ON -DQEP_BUILD_TESTS=OFF -DQEP_BUILD_APP=OFF
cmake --build build/fuzz -j "$jobs"

ctest --test-dir build/test --output-on-failure -j "$jobs"
ctest --test-dir build/fuzz --output-on-failure -j "$jobs"
