# shellcheck shell=bash
# The pipewire group: what PipeWire's servers (pipewire and pipewire-pulse,
# as Debian 12 has them, in a private runtime folder with a null sink) cost
# while a player plays through them: their wake-ups (voluntary context
# switches of all their threads) and CPU per second, for the window playing
# the MIDI file (File > Open and Play, under Xvfb and openbox), Audacious
# playing the same file and paplay a tone, one after another. Expects BUILD,
# MIDI, MEDIA, SOUNDFONT and CHILD_PID from bench.sh, its log and die,
# bench/lib/results.sh, desktop.sh's sample_rates, window_plays and
# start_audacious, and scripts/lib/session.sh's start_pipewire.

PW_SECONDS=12

bench_pipewire() {
  log "PipeWire's servers while playing: the window, Audacious, paplay (${PW_SECONDS} s each)"
  start_pipewire
  [ -n "$XVFB_PID" ] || start_xvfb
  export QT_QPA_PLATFORM=xcb
  start_openbox
  local idle ours theirs paplays
  sample_rates "$PW_SERVERS" 5 && idle=$RATE

  window_plays "$MIDI"
  sleep 3
  sample_rates "$PW_SERVERS" "$PW_SECONDS" && ours=$RATE
  stop_pid "$CHILD_PID"
  sleep 2

  AUD_HOME=$(mktemp -d "${TMPDIR:-/tmp}/qep-audacious.XXXXXX")
  chmod 755 "$AUD_HOME"
  mkdir -p "$AUD_HOME/.config/audacious"
  printf '[amidiplug]\nfsyn_soundfont_file=%s\n' "$SOUNDFONT" >"$AUD_HOME/.config/audacious/config"
  start_audacious
  sleep 4
  sample_rates "$PW_SERVERS" "$PW_SECONDS" && theirs=$RATE
  as_listener audtool shutdown || true
  stop_pid "$CHILD_PID"
  rm -rf "$AUD_HOME"
  sleep 2

  local tone=$MEDIA/tone443.wav
  [ -f "$tone" ] || sox -n -r 44100 -c 2 -b 16 "$tone" synth 90 sine 443 vol 0.5
  paplay "$tone" &
  CHILD_PID=$!
  sleep 3
  sample_rates "$PW_SERVERS" "$PW_SECONDS" && paplays=$RATE
  stop_pid "$CHILD_PID"
  CHILD_PID=""
  stop_pid "$WM_PID"

  local oc ow tc tw pc pw ic iw
  read -r oc ow <<<"$ours"
  read -r tc tw <<<"$theirs"
  read -r pc pw <<<"$paplays"
  read -r ic iw <<<"$idle"
  row pipewire_wakeups.window "$ow" "per s" "Audacious playing the same file" "$tw" 1.0 "ratio <= 1" \
    "pipewire and pipewire-pulse while the window plays $(basename "$MIDI"); paplay (a tone) $pw per s, nothing playing $iw per s"
  row pipewire_cpu.window "$oc" "ms CPU per s" "Audacious playing the same file" "$tc" - "" \
    "pipewire and pipewire-pulse while the window plays; paplay $pc ms per s, nothing playing $ic ms per s"
}
