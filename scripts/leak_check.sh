#!/usr/bin/env bash
# Runs the player built with AddressSanitizer under Xvfb as a person would
# with the keyboard: File > Open a MIDI file, Play, File > Open a WAV file,
# Play, then File > Exit. LeakSanitizer reports what is left at exit; leaks
# that belong to the system libraries are suppressed in scripts/lsan.supp.
# Usage: scripts/leak_check.sh [BUILD_DIR]   (default build/asan-app)
# Needs Xvfb, openbox, xdotool and sox.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/asan-app}

cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQEP_SANITIZE=ON \
  -DQEP_BUILD_TESTS=OFF -DQEP_BUILD_BENCH=OFF >/dev/null
cmake --build "$build" --target qep98

# shellcheck source=scripts/lib/session.sh
source scripts/lib/session.sh
work=$(mktemp -d)
trap 'session_cleanup; rm -rf "$work"' EXIT
trap 'exit 130' INT TERM
start_xvfb 1024x768x24
# A window manager gives each new window (the file dialog too) the keyboard.
openbox >/dev/null 2>&1 &
sleep 1

# A WAV and a MIDI file of our own: two seconds of a tone, and a few notes.
sox -n -r 44100 -c 2 "$work/tone.wav" synth 2 sine 440 vol 0.3
printf 'MThd\0\0\0\6\0\0\0\1\1\340MTrk\0\0\0\26\0\220\74\100\203\140\200\74\0\0\220\100\100\203\140\200\100\0\0\377\57\0' \
  >"$work/notes.mid"

export SDL_AUDIODRIVER=dummy
export LSAN_OPTIONS="suppressions=$PWD/scripts/lsan.supp:print_suppressions=0"
export ASAN_OPTIONS="detect_leaks=1:log_path=$work/asan"
"$build/src/qep98" &
player=$!
xdotool search --sync --onlyvisible --name "QEP '98" >/dev/null
sleep 3  # the sanitized player is slow to settle

open_file() {
  xdotool key alt+f
  sleep 1
  xdotool key o
  sleep 3
  xdotool type --delay 5 "$1"
  xdotool key Return
  sleep 3
}
open_file "$work/notes.mid"
xdotool key space  # Play has the focus
sleep 3
open_file "$work/tone.wav"
xdotool key space
sleep 2
xdotool key alt+f
sleep 1
xdotool key x
status=0
wait "$player" || status=$?

if compgen -G "$work/asan*" >/dev/null; then
  cat "$work"/asan*
  echo "leak check: reports above (player exit status $status)" >&2
  exit 1
fi
if [ "$status" -ne 0 ]; then
  echo "leak check: the player exited with status $status" >&2
  exit 1
fi
echo "leak check: no leaks from our code"
