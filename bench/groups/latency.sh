# shellcheck shell=bash
# The latency group: from a play, pause, resume, stop, Next or Prev command
# to the first sound (or to lasting silence) that the sound server plays, as
# its sink's monitor records it, for a WAV and a MIDI file
# (bench/latency_bench), through the desktop output and through SDL2 alone
# (the fallback: SDL's ALSA driver, here into ALSA's pulse plugin so the
# sink hears it). SDL cannot take back the queue it keeps ahead of the ear,
# so its commands are heard once that has played out. Expects BUILD, TMP
# and LATENCY_CYCLES from bench.sh, its log and die, and bench/lib/results.sh.

bench_latency() {
  log "play_latency_ms ($LATENCY_CYCLES cycles a file, at the sink; SDL2 through its ALSA driver and ALSA's pulse plugin)"
  latency_rows desktop "" "value<=30" "<= 30 ms"
  SDL_AUDIODRIVER=alsa AUDIODEV=pulse latency_rows sdl sdl_ - ""
}

# latency_rows OUTPUT ROW_PREFIX TARGET TARGET_TEXT
latency_rows() {
  local output=$1 prefix=$2 target=$3 ttext=$4
  local dir=$TMP/latency-$output
  mkdir -p "$dir"
  "$BUILD/bench/latency_bench" --output "$output" --cycles "$LATENCY_CYCLES" "$dir" >"$dir/out.txt"
  grep -q timeout "$dir/out.txt" && log "latency_bench timed out: $(grep timeout "$dir/out.txt" | head -3)"
  local kind action figures what
  for kind in wav midi; do
    for action in play pause resume stop next prev; do
      mapfile -t figures < <(awk -v k=$kind -v a=$action '$1 == k && $2 == a && NF == 4 { print $4 }' "$dir/out.txt")
      # A MIDI file's held notes are let go on pause, so nothing sounds on resume.
      [ ${#figures[@]} -gt 0 ] || { [ "$kind $action" = "midi resume" ] && continue; die "no latency figures for $kind $action"; }
      what="first sound"
      case $action in pause | stop | next | prev) what="silence" ;; esac
      row "play_latency_ms.${prefix}${kind}_$action" "$(median "${figures[@]}")" ms "none" "" "$target" "$ttext" \
        "$action command to the $what the sound server plays (its sink's monitor) through the $output output, median of ${#figures[@]}" \
        "ms=$(json_list "${figures[@]}")"
    done
  done
}
