# shellcheck shell=bash
# The play group: CPU time and peak RSS of qep-media playing the MIDI file
# to the PulseAudio null sink for PLAY_SECONDS, against fluidsynth rendering
# the same audio (the floor) and playing it. The floor comes from the render
# group's FLUID_CPU_PER_S, or from render_fluidsynth (render.sh, sourced
# first) when that group did not run. Expects BUILD, TMP, MIDI, SOUNDFONT,
# FLUID_SETTINGS, PLAY_SECONDS, PLAY_RUNS and RENDER_RUNS from bench.sh, its
# log, die, keep and CHILD_PID (which its cleanup stops), bench/lib/results.sh and
# stop_pid from scripts/lib/session.sh.

# Runs a player for PLAY_SECONDS; SAMPLE="cpu_at_5s cpu_at_end vmhwm_kB".
sample_player() {
  "$@" >/dev/null 2>&1 &
  CHILD_PID=$!
  local start c5 c20 hwm
  start=$(date +%s.%N)
  sleep 5
  kill -0 "$CHILD_PID" 2>/dev/null || die "$1 ended early"
  c5=$(proc_cpu "$CHILD_PID")
  sleep "$(calc "$PLAY_SECONDS - ($(date +%s.%N) - $start)")"
  kill -0 "$CHILD_PID" 2>/dev/null || die "$1 ended early"
  c20=$(proc_cpu "$CHILD_PID")
  hwm=$(proc_hwm "$CHILD_PID")
  stop_pid "$CHILD_PID"
  CHILD_PID=""
  SAMPLE="$c5 $c20 $hwm"
}

# FIRST_CPU: CPU seconds fluidsynth -F has used by the time it has written
# PLAY_SECONDS of audio, SoundFont loading included (as for a player).
fluidsynth_first_seconds() {
  local out=$TMP/first.raw need=$((PLAY_SECONDS * 44100 * 4)) size=0
  rm -f "$out"
  fluidsynth -ni -q "${FLUID_SETTINGS[@]}" -T raw -O s16 -F "$out" "$SOUNDFONT" "$MIDI" >/dev/null 2>&1 &
  CHILD_PID=$!
  while [ "$size" -lt "$need" ]; do
    kill -0 "$CHILD_PID" 2>/dev/null || die "fluidsynth ended before ${PLAY_SECONDS} s of audio"
    size=$(stat -c %s "$out" 2>/dev/null || echo 0)
  done
  FIRST_CPU=$(proc_cpu "$CHILD_PID")
  stop_pid "$CHILD_PID"
  CHILD_PID=""
  rm -f "$out"
}

bench_play() {
  log "play_cpu / play_rss ($PLAY_RUNS runs each of ${PLAY_SECONDS} s)"
  local ours=() ours_rss=() ours_steady=() theirs=() theirs_rss=() theirs_steady=() first=() c5 c20 hwm
  for _ in $(seq "$PLAY_RUNS"); do
    fluidsynth_first_seconds
    first+=("$FIRST_CPU")
    sample_player "$BUILD/src/tools/qep-media" play "$MIDI"
    read -r c5 c20 hwm <<<"$SAMPLE"
    ours+=("$c20") ours_rss+=("$(calc "$hwm / 1024" 1)") ours_steady+=("$(calc "($c20 - $c5) / ($PLAY_SECONDS - 5)" 5)")
    sample_player fluidsynth -a pulseaudio -z 1024 -ni -q "${FLUID_SETTINGS[@]}" "$SOUNDFONT" "$MIDI"
    read -r c5 c20 hwm <<<"$SAMPLE"
    theirs+=("$c20") theirs_rss+=("$(calc "$hwm / 1024" 1)") theirs_steady+=("$(calc "($c20 - $c5) / ($PLAY_SECONDS - 5)" 5)")
  done
  local o t floor os ts
  if [ -z "${FLUID_CPU_PER_S:-}" ]; then  # the render group did not run
    local per_s=()
    for _ in $(seq "$RENDER_RUNS"); do
      render_fluidsynth
      per_s+=("$(calc "$CPU / $DURATION" 6)")
    done
    FLUID_CPU_PER_S=$(median "${per_s[@]}")
    keep FLUID_CPU_PER_S
  fi
  o=$(median "${ours[@]}") t=$(median "${theirs[@]}")
  floor=$(calc "$FLUID_CPU_PER_S * $PLAY_SECONDS" 3)
  row play_cpu "$o" "s CPU" "floor: fluidsynth -F CPU for ${PLAY_SECONDS} s of audio (whole-file figure scaled)" "$floor" 1.1 "ratio <= 1.1" \
    "qep-media play $(basename "$MIDI"), FluidR3, PulseAudio null sink; CPU at ${PLAY_SECONDS} s after launch, start-up included (the scaled floor spreads fluidsynth's SoundFont load over the whole file)" \
    "ours_cpu_s=$(json_list "${ours[@]}")"
  row "play_cpu.vs_fluidsynth_first_${PLAY_SECONDS}s" "$o" "s CPU" "fluidsynth -F CPU until it has written the first ${PLAY_SECONDS} s, SoundFont load included" \
    "$(median "${first[@]}")" 1.1 "ratio <= 1.1" "the floor measured rather than scaled: both pay the SoundFont load once" \
    "ours_cpu_s=$(json_list "${ours[@]}")" "fluidsynth_first_cpu_s=$(json_list "${first[@]}")"
  row play_cpu.vs_fluidsynth_play "$o" "s CPU" "fluidsynth -a pulseaudio -z 1024 playing the same file" "$t" - "" \
    "both from launch to ${PLAY_SECONDS} s" "ours_cpu_s=$(json_list "${ours[@]}")" "fluidsynth_cpu_s=$(json_list "${theirs[@]}")"
  os=$(calc "$(median "${ours_steady[@]}") * 1000" 2) ts=$(calc "$(median "${theirs_steady[@]}") * 1000" 2)
  row play_cpu.steady "$os" "ms CPU per s" "floor: fluidsynth -F CPU per s of audio" "$(calc "$FLUID_CPU_PER_S * 1000" 2)" - "" \
    "from 5 s to ${PLAY_SECONDS} s after launch (start-up left out); fluidsynth playing: $ts ms/s" \
    "ours_per_s=$(json_list "${ours_steady[@]}")" "fluidsynth_play_per_s=$(json_list "${theirs_steady[@]}")"
  o=$(median "${ours_rss[@]}") t=$(median "${theirs_rss[@]}")
  row play_rss "$o" MB "fluidsynth -a pulseaudio playing the same file (VmHWM)" "$t" "value<=80" "<= 80 MB" \
    "peak RSS (VmHWM) after ${PLAY_SECONDS} s" "ours_mb=$(json_list "${ours_rss[@]}")" "fluidsynth_mb=$(json_list "${theirs_rss[@]}")"
}
