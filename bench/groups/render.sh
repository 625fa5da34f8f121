# shellcheck shell=bash
# The render group: CPU time to render the whole MIDI file offline, ours
# (qep-media render) against fluidsynth -F with the same settings, in total
# and per second of audio; and decoding the 3-minute WAV against sox. Leaves
# fluidsynth's CPU per second of audio in FLUID_CPU_PER_S (through bench.sh's
# keep) for the play group, which also uses render_fluidsynth. Expects BUILD,
# TMP, MIDI, SOUNDFONT, FLUID_SETTINGS, WAV_3MIN, RENDER_RUNS and
# RENDER_WAV_RUNS from bench.sh, its log and keep, and bench/lib/results.sh.

# One render run each: CPU gets its user + system seconds, and
# render_fluidsynth's DURATION the seconds of audio it wrote.
render_ours() {
  local u s
  "$BUILD/bench/cpu_time" -o "$TMP/cost" -- "$BUILD/src/tools/qep-media" render "$1" "$2" >/dev/null
  read -r u s _ _ <"$TMP/cost"
  CPU=$(calc "$u + $s")
}
render_fluidsynth() {
  local u s
  "$BUILD/bench/cpu_time" -o "$TMP/cost" -- fluidsynth -ni -q "${FLUID_SETTINGS[@]}" -T raw -O s16 \
    -F "$TMP/fluid.raw" "$SOUNDFONT" "$MIDI" >/dev/null 2>&1
  read -r u s _ _ <"$TMP/cost"
  CPU=$(calc "$u + $s")
  DURATION=$(calc "$(stat -c %s "$TMP/fluid.raw") / 4 / 44100")
}

# shellcheck disable=SC2034  # FLUID_CPU_PER_S is for the play group
bench_render() {
  log "render_cpu (MIDI: $RENDER_RUNS runs each, about 12 s a run)"
  local ours=() theirs=() ours_dur="" fs_dur=() ours_ps=() theirs_ps=()
  for _ in $(seq "$RENDER_RUNS"); do
    render_ours "$MIDI" "$TMP/ours.wav"
    ours+=("$CPU")
    ours_dur=$(soxi -D "$TMP/ours.wav")
    ours_ps+=("$(calc "$CPU / $ours_dur" 6)")
    render_fluidsynth
    theirs+=("$CPU")
    fs_dur+=("$DURATION")
    theirs_ps+=("$(calc "$CPU / $DURATION" 6)")
  done
  rm -f "$TMP/ours.wav" "$TMP/fluid.raw"
  local o t ops tps fd
  o=$(median "${ours[@]}") t=$(median "${theirs[@]}") fd=$(median "${fs_dur[@]}")
  ops=$(calc "$(median "${ours_ps[@]}") * 1000" 3) tps=$(calc "$(median "${theirs_ps[@]}") * 1000" 3)
  FLUID_CPU_PER_S=$(median "${theirs_ps[@]}")
  keep FLUID_CPU_PER_S
  row render_cpu.midi "$o" "s CPU" "fluidsynth -ni -F, FluidR3, same settings" "$t" - "" \
    "$(basename "$MIDI"), whole file: ours renders $(calc "$ours_dur" 2) s of audio, fluidsynth ${fd} s (both let the end ring out)" \
    "ours_cpu_s=$(json_list "${ours[@]}")" "fluidsynth_cpu_s=$(json_list "${theirs[@]}")" \
    "ours_audio_s=$ours_dur" "fluidsynth_audio_s=$(json_list "${fs_dur[@]}")"
  row render_cpu.midi_per_audio_s "$ops" "ms CPU per s" "fluidsynth -ni -F, per second of the audio it renders" "$tps" 1.05 "ratio <= 1.05" \
    "the same runs, each divided by the length of what it rendered (the fair comparison: the target applies here)" \
    "ours_per_s=$(json_list "${ours_ps[@]}")" "fluidsynth_per_s=$(json_list "${theirs_ps[@]}")"

  log "render_cpu.wav ($RENDER_WAV_RUNS runs each)"
  local u s
  ours=() theirs=()
  for _ in $(seq "$RENDER_WAV_RUNS"); do
    render_ours "$WAV_3MIN" /dev/null
    ours+=("$CPU")
    "$BUILD/bench/cpu_time" -o "$TMP/cost" -- sox "$WAV_3MIN" -t raw /dev/null
    read -r u s _ _ <"$TMP/cost"
    theirs+=("$(calc "$u + $s")")
  done
  o=$(median "${ours[@]}") t=$(median "${theirs[@]}")
  row render_cpu.wav "$o" "s CPU" "sox FILE -t raw /dev/null" "$t" - "" \
    "$(basename "$WAV_3MIN") (180 s, 16-bit 44.1 kHz stereo); ours decodes to float and writes a 16-bit WAV to /dev/null" \
    "ours_cpu_s=$(json_list "${ours[@]}")" "sox_cpu_s=$(json_list "${theirs[@]}")"
}
