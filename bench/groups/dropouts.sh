# shellcheck shell=bash
# The dropouts group: a steady 443 Hz tone played while other programs churn
# memory and keep both cores busy (stress-ng: two workers allocating and
# touching 256 MB each, and four CPU workers: three workers a core),
# recorded from the sink's monitor for DROPOUT_SECONDS; the 5 ms blocks in
# which the tone fell silent are counted (bench/silent_blocks). The window
# (File > Open and Play, under Xvfb and openbox), then Audacious, paplay,
# the engine through SDL2 alone (its ALSA and its PulseAudio driver) and
# the engine pressing Prev, under the same load. Expects BUILD, TMP, MEDIA and CHILD_PID from
# bench.sh, its log and die, bench/lib/results.sh, desktop.sh's
# window_plays, start_audacious and as_listener, and scripts/lib/session.sh.

DROPOUT_SECONDS=60

# DROPS="silent_blocks seconds" for whatever plays now, under load.
record_under_load() {
  local raw=$TMP/dropouts.raw stress rec
  stress-ng --vm 2 --vm-bytes 256M --cpu 4 --timeout $((DROPOUT_SECONDS + 10))s >/dev/null 2>&1 &
  stress=$!
  sleep 3
  parec -d "$PULSE_SINK.monitor" --format=float32le --rate=44100 --channels=2 --raw >"$raw" &
  rec=$!
  sleep "$DROPOUT_SECONDS"
  kill "$rec" 2>/dev/null
  wait "$rec" 2>/dev/null || true
  stop_pid "$stress"
  DROPS=$("$BUILD/bench/silent_blocks" "$raw")
  rm -f "$raw"
}

bench_dropouts() {
  log "dropouts under load: the window, Audacious, paplay (${DROPOUT_SECONDS} s each)"
  local tone=$MEDIA/tone443.wav
  [ -f "$tone" ] || sox -n -r 44100 -c 2 -b 16 "$tone" synth $((DROPOUT_SECONDS + 30)) sine 443 vol 0.5
  [ -n "$XVFB_PID" ] || start_xvfb
  export QT_QPA_PLATFORM=xcb
  start_openbox
  [ -z "$SESSION_DIR" ] || chmod 755 "$SESSION_DIR" "$SESSION_DIR"/pulse 2>/dev/null || true

  window_plays "$tone"
  sleep 1
  local ours theirs paplays
  record_under_load && ours=$DROPS
  stop_pid "$CHILD_PID"

  AUD_HOME=$(mktemp -d "${TMPDIR:-/tmp}/qep-audacious.XXXXXX")
  chmod 755 "$AUD_HOME" && chmod 644 "$tone"
  start_audacious "$tone"
  sleep 2
  record_under_load && theirs=$DROPS
  as_listener audtool shutdown || true
  stop_pid "$CHILD_PID"
  rm -rf "$AUD_HOME"

  paplay "$tone" &
  CHILD_PID=$!
  sleep 1
  record_under_load && paplays=$DROPS
  stop_pid "$CHILD_PID"

  # The fallback: SDL2 alone, on SDL's ALSA driver as the player has it
  # where no sound server answers, into ALSA's pulse plugin so the sink
  # hears it (the plugin hands the server the buffer SDL asked the card
  # for); then on SDL's PulseAudio driver, which SDL_AUDIODRIVER may name.
  local sdls sdlpulses
  SDL_AUDIODRIVER=alsa AUDIODEV=pulse "$BUILD/bench/latency_bench" --output sdl --play "$tone" $((DROPOUT_SECONDS + 15)) &
  CHILD_PID=$!
  sleep 1
  record_under_load && sdls=$DROPS
  stop_pid "$CHILD_PID"
  SDL_AUDIODRIVER=pulseaudio "$BUILD/bench/latency_bench" --output sdl --play "$tone" $((DROPOUT_SECONDS + 15)) &
  CHILD_PID=$!
  sleep 1
  record_under_load && sdlpulses=$DROPS
  stop_pid "$CHILD_PID"
  CHILD_PID=""

  # Prev pressed every second into a 24-bit tone, under the same load: the
  # refill after each press must find the file decoded.
  local tone24=$MEDIA/tone443_24.wav prevs
  [ -f "$tone24" ] || sox -n -r 44100 -c 2 -b 24 "$tone24" synth 30 sine 443 vol 0.5
  "$BUILD/bench/latency_bench" --play "$tone24" $((DROPOUT_SECONDS + 15)) --prev-every 1000 >"$TMP/prevs.txt" &
  CHILD_PID=$!
  sleep 1
  record_under_load && prevs=$DROPS
  stop_pid "$CHILD_PID"
  CHILD_PID=""
  local presses
  presses=$(wc -l <"$TMP/prevs.txt")
  stop_pid "$WM_PID"

  local o os t ts p ps
  read -r o os <<<"$ours"
  read -r t ts <<<"$theirs"
  read -r p ps <<<"$paplays"
  row dropouts.window "$o" "silent 5 ms blocks" "Audacious, the same tone and load" "$t" "value<=0" "0" \
    "the window playing a steady tone under stress-ng --vm 2 --vm-bytes 256M --cpu 4; ${os} s recorded (Audacious ${ts} s)"
  row dropouts.paplay "$p" "silent 5 ms blocks" "Audacious" "$t" - "" "paplay's default buffer, the same tone and load; ${ps} s recorded"
  local v vs
  read -r v vs <<<"$prevs"
  row dropouts.prev "$v" "silent 5 ms blocks" "none" "" "value<=0" "0" \
    "the engine playing a 24-bit tone, Prev pressed each second ($presses presses in all), the same load; ${vs} s recorded"
  local s ss
  read -r s ss <<<"$sdls"
  row dropouts.sdl "$s" "silent 5 ms blocks" "Audacious" "$t" "value<=0" "0" \
    "the engine through the SDL2 fallback alone (bench/latency_bench --output sdl) on SDL's ALSA driver, into ALSA's pulse plugin, the same tone and load; ${ss} s recorded"
  read -r s ss <<<"$sdlpulses"
  row dropouts.sdl_pulse "$s" "silent 5 ms blocks" "Audacious" "$t" "value<=0" "0" \
    "the same through SDL's PulseAudio driver (SDL_AUDIODRIVER=pulseaudio); ${ss} s recorded"
}
