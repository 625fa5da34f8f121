# shellcheck shell=bash
# A private sound server and display for scripts that run the player or its
# engine with nobody at the desk. start_pulse sends audio to a PulseAudio null
# sink: the running server's when it has one, else (or when given "private")
# a server of our own on a socket in a temporary folder; it exports
# SDL_AUDIODRIVER, PULSE_SINK and, for a server of our own, PULSE_SERVER, and
# leaves a line for the log in PULSE_NOTE. start_xvfb [WxHxD] starts Xvfb on a
# free display, waits until it answers and exports DISPLAY; start_openbox
# starts openbox on it and waits until it takes windows on. start_pipewire
# starts a private PipeWire with pipewire-pulse and a null sink instead of a
# PulseAudio server, and exports their PULSE_SERVER and PULSE_SINK. stop_pid ends one
# process we started (or, given -PGID, a process group); stop_tree ends every
# process under a process, whatever session or group it went to, and
# session_cleanup ends what these started and everything else under the
# script, and removes the folder (call it from the script's EXIT trap).
# Expects nothing from the script; a server that does not start ends it with
# "<script>: ...".

SESSION_DIR=""
PULSE_PID=""
PULSE_NOTE="none"
XVFB_PID=""
WM_PID=""
PW_PIDS=()

# The reason goes to GROUP_REASON too when the caller names such a file.
session_fail() {
  printf '%s: %s\n' "${0##*/}" "$*" >&2
  [ -z "${GROUP_REASON:-}" ] || printf '%s' "$*" >"$GROUP_REASON"
  exit 1
}

# Made on first use; holds the sockets and the servers' logs.
session_make_dir() {
  [ -n "$SESSION_DIR" ] || SESSION_DIR=$(mktemp -d "${TMPDIR:-/tmp}/qep-session.XXXXXX")
}

# Asks politely, then not.
stop_pid() {
  local pid=$1
  [ -n "$pid" ] || return 0
  kill -- "$pid" 2>/dev/null || return 0
  for _ in $(seq 50); do
    kill -0 -- "$pid" 2>/dev/null || break
    sleep 0.1
  done
  kill -9 -- "$pid" 2>/dev/null || true
  [ "$pid" -lt 0 ] || wait "$pid" 2>/dev/null || true
}

# Whether a process lives (a zombie has ended, it only waits to be reaped).
alive() {
  local state
  state=$(ps -o stat= -p "$1" 2>/dev/null) || return 1
  [[ $state != Z* ]]
}

# The processes under PID, one a line: its children, theirs, and so on. What
# runs this (the command substitution's shell, ps and awk) is left out.
descendants() {
  ps -e -o pid= -o ppid= | awk -v root="$1" -v self="$BASHPID" '
    { parent[$1] = $2 }
    END {
      for (p in parent) {
        q = p
        while (q != root && q != self && q in parent && q > 1) q = parent[q]
        if (q == root && p != root) print p
      }
    }'
}

# stop_tree PID: ends every process under PID (not PID itself), including
# those that went to a session or process group of their own: all are asked
# at once, then killed if they have not ended within 5 s. All are named
# before any is asked, as an orphan no longer shows whose it was.
stop_tree() {
  local pids pid
  mapfile -t pids < <(descendants "$1")
  [ ${#pids[@]} -gt 0 ] || return 0
  kill -- "${pids[@]}" 2>/dev/null || true
  local left
  for _ in $(seq 50); do
    left=""
    for pid in "${pids[@]}"; do alive "$pid" && left=$pid && break; done
    [ -n "$left" ] || break
    sleep 0.1
  done
  for pid in "${pids[@]}"; do
    alive "$pid" && kill -9 -- "$pid" 2>/dev/null
  done
  return 0
}

# shellcheck disable=SC2034  # PULSE_NOTE is for the caller
start_pulse() {
  export SDL_AUDIODRIVER=pulseaudio
  local sink=""
  if [ "${1:-}" != private ] && pactl info >/dev/null 2>&1; then
    sink=$(pactl list short sinks | awk '$3 ~ /null-sink/ { print $2; exit }')
  fi
  if [ -n "$sink" ]; then
    PULSE_NOTE="running server, null sink $sink"
  else
    session_make_dir
    local dir=$SESSION_DIR/pulse
    mkdir -p "$dir"
    PULSE_RUNTIME_PATH=$dir/run PULSE_STATE_PATH=$dir/state \
      pulseaudio -n --daemonize=no --exit-idle-time=-1 --use-pid-file=no --disallow-exit \
      -L "module-native-protocol-unix socket=$dir/native auth-anonymous=1" \
      -L "module-null-sink sink_name=qep_null" >"$dir/log" 2>&1 &
    PULSE_PID=$!
    export PULSE_SERVER=unix:$dir/native
    sink=qep_null
    for _ in $(seq 100); do
      pactl info >/dev/null 2>&1 && break
      kill -0 "$PULSE_PID" 2>/dev/null || break
      sleep 0.1
    done
    pactl info >/dev/null 2>&1 || session_fail "PulseAudio did not start: $(cat "$dir/log")"
    PULSE_NOTE="private server started by ${0##*/}, null sink $sink"
  fi
  export PULSE_SINK=$sink
}

# Xvfb picks a free display and writes its number to -displayfd once it
# accepts connections.
start_xvfb() {
  session_make_dir
  local fdfile=$SESSION_DIR/xvfb.display log=$SESSION_DIR/xvfb.log
  : >"$fdfile"
  Xvfb -displayfd 3 -screen 0 "${1:-1280x1024x24}" -nolisten tcp 3>"$fdfile" >"$log" 2>&1 &
  XVFB_PID=$!
  for _ in $(seq 100); do
    [ -s "$fdfile" ] && break
    kill -0 "$XVFB_PID" 2>/dev/null || break
    sleep 0.1
  done
  [ -s "$fdfile" ] || session_fail "Xvfb did not start: $(cat "$log")"
  DISPLAY=":$(tr -d '\n' <"$fdfile")"
  export DISPLAY
}

# Openbox names itself on the display before it has loaded its theme and
# fonts, and a window mapped in between may never be managed nor shown; it
# runs its start-up command once it is ready for windows.
start_openbox() {
  session_make_dir
  local ready=$SESSION_DIR/openbox.ready
  rm -f "$ready"
  openbox --sm-disable --startup "touch $ready" >"$SESSION_DIR/openbox.log" 2>&1 &
  WM_PID=$!
  for _ in $(seq 300); do
    [ -e "$ready" ] && return 0
    kill -0 "$WM_PID" 2>/dev/null || break
    sleep 0.1
  done
  session_fail "openbox did not start: $(cat "$SESSION_DIR/openbox.log")"
}

# A private PipeWire (pipewire, wireplumber, pipewire-pulse) in a runtime
# folder of its own, with a session bus of its own and a null sink qep_null;
# exports PULSE_SERVER (pipewire-pulse's socket) and PULSE_SINK, and leaves
# the two servers' ids in PW_SERVERS. Unprivileged users may connect.
start_pipewire() {
  session_make_dir
  local dir=$SESSION_DIR/pipewire
  mkdir -p "$dir/run"
  chmod 755 "$SESSION_DIR" "$dir" "$dir/run"
  # Not forked away, so it stays among the processes under the script.
  : >"$dir/bus.address"
  dbus-daemon --session --nofork --address="unix:path=$dir/bus" --print-address=3 3>"$dir/bus.address" \
    >"$dir/bus.log" 2>&1 &
  PW_PIDS=($!)
  for _ in $(seq 100); do
    [ -s "$dir/bus.address" ] && break
    kill -0 "${PW_PIDS[0]}" 2>/dev/null || break
    sleep 0.1
  done
  [ -s "$dir/bus.address" ] || session_fail "PipeWire's session bus did not start: $(cat "$dir/bus.log")"
  local env=(env XDG_RUNTIME_DIR="$dir/run" DBUS_SESSION_BUS_ADDRESS="unix:path=$dir/bus")
  "${env[@]}" pipewire >"$dir/pipewire.log" 2>&1 &
  PW_PIDS+=($!)
  local pipewire=$!
  sleep 0.5
  "${env[@]}" wireplumber >"$dir/wireplumber.log" 2>&1 &
  PW_PIDS+=($!)
  "${env[@]}" pipewire-pulse >"$dir/pipewire-pulse.log" 2>&1 &
  PW_PIDS+=($!)
  PW_SERVERS="$pipewire $!"
  export PULSE_SERVER=unix:$dir/run/pulse/native
  for _ in $(seq 100); do
    pactl info >/dev/null 2>&1 && break
    sleep 0.1
  done
  pactl info >/dev/null 2>&1 || session_fail "PipeWire did not start: $(cat "$dir"/*.log)"
  chmod 755 "$dir/run/pulse"
  pactl load-module module-null-sink sink_name=qep_null >/dev/null
  pactl set-default-sink qep_null
  export PULSE_SINK=qep_null
}

session_cleanup() {
  local pid
  for pid in "${PW_PIDS[@]}"; do stop_pid "$pid"; done
  PW_PIDS=()
  stop_pid "$WM_PID"
  stop_pid "$XVFB_PID"
  stop_pid "$PULSE_PID"
  WM_PID="" XVFB_PID="" PULSE_PID=""
  # Whatever else the script started and left.
  stop_tree "$BASHPID"
  [ -z "$SESSION_DIR" ] || rm -rf "$SESSION_DIR"
  SESSION_DIR=""
}
