#!/usr/bin/env bash
# The packaged player where the package puts it: unpacked with dpkg-deb into
# a scratch folder, started offscreen from there, it must find its back-end
# module beside it (../lib/qep98), open a WAV file and play it to the end
# through SDL's disk driver, then exit. The player_driver plugin presses its
# buttons; what reaches the driver must be the file's samples, all of them.
# Usage: run_packaged.sh PACKAGE.deb PLUGIN_DIR
set -euo pipefail
deb=$1 plugins=$2

scratch=$(mktemp -d "${TMPDIR:-/tmp}/qep-packaged.XXXXXX")
trap 'rm -rf "$scratch"' EXIT
dpkg-deb -x "$deb" "$scratch/root"

# One second of a 441 Hz square wave at a quarter of full scale: 16-bit
# stereo at 44.1 kHz, each half period 50 frames of +8192 or -8192.
le32() {
  # shellcheck disable=SC2059  # the format is the bytes' escapes
  printf "$(printf '\\x%02x' $(($1 & 255)) $(($1 >> 8 & 255)) $(($1 >> 16 & 255)) $(($1 >> 24 & 255)))"
}
frames=44100
wav=$scratch/square.wav
{
  printf 'RIFF'; le32 $((36 + frames * 4)); printf 'WAVEfmt '
  le32 16; printf '\x01\x00\x02\x00'; le32 44100; le32 $((44100 * 4)); printf '\x04\x00\x10\x00'
  printf 'data'; le32 $((frames * 4))
  for _ in $(seq $((frames / 100))); do
    printf '\x00\x20\x00\x20%.0s' {1..50}
    printf '\x00\xe0\x00\xe0%.0s' {1..50}
  done
} >"$wav"

raw=$scratch/output.raw
# The file dialog keeps its settings in a configuration folder of its own.
mkdir -m 700 "$scratch/config" "$scratch/runtime"
status=0
env -u SDL_DISKAUDIODELAY XDG_CONFIG_HOME="$scratch/config" XDG_RUNTIME_DIR="$scratch/runtime" QT_QPA_PLATFORM=offscreen QT_PLUGIN_PATH="$plugins" QT_QPA_GENERIC_PLUGINS=qep98driver \
  QEP_DRIVE_FILE="$wav" SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE="$raw" \
  "$scratch/root/usr/bin/qep98" || status=$?
[ "$status" -eq 0 ] || { echo "FAIL: the player exited with status $status" >&2; exit 1; }
[ -f "$raw" ] || { echo "FAIL: nothing reached the audio output" >&2; exit 1; }

# 32-bit float stereo: the file's 88200 samples of +-0.25, and otherwise
# silence.
read -r heard other < <(od -An -v -w4 -tf4 "$raw" |
  awk '$1 == 0.25 || $1 == -0.25 { heard++; next } $1 != 0 { other++ } END { print heard + 0, other + 0 }')
echo "samples heard: $heard of $((frames * 2)); other non-silent samples: $other"
if [ "$heard" -ne $((frames * 2)) ] || [ "$other" -ne 0 ]; then
  echo "FAIL: the output is not the file" >&2
  exit 1
fi
echo "run_packaged: the packaged player played the file"
