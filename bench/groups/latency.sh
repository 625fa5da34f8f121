# shellcheck shell=bash
# The latency group: from a play, pause, resume, stop, Next or Prev command
# to the first sound (or to lasting silence) that the sound server plays, as
# its sink's monitor records it, for a WAV and a MIDI file
# (bench/latency_bench). Expects BUILD, TMP and LATENCY_CYCLES from
# bench.sh, its log and die, and bench/lib/results.sh.

bench_latency() {
  log "play_latency_ms ($LATENCY_CYCLES cycles a file, at the sink)"
  local dir=$TMP/latency
  mkdir -p "$dir"
  "$BUILD/bench/latency_bench" --cycles "$LATENCY_CYCLES" "$dir" >"$dir/out.txt"
  grep -q timeout "$dir/out.txt" && log "latency_bench timed out: $(grep timeout "$dir/out.txt" | head -3)"
  local kind action figures what
  for kind in wav midi; do
    for action in play pause resume stop next prev; do
      mapfile -t figures < <(awk -v k=$kind -v a=$action '$1 == k && $2 == a && NF == 4 { print $4 }' "$dir/out.txt")
      # A MIDI file's held notes are let go on pause, so nothing sounds on resume.
      [ ${#figures[@]} -gt 0 ] || { [ "$kind $action" = "midi resume" ] && continue; die "no latency figures for $kind $action"; }
      what="first sound"
      case $action in pause | stop | next | prev) what="silence" ;; esac
      row "play_latency_ms.${kind}_$action" "$(median "${figures[@]}")" ms "none" "" "value<=30" "<= 30 ms" \
        "$action command to the $what the sound server plays (its sink's monitor), median of ${#figures[@]}" \
        "ms=$(json_list "${figures[@]}")"
    done
  done
}
