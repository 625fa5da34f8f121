#!/usr/bin/env bash
# Benchmarks the player against reference programs doing the same work:
# opening files, rendering offline, playing through PulseAudio, transport
# latency and start-up under Xvfb. Installs what is missing (Debian 12),
# builds Release into build/bench-build, prints one row per measurement and
# writes them all to build/bench/results.json.
#
#   ./bench.sh         the benchmarks (about 7 minutes on 2 cores)
#   ./bench.sh open render play latency edges startup desktop dropouts pipewire
#                      only the groups named (any of them, in any order)
#   ./bench.sh fuzz [NAME...]
#                      the long fuzzing run, of the fuzz targets named or all
# BENCH_QUICK=1 runs each measurement once; BENCH_PRIVATE_PULSE=1 always
# starts a private PulseAudio server.
#
# Audio goes to a PulseAudio null sink: the running server's when it has one,
# otherwise a private server started (and stopped) here. Nothing is audible.
# Each group is bench_<group> in bench/groups/<group>.sh, run in a subshell of
# its own: results.json is written again as each group ends, and a group that
# fails is kept there as a row with its reason while the run goes on (the
# script then exits 1). Rows and results.json are bench/lib/results.sh's, the
# sound server and display scripts/lib/session.sh's.
set -euo pipefail
cd "$(dirname "$0")"

log() { printf '== %s\n' "$*" >&2; }
# In a group, the reason goes to GROUP_REASON for its row too.
die() {
  printf 'bench.sh: %s\n' "$*" >&2
  [ -z "${GROUP_REASON:-}" ] || printf '%s' "$*" >"$GROUP_REASON"
  exit 1
}

GROUPS_ALL=(open render play latency edges startup desktop dropouts pipewire)
if [ "${1:-}" = fuzz ]; then
  # Minutes rather than seconds per target; see scripts/fuzz_long.sh.
  scripts/install-deps.sh test
  QEP_FUZZ_SECONDS=${QEP_FUZZ_SECONDS:-300} exec scripts/fuzz_long.sh "${@:2}"
fi
groups=("$@")
[ ${#groups[@]} -gt 0 ] || groups=("${GROUPS_ALL[@]}")
for g in "${groups[@]}"; do
  [[ " ${GROUPS_ALL[*]} " == *" $g "* ]] || die "usage: ./bench.sh [${GROUPS_ALL[*]}] | ./bench.sh fuzz [NAME...]"
done

BUILD=build/bench-build
OUT=build/bench
MEDIA=$OUT/media
SOUNDFONT=/usr/share/sounds/sf2/FluidR3_GM.sf2
# A real ~3-minute General MIDI file (196 s) from the openttd-openmsx package.
MIDI=/usr/share/games/openttd/baseset/openmsx/keep_on_rolling.mid
WAV_LONG=$MEDIA/wav_1h.wav
WAV_3MIN=$MEDIA/wav_3min.wav
PLAY_SECONDS=20

# Runs per measurement; medians are reported.
OPEN_RUNS=5
RENDER_RUNS=5
RENDER_WAV_RUNS=5
PLAY_RUNS=3
LATENCY_CYCLES=15
STARTUP_RUNS=7
# BENCH_QUICK=1: one run of each, to try the script out (numbers not to quote).
if [ -n "${BENCH_QUICK:-}" ]; then
  OPEN_RUNS=1 RENDER_RUNS=1 RENDER_WAV_RUNS=1 PLAY_RUNS=1 LATENCY_CYCLES=1 STARTUP_RUNS=1
fi

# The FluidSynth settings the sequencer uses (see src/engine/sequencer/loaded_synth.h).
FLUID_SETTINGS=(-r 44100 -o synth.device-id=16 -o synth.lock-memory=0 -o synth.dynamic-sample-loading=1)

# shellcheck source=scripts/lib/session.sh
source scripts/lib/session.sh
# shellcheck source=bench/lib/results.sh
source bench/lib/results.sh
# shellcheck source=bench/groups/open.sh
source bench/groups/open.sh
# shellcheck source=bench/groups/render.sh
source bench/groups/render.sh
# play.sh falls back on render.sh's render_fluidsynth.
# shellcheck source=bench/groups/play.sh
source bench/groups/play.sh
# shellcheck source=bench/groups/latency.sh
source bench/groups/latency.sh
# shellcheck source=bench/groups/edges.sh
source bench/groups/edges.sh
# shellcheck source=bench/groups/startup.sh
source bench/groups/startup.sh
# shellcheck source=bench/groups/desktop.sh
source bench/groups/desktop.sh
# shellcheck source=bench/groups/dropouts.sh
source bench/groups/dropouts.sh
# shellcheck source=bench/groups/pipewire.sh
source bench/groups/pipewire.sh

TMP=""
CHILD_PID=""
GROUP_PID=""
# However the run ends (done, a failure, Ctrl+C or a kill): every process
# under this script, a running group's among them, is named and ended at
# once, then what is left of the group's process group.
cleanup() {
  stop_tree "$BASHPID"
  [ -z "$GROUP_PID" ] || stop_pid "-$GROUP_PID"
  stop_pid "$CHILD_PID"
  session_cleanup
  [ -z "$TMP" ] || rm -rf "$TMP"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

build() {
  log "building (Release) in $BUILD"
  cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release -DQEP_BUILD_TESTS=OFF -DQEP_BUILD_BENCH=ON >/dev/null
  cmake --build "$BUILD" -j "$(nproc)" >/dev/null
}

# A long WAV of real recordings: the ALSA test voices, one after another,
# at 44.1 kHz stereo, repeated to the given length in seconds.
make_wav() {
  local out=$1 seconds=$2 base=$MEDIA/voices.wav
  if [ -f "$out" ] && [ "$(soxi -D "$out" 2>/dev/null | cut -d. -f1)" = "$seconds" ]; then return 0; fi
  [ -f "$base" ] || sox /usr/share/sounds/alsa/*.wav -r 44100 -c 2 -b 16 "$base"
  local repeats
  repeats=$(awk -v t="$seconds" -v b="$(soxi -D "$base")" 'BEGIN { print int(t / b) + 1 }')
  sox "$base" "$out.part.wav" repeat "$repeats" trim 0 "$seconds"
  mv "$out.part.wav" "$out"
}

scripts/install-deps.sh bench
[ -f "$SOUNDFONT" ] || die "missing $SOUNDFONT"
[ -f "$MIDI" ] || die "missing $MIDI"
build
mkdir -p "$OUT" "$MEDIA"
TMP=$(mktemp -d "${TMPDIR:-/tmp}/qep-bench.XXXXXX")
make_wav "$WAV_LONG" 3600
make_wav "$WAV_3MIN" 180
export QEP_SOUNDFONT=$SOUNDFONT
start_pulse ${BENCH_PRIVATE_PULSE:+private}
log "audio: $PULSE_NOTE"

# What a group leaves for those after it (render's FLUID_CPU_PER_S for play
# and desktop) goes through a file, as each group runs in a subshell.
keep() { printf '%s=%q\n' "$1" "${!1}" >>"$TMP/kept.sh"; }

# The end of a group's subshell, however it ends: what it started stops,
# the servers it started and everything else still under it, and then the
# home Audacious had, which it writes into until it ends.
group_cleanup() {
  local pid
  stop_pid "$CHILD_PID"
  for pid in "${PW_PIDS[@]}"; do stop_pid "$pid"; done
  stop_pid "$WM_PID"
  stop_pid "$XVFB_PID"
  stop_tree "$BASHPID"
  [ -z "${AUD_HOME:-}" ] || rm -rf "$AUD_HOME"
}

# Runs bench_GROUP; its rows so far go to results.json when it ends, and a
# failure (a die, or any command failing under set -e) ends only this group,
# kept as a row with the reason. The group runs in a process group of its
# own, which is ended after it with whatever it left there; this script
# waits for it in a way that a signal interrupts.
run_group() {
  local g=$1 rc reason
  : >"$TMP/reason"
  set +e -m
  (
    set -eE
    BENCH_GROUP=$g GROUP_REASON=$TMP/reason
    trap 'rc=$?; printf "%s (exit %s)" "$BASH_COMMAND" "$rc" >"$GROUP_REASON"' ERR
    trap group_cleanup EXIT
    trap 'exit 130' INT
    trap 'exit 143' TERM
    "bench_$g"
  ) &
  GROUP_PID=$!
  set +m
  wait "$GROUP_PID"
  rc=$?
  set -e
  stop_pid "-$GROUP_PID"
  GROUP_PID=""
  # shellcheck source=/dev/null
  [ ! -f "$TMP/kept.sh" ] || source "$TMP/kept.sh"
  if [ $rc -ne 0 ]; then
    reason=$(cat "$TMP/reason")
    group_failed "$g" "${reason:-exit status $rc}"
    FAILED_GROUPS+=("$g")
  fi
  write_results "$OUT/results.json"
  log "$g: rows written to $OUT/results.json"
}

results_init "$TMP/results"
session_make_dir  # the groups' displays share it, and cleanup removes it
FAILED_GROUPS=()
started=$(date +%s)
for g in "${GROUPS_ALL[@]}"; do
  if [[ " ${groups[*]} " == *" $g "* ]]; then run_group "$g"; fi
done
log "results: $OUT/results.json"
log "done in $(($(date +%s) - started)) s"
missed=$(missed_targets | tr '\n' ' ')
[ -z "$missed" ] || log "targets missed: $missed"
if [ ${#FAILED_GROUPS[@]} -gt 0 ]; then
  log "groups failed: ${FAILED_GROUPS[*]}"
  exit 1
fi
