#!/usr/bin/env bash
# Makes the WAV fuzzing seeds: 20 ms of a tone in each encoding the wave
# audio device reads. Needs sox.
set -euo pipefail
cd "$(dirname "$0")/.."
out=fuzz/corpus/wav
mkdir -p "$out"
tone=(synth 0.02 sine 440)
sox -n -r 8000 -c 1 -b 8 -e unsigned-integer "$out/pcm_u8.wav" "${tone[@]}"
sox -n -r 8000 -c 2 -b 16 -e signed-integer "$out/pcm_16.wav" "${tone[@]}"
sox -n -r 8000 -c 1 -b 24 -e signed-integer "$out/pcm_24.wav" "${tone[@]}"
sox -n -r 8000 -c 1 -b 32 -e floating-point "$out/float.wav" "${tone[@]}"
sox -n -r 8000 -c 1 -b 64 -e floating-point "$out/double.wav" "${tone[@]}"
sox -n -r 8000 -c 1 -e ima-adpcm "$out/ima_adpcm.wav" "${tone[@]}"
sox -n -r 8000 -c 1 -e ms-adpcm "$out/ms_adpcm.wav" "${tone[@]}"
sox -n -r 8000 -c 1 -e u-law "$out/ulaw.wav" "${tone[@]}"
sox -n -r 8000 -c 1 -e a-law "$out/alaw.wav" "${tone[@]}"
sox -n -r 8000 -c 1 -e gsm-full-rate "$out/gsm610.wav" synth 0.08 sine 440
sox -n -r 8000 -c 6 -b 16 -t wavpcm "$out/six_channels_plain.wav" "${tone[@]}"
sox -n -r 8000 -c 6 -b 16 "$out/six_channels_extensible.wav" "${tone[@]}"
