#!/usr/bin/env bash
# Installs the Debian 12 packages that are missing for building and playing
# (`run`) or for building and testing (`test`).
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config
  qt6-base-dev libsndfile1-dev libfluidsynth-dev libsdl2-dev
  fluid-soundfont-gm timgm6mb-soundfont fonts-liberation
)
if [ "${1:-run}" = test ]; then
  packages+=(libgtest-dev clang libclang-rt-14-dev)
fi

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=()
[ "$(id -u)" -ne 0 ] && sudo=(sudo)
echo "Installing: ${missing[*]}"
"${sudo[@]}" apt-get update -q
DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}"
