# shellcheck shell=bash
# The startup group, under Xvfb: launch to the X server's MapNotify of the
# player's main window, against empty Qt windows (bench/min_window), and
# whether the player loads a SoundFont or opens the audio before its window
# maps (under strace). Expects BUILD, TMP and STARTUP_RUNS from bench.sh, its
# log and die, bench/lib/results.sh and start_xvfb from scripts/lib/session.sh.

# MAP_MS: launch to the X server's MapNotify of the named window, in ms.
map_ms() {
  local name=$1 out
  shift
  out=$("$BUILD/bench/map_wait" --name "$name" -- "$@" 2>/dev/null) || die "no window mapped for $*: $out"
  MAP_MS=$(awk '{ print $1 }' <<<"$out")
}

bench_startup() {
  log "startup_ms ($STARTUP_RUNS runs each, under Xvfb)"
  start_xvfb
  log "Xvfb on $DISPLAY"
  export QT_QPA_PLATFORM=xcb
  local player=$BUILD/src/qep98 floor=$BUILD/bench/min_window linked=$BUILD/bench/min_window_linked
  local ours=() plain=() text=() libs=() t
  # One run of each first, so the font caches and libraries are warm for all.
  map_ms "QEP '98" "$player"
  map_ms min_window "$floor" --menu-text
  map_ms min_window "$linked"
  for _ in $(seq "$STARTUP_RUNS"); do
    map_ms "QEP '98" "$player" && ours+=("$MAP_MS")
    map_ms min_window "$floor" && plain+=("$MAP_MS")
    map_ms min_window "$floor" --menu-text && text+=("$MAP_MS")
    map_ms min_window "$linked" && libs+=("$MAP_MS")
  done
  local o p m l
  o=$(median "${ours[@]}") p=$(median "${plain[@]}") m=$(median "${text[@]}") l=$(median "${libs[@]}")
  row startup_ms "$o" ms "min_window: QApplication + one empty QWidget shown" "$p" 1.2 "ratio <= 1.2" \
    "launch to the X server's MapNotify of the main window" "ours_ms=$(json_list "${ours[@]}")" "min_window_ms=$(json_list "${plain[@]}")"
  row startup_ms.vs_menu_text_window "$o" ms "min_window --menu-text: a main window with a menu bar and a label" "$m" - "" \
    "a floor that loads fonts as the player must" "ours_ms=$(json_list "${ours[@]}")" "menu_text_ms=$(json_list "${text[@]}")"
  row startup_ms.min_window_menu_text "$m" ms "min_window" "$p" - "" \
    "what fonts and a menu bar add to the floor" "menu_text_ms=$(json_list "${text[@]}")"
  row startup_ms.min_window_engine_libs "$l" ms "min_window" "$p" - "" \
    "the empty window linked against FluidSynth, SDL2 and libsndfile: what loading them at launch would add (the player loads them from its back-end module once its window has painted)" \
    "linked_ms=$(json_list "${libs[@]}")"

  # What the player touches before its window maps: every file it opens and
  # socket it connects, up to the moment of the map.
  local trace=$TMP/startup.strace mapped
  t=$("$BUILD/bench/map_wait" --name "QEP '98" -- strace -f -ttt -e trace=open,openat,connect -o "$trace" "$player" 2>/dev/null) ||
    die "the player's window did not map under strace: $t"
  mapped=$(awk '{ print $2 }' <<<"$t")
  awk -v m="$mapped" '$2 + 0 <= m + 0' "$trace" >"$trace.before"
  local sf audio
  sf=$(grep -E '\.sf[23]"' "$trace.before" | head -3 | cut -c1-200 || true)
  audio=$(grep -E 'pulse[^"]*/native|pulse/cookie|pulse/client\.conf|/dev/snd/|alsa\.conf|/dev/dsp' "$trace.before" | head -3 | cut -c1-200 || true)
  check startup.loads_soundfont_before_window "$([ -n "$sf" ] && echo yes || echo no)" no "$sf"
  check startup.opens_audio_before_window "$([ -n "$audio" ] && echo yes || echo no)" no "$audio"
}
