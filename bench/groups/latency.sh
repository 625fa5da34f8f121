# shellcheck shell=bash
# The latency group: from a play, pause, stop or resume command to the first
# frame that shows it handed to the desktop output (the sound server, else
# SDL), plus the audio that output plays before a buffer it asked for, for a WAV and a
# MIDI file (bench/latency_bench). Expects BUILD, TMP and LATENCY_CYCLES from
# bench.sh, its log and die, and bench/lib/results.sh.

bench_latency() {
  log "play_latency_ms ($LATENCY_CYCLES cycles a file)"
  local dir=$TMP/latency
  mkdir -p "$dir"
  "$BUILD/bench/latency_bench" --cycles "$LATENCY_CYCLES" "$dir" >"$dir/out.txt"
  grep -q timeout "$dir/out.txt" && log "latency_bench timed out: $(grep timeout "$dir/out.txt" | head -3)"
  local kind action totals handed buffer target ttext
  for kind in wav midi; do
    for action in play pause stop resume; do
      mapfile -t totals < <(awk -v k=$kind -v a=$action '$1 == k && $2 == a && NF == 7 { print $7 }' "$dir/out.txt")
      mapfile -t handed < <(awk -v k=$kind -v a=$action '$1 == k && $2 == a && NF == 7 { print $4 + $5 }' "$dir/out.txt")
      [ ${#totals[@]} -gt 0 ] || die "no latency figures for $kind $action"
      buffer=$(awk -v k=$kind '$1 == k && NF == 7 { print $6; exit }' "$dir/out.txt")
      target="value<=30" ttext="<= 30 ms"
      [ $action = resume ] && target="-" ttext=""
      local what="first non-silent frame"
      [ $action = pause ] || [ $action = stop ] && what="first silent frame"
      row "play_latency_ms.${kind}_$action" "$(median "${totals[@]}")" ms "the audio the output queues in front of a requested buffer (the least any player gets through it)" "$buffer" "$target" "$ttext" \
        "$action command to the $what handed to the output ($(median "${handed[@]}") ms median) + the audio queued in front of it ($buffer ms)" \
        "total_ms=$(json_list "${totals[@]}")" "handed_ms=$(json_list "${handed[@]}")"
    done
  done
}
