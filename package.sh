#!/usr/bin/env bash
# Installs what is missing, builds the player (Release, with Debian's
# hardening flags) in build/release, the folder ./run.sh uses too, and makes
# the Debian package build/qep98_<version>_<arch>.deb with CPack.
# Install it with: sudo apt install ./build/qep98_*.deb
set -euo pipefail
cd "$(dirname "$0")"
scripts/install-deps.sh package

flags() { dpkg-buildflags --get "$1"; }
# Given each time, so that ./run.sh, which gives none, keeps them too.
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DQEP_BUILD_TESTS=OFF \
  -DCMAKE_C_FLAGS="$(flags CPPFLAGS) $(flags CFLAGS)" \
  -DCMAKE_CXX_FLAGS="$(flags CPPFLAGS) $(flags CXXFLAGS)" \
  -DCMAKE_EXE_LINKER_FLAGS="$(flags LDFLAGS)" \
  -DCMAKE_MODULE_LINKER_FLAGS="$(flags LDFLAGS)" \
  -DCMAKE_SHARED_LINKER_FLAGS="$(flags LDFLAGS)" >/dev/null
cmake --build build/release -j "$(nproc)"

rm -rf build/release/package
rm -f build/qep98_*.deb
cpack --config build/release/CPackConfig.cmake -B build/release/package
cp build/release/package/qep98_*.deb build/
ls build/qep98_*.deb
