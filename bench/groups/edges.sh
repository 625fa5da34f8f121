# shellcheck shell=bash
# The edges group: what the sound server's sink plays at the edges of
# playback (bench/edge_bench), recorded at its monitor and aligned against
# the file: frames of a WAV and of a MIDI file lost at the first Play on a
# new stream (20 runs each), and the largest step from one sample to the
# next around each command (a click; the file's own steepest is 0.025, a fade adds under
# 0.002). Expects BUILD and TMP from bench.sh, its log and die, and
# bench/lib/results.sh.

bench_edges() {
  local dir=$TMP/edges
  mkdir -p "$dir"
  log "edges (20 first Plays of a WAV and of a MIDI file, then each command once, at the sink)"
  "$BUILD/bench/edge_bench" "$dir" 20 >"$dir/out.txt" || die "edge_bench failed"
  local kind lost
  for kind in wav midi; do
    mapfile -t lost < <(awk -v k=$kind '$1 == "first_play" && $2 == k { print $4 }' "$dir/out.txt")
    [ ${#lost[@]} -gt 0 ] || die "no first-Play figures for $kind"
    row "edges.first_play_lost.$kind" "$(printf '%s\n' "${lost[@]}" | grep -cvx 0)" "first Plays" "none" "" \
      "value<=0" "0" "of ${#lost[@]} first Plays, those not heard from the file's first frame (frames lost in runs: -1 when none matched)" \
      "frames=$(json_list "${lost[@]}")"
  done
  local name step
  while read -r _ name step; do
    row "edges.step.$name" "$step" "" "none" "" "value<=0.03" "<= 0.03" \
      "the largest step between samples heard around $name in the middle of a 1 s WAV"
  done < <(awk '$1 == "command" { print $1, $2, $3 }' "$dir/out.txt")
}
