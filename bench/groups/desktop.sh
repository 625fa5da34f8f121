# shellcheck shell=bash
# The desktop group, under Xvfb and openbox: the player's window process as a
# person runs it (the MIDI file opened through File > Open, Play, Pause and
# Stop pressed with the keyboard), its CPU and wake-ups (voluntary context
# switches of all its threads) while playing and at rest, beside Audacious
# playing the same file with amidi-plug on the same SoundFont to the same
# server, run as an unprivileged user on a session bus of its own
# (dbus-run-session, where audtool reaches it); against the offline floor too
# when the render or play group left FLUID_CPU_PER_S. Expects BUILD, TMP,
# MIDI, SOUNDFONT and CHILD_PID from bench.sh, its
# log and die, bench/lib/results.sh, and start_xvfb, start_openbox, stop_pid
# and SESSION_DIR from scripts/lib/session.sh.

REST_SECONDS=10
# Playing is measured over this stretch of the file, from 5 s in.
PLAY_SPAN=60

# "pid:tid cpu_ns wakeups" for each living thread of the processes PIDS.
thread_counters() {
  local p t
  for p in $1; do
    for t in /proc/"$p"/task/*; do
      printf '%s:%s %s %s\n' "$p" "${t##*/}" "$(awk '{ print $1 }' "$t/schedstat" 2>/dev/null)" \
        "$(awk '/^voluntary_ctxt_switches/ { print $2 }' "$t/status" 2>/dev/null)"
    done
  done | sort
}

# RATE="cpu_ms_per_s wakeups_per_s" of the processes PIDS (one, or several
# in one argument) over SECONDS, summed over their threads: a thread that
# ends meanwhile takes its earlier counts with it, and one that starts
# counts from zero.
sample_rates() {
  local pids=$1 s=$2 before after p
  before=$(thread_counters "$pids")
  sleep "$s"
  for p in $pids; do kill -0 "$p" 2>/dev/null || die "process $p ended while being measured"; done
  after=$(thread_counters "$pids")
  RATE=$(join -a 2 -e 0 -o 0,1.2,1.3,2.2,2.3 <(printf '%s\n' "$before") <(printf '%s\n' "$after") |
    awk -v s="$s" '{ ns += $4 - $2; w += $5 - $3 } END { printf "%.2f %.1f", ns / 1e6 / s, w / s }')
}

# Keys to the player's window.
player_keys() { xdotool windowfocus --sync "$PLAYER_WINDOW" key --delay 100 "$@"; }

# window_plays FILE: the player started (CHILD_PID, PLAYER_WINDOW), FILE
# opened through File > Open, and Play pressed with the keyboard.
window_plays() {
  "$BUILD/src/qep98" >/dev/null 2>&1 &
  CHILD_PID=$!
  PLAYER_WINDOW=$(timeout 20 xdotool search --sync --onlyvisible --name "QEP '98" | head -1)
  [ -n "$PLAYER_WINDOW" ] || die "the player's window did not show"
  player_keys alt+f o
  sleep 1.5
  xdotool type --delay 5 "$1"
  xdotool key Return
  sleep 1.5
  player_keys space
}

# LISTENER: the command that runs a program as Audacious runs, as a user
# without privileges when we have them, on Audacious's bus once AUD_BUS
# holds its address.
listener_command() {
  LISTENER=(env HOME="$AUD_HOME" DBUS_SESSION_BUS_ADDRESS="${AUD_BUS:-}")
  if [ "$(id -u)" = 0 ]; then
    LISTENER=(runuser -u nobody -- "${LISTENER[@]}" DISPLAY="$DISPLAY" PULSE_SERVER="${PULSE_SERVER:-}" PULSE_SINK="${PULSE_SINK:-}")
  fi
}
as_listener() {
  listener_command
  "${LISTENER[@]}" "$@"
}

# start_audacious [FILE]: Audacious playing FILE (the MIDI file when none).
# Audacious looks for a session bus, and without one would have dbus-launch
# start one: it gets a bus of its own (dbus-run-session), which ends with it,
# and leaves the bus's address in AUD_HOME/bus for audtool. It runs in a
# session of its own (setsid), so CHILD_PID is the group to stop.
start_audacious() {
  cat >"$AUD_HOME/start" <<'SH'
#!/bin/sh
# On the new bus: its address for audtool, then Audacious.
printf '%s\n' "$DBUS_SESSION_BUS_ADDRESS" >"$HOME/bus.part" && mv "$HOME/bus.part" "$HOME/bus"
exec audacious -H "$1"
SH
  chmod 755 "$AUD_HOME/start"
  [ "$(id -u)" != 0 ] || chown -R nobody "$AUD_HOME"
  AUD_BUS=""
  listener_command
  setsid "${LISTENER[@]}" dbus-run-session -- "$AUD_HOME/start" "${1:-$MIDI}" >/dev/null 2>&1 &
  # The process is watched, not its group: the group exists only once
  # setsid has run in the child, which may not have happened yet.
  local leader=$!
  CHILD_PID=-$leader
  for _ in $(seq 100); do
    [ -s "$AUD_HOME/bus" ] && break
    kill -0 "$leader" 2>/dev/null || break
    sleep 0.1
  done
  [ -s "$AUD_HOME/bus" ] || die "Audacious's session bus did not start"
  AUD_BUS=$(cat "$AUD_HOME/bus")
}

bench_desktop() {
  log "idle_cpu / play wake-ups: the window and Audacious (${PLAY_SPAN} s playing, ${REST_SECONDS} s at each rest)"
  [ -n "$XVFB_PID" ] || start_xvfb
  export QT_QPA_PLATFORM=xcb
  start_openbox
  # The sound server's socket must be reachable for the unprivileged user.
  [ -z "$SESSION_DIR" ] || chmod 755 "$SESSION_DIR" "$SESSION_DIR"/pulse 2>/dev/null || true

  window_plays "$MIDI"  # the sound starts within milliseconds of the press
  sleep 5
  local ours_play ours_paused ours_stopped
  sample_rates "$CHILD_PID" "$PLAY_SPAN" && ours_play=$RATE
  player_keys Right space  # Pause
  sleep 4  # the fade, and the output's grace before it lets the stream go
  sample_rates "$CHILD_PID" "$REST_SECONDS" && ours_paused=$RATE
  player_keys Right space  # Stop
  sleep 4
  sample_rates "$CHILD_PID" "$REST_SECONDS" && ours_stopped=$RATE
  stop_pid "$CHILD_PID"

  AUD_HOME=$(mktemp -d "${TMPDIR:-/tmp}/qep-audacious.XXXXXX")
  chmod 755 "$AUD_HOME"
  mkdir -p "$AUD_HOME/.config/audacious"
  printf '[amidiplug]\nfsyn_soundfont_file=%s\n' "$SOUNDFONT" >"$AUD_HOME/.config/audacious/config"
  start_audacious
  local aud
  for _ in $(seq 100); do
    aud=$(pgrep -s "${CHILD_PID#-}" -x audacious) && break
    sleep 0.1
  done
  [ -n "$aud" ] || die "Audacious did not start"
  # The same stretch of the file as the window's: Audacious takes a while to
  # start playing after it starts.
  for _ in $(seq 300); do
    [ "$(as_listener audtool current-song-output-length-seconds 2>/dev/null || echo 0)" -ge 5 ] && break
    sleep 0.1
  done
  local theirs_play theirs_paused theirs_stopped
  sample_rates "$aud" "$PLAY_SPAN" && theirs_play=$RATE
  as_listener audtool playback-pause
  sleep 4
  sample_rates "$aud" "$REST_SECONDS" && theirs_paused=$RATE
  as_listener audtool playback-stop
  sleep 4
  sample_rates "$aud" "$REST_SECONDS" && theirs_stopped=$RATE
  as_listener audtool shutdown || true
  stop_pid "$CHILD_PID"
  CHILD_PID=""
  stop_pid "$WM_PID"
  rm -rf "$AUD_HOME"

  local state o t oc ow tc tw
  for state in stopped paused; do
    o=ours_$state t=theirs_$state
    read -r oc ow <<<"${!o}"
    read -r tc tw <<<"${!t}"
    row "idle_cpu.$state" "$oc" "ms CPU per s" "Audacious, $state" "$tc" "value<=0.5" "<= 0.5 ms per s" \
      "the window process with $(basename "$MIDI") open, $state, ${REST_SECONDS} s from 4 s after the press"
    row "idle_wakeups.$state" "$ow" "per s" "Audacious, $state" "$tw" "value<=5" "<= 5 per s" \
      "voluntary context switches of all the window process's threads"
  done
  read -r oc ow <<<"$ours_play"
  read -r tc tw <<<"$theirs_play"
  row play_cpu.steady_window "$oc" "ms CPU per s" "Audacious playing the same file" "$tc" 0.9 "ratio <= 0.9" \
    "the window process playing the file from 5 s to $((PLAY_SPAN + 5)) s, Audacious the same stretch"
  if [ -n "${FLUID_CPU_PER_S:-}" ]; then  # the render or play group ran first
    row play_cpu.steady_window_vs_floor "$oc" "ms CPU per s" "floor: fluidsynth -F CPU per s of audio" \
      "$(calc "$FLUID_CPU_PER_S * 1000" 2)" 1.1 "ratio <= 1.1" "the same figure against offline synthesis of the same file"
  fi
  row play_wakeups "$ow" "per s" "Audacious playing the same file" "$tw" "value<=20" "<= 20 per s" \
    "voluntary context switches of all the window process's threads while playing"
}
