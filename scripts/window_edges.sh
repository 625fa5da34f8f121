#!/usr/bin/env bash
# What a person hears at the edges of playback, through the real window:
# builds the player (Release, in build/release) and starts it on a private display
# with openbox and a private PulseAudio null sink, clicks its media buttons
# as a user would, records the sink's monitor and aligns the recording
# against the file frame by frame (bench/heard_report). For each scenario
# it prints the runs of the file heard, their fades and the largest step
# between samples (the file's own steepest is 0.025; more is a click).
# Scenarios: the first Play on start-up, Stop and Play after the stream was
# let go (4.5 s rest), Pause in the last half second and Play, the Exit
# button while playing, and Prev every second while `stress-ng` loads every
# core (QEP_WINDOW_STRESS=0 leaves that one out).
# Usage: scripts/window_edges.sh [SCENARIO...]   (default: all)
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/lib/session.sh
trap session_cleanup EXIT

scripts/install-deps.sh bench
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DQEP_BUILD_TESTS=OFF -DQEP_BUILD_BENCH=ON >/dev/null
cmake --build build/release -j "$(nproc)" --target qep98 heard_report >/dev/null
player=build/release/src/qep98
report=build/release/bench/heard_report

start_pulse private
unset SDL_AUDIODRIVER
start_xvfb 1280x800x24
start_openbox
work=$SESSION_DIR/window
mkdir -p "$work"
"$report" write "$work/two.wav" 88200
"$report" write "$work/eight.wav" 352800

PLAYER_PID="" RECORD_PID="" ORIGIN=""
# The media buttons, left to right, 28 px apart in the window's client area.
declare -A BUTTON_X=([play]=204 [pause]=232 [stop]=260 [next]=288 [prev]=316)

start_player() {
  "$player" "$@" >"$work/player.log" 2>&1 &
  PLAYER_PID=$!
  local id=""
  for _ in $(seq 200); do
    id=$(xdotool search --name "QEP '98" 2>/dev/null | head -1) && [ -n "$id" ] && break
    sleep 0.05
  done
  [ -n "$id" ] || session_fail "the player's window did not appear: $(cat "$work/player.log")"
  ORIGIN=$(xwininfo -id "$id" | awk '/Absolute upper-left X/ { x = $NF } /Absolute upper-left Y/ { y = $NF } END { print x, y }')
}
press() {
  local x y
  read -r x y <<<"$ORIGIN"
  xdotool mousemove $((x + BUTTON_X[$1])) $((y + 95)) click 1
}
# The Exit button on the tool bar, then the player's own exit.
quit_player() {
  local x y
  read -r x y <<<"$ORIGIN"
  xdotool mousemove $((x + 138)) $((y + 37)) click 1
  wait "$PLAYER_PID" || session_fail "the player exited with $?"
}
# Records until stop_recording; returns once the monitor's audio flows.
start_recording() {
  parec -d "$PULSE_SINK.monitor" --format=float32le --channels=2 --rate=44100 --raw --latency-msec=20 \
    >"$work/$1.raw" &
  RECORD_PID=$!
  for _ in $(seq 200); do
    [ "$(stat -c %s "$work/$1.raw")" -gt 88200 ] && return 0
    sleep 0.05
  done
  session_fail "no audio from the monitor"
}
stop_recording() {
  sleep 1.5  # what was played reaches the recording
  kill -TERM "$RECORD_PID"
  wait "$RECORD_PID" || true
  "$report" hear "$work/$1.raw" "$2"
}

scenario_first_play() {
  echo "== first_play: started with a 2 s file, played to its end, then Exit"
  start_recording first_play
  start_player "$work/two.wav"
  sleep 3
  quit_player
  stop_recording first_play 88200
}

scenario_after_rest() {
  echo "== after_rest: Stop 1 s in, 4.5 s at rest, Play, Exit 1.5 s later"
  start_recording after_rest
  start_player "$work/eight.wav"
  sleep 1
  press stop
  sleep 4.5
  press play
  sleep 1.5
  quit_player
  stop_recording after_rest 352800
}

scenario_pause_end() {
  echo "== pause_end: Play, Pause 1.8 s into a 2 s file, Play after 1 s"
  start_recording pause_end
  start_player "$work/two.wav"
  sleep 0.3
  press stop
  sleep 1
  press play
  sleep 1.8
  press pause
  sleep 1
  press play
  sleep 1
  quit_player
  stop_recording pause_end 88200
}

scenario_prev_stress() {
  [ "${QEP_WINDOW_STRESS:-1}" = 0 ] && return 0
  echo "== prev_stress: Prev every second for 20 s of an 8 s file, stress-ng on every core"
  stress-ng --cpu "$(nproc)" --vm 1 --vm-bytes 256M --timeout 40s >/dev/null 2>&1 &
  local stress=$!
  sleep 1
  start_recording prev_stress
  start_player "$work/eight.wav"
  for _ in $(seq 20); do
    sleep 1
    press prev
  done
  sleep 1
  quit_player
  stop_pid "$stress"
  stop_recording prev_stress 352800
}

scenarios=("$@")
[ ${#scenarios[@]} -gt 0 ] || scenarios=(first_play after_rest pause_end prev_stress)
for s in "${scenarios[@]}"; do "scenario_$s"; done
