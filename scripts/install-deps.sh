#!/usr/bin/env bash
# Installs the Debian 12 packages that are missing for one or more purposes:
#   run      building and playing
#   package  building the Debian package (./package.sh)
#   test     building and running every test suite, the package's among them,
#            and the format check
#   bench    the benchmarks and their reference players
# Usage: scripts/install-deps.sh [PURPOSE...]   (default: run)
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config
  qt6-base-dev libxcb1-dev libsndfile1-dev libfluidsynth-dev libsdl2-dev libpulse-dev
  fluid-soundfont-gm timgm6mb-soundfont fonts-liberation
)
for purpose in "${@:-run}"; do
  case $purpose in
    run) ;;
    package) packages+=(dpkg-dev file) ;;
    test) packages+=(libgtest-dev clang libclang-rt-14-dev clang-format-14 pulseaudio libasound2-plugins dbus-daemon playerctl xvfb openbox openttd-openmsx
                     pipewire pipewire-bin pipewire-pulse wireplumber
                     dpkg-dev file lintian appstream desktop-file-utils libglib2.0-bin shared-mime-info) ;;
    bench) packages+=(libx11-dev openttd-openmsx alsa-utils libasound2-plugins fluidsynth sox pulseaudio pulseaudio-utils xvfb strace x11-utils xdotool openbox audacious audacious-plugins dbus-daemon procps stress-ng
                      pipewire pipewire-bin pipewire-pulse wireplumber) ;;
    *)
      echo "install-deps.sh: unknown purpose '$purpose' (run, package, test or bench)" >&2
      exit 2
      ;;
  esac
done

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

# sudo resets the environment, so the variable goes through env.
sudo=()
[ "$(id -u)" -ne 0 ] && sudo=(sudo)
echo "Installing: ${missing[*]}"
"${sudo[@]}" apt-get update -q
"${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends "${missing[@]}"
