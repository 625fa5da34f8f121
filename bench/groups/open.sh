# shellcheck shell=bash
# The open group: how long the engine takes to open the MIDI file and the
# hour-long WAV (bench/open_bench), in a fresh process and after, offline and
# with the SDL sink, against reading the file's bytes; a dense MIDI file's
# cost in time and memory; the same for MIDI files of the worst shapes;
# what a seek costs in the dense file while it plays; and the open, first
# sound, seeks and memory of dense files of 16 to 64 MB. Expects BUILD, TMP,
# MIDI, WAV_LONG and OPEN_RUNS from bench.sh, its log, and
# bench/lib/results.sh.

bench_open() {
  log "open_ms"
  cat "$MIDI" "$WAV_LONG" >/dev/null  # in the page cache, as for any recently used file
  local kind file mode cold warm read output line
  for kind in midi wav; do
    file=$MIDI
    [ $kind = wav ] && file=$WAV_LONG
    for mode in offline output; do
      cold=() warm=() read=() output=()
      for _ in $(seq "$OPEN_RUNS"); do
        local args=(--settle-ms 500)
        [ $mode = output ] && args+=(--output)
        line=$("$BUILD/bench/open_bench" "${args[@]}" "$file")
        cold+=("$(awk '{ print $2 }' <<<"$line")")
        warm+=("$(awk '{ print $3 }' <<<"$line")")
        read+=("$(awk '{ print $4 }' <<<"$line")")
        output+=("$(awk '{ print $5 }' <<<"$line")")
      done
      local suffix="" note="engine open, offline sink"
      if [ $mode = output ]; then
        suffix="_with_output"
        note="engine open with the SDL sink, as in the player"
      fi
      local c w r target="-" ttext=""
      c=$(median "${cold[@]}") w=$(median "${warm[@]}") r=$(median "${read[@]}")
      if [ $kind = midi ]; then target="value<=10" ttext="<= 10 ms"; fi
      row "open_ms.${kind}_cold$suffix" "$c" ms "reading the file's bytes" "$r" "$target" "$ttext" \
        "$note; first open in a fresh process; $(basename "$file")" "cold=$(json_list "${cold[@]}")" "read=$(json_list "${read[@]}")"
      row "open_ms.${kind}_warm$suffix" "$w" ms "reading the file's bytes" "$r" - "" \
        "$note; median of 9 opens after the first, per process" "warm=$(json_list "${warm[@]}")" "read=$(json_list "${read[@]}")"
      if [ $mode = output ]; then
        row "open_ms.${kind}_output_warm_up" "$(median "${output[@]}")" ms "" "" - "" \
          "opening the audio output (SDL on PulseAudio) after the first open (warmUpOutput), on the owner thread, as the player does just after a file opens" \
          "output=$(json_list "${output[@]}")"
      fi
    done
  done
  bench_open_dense_midi
  bench_open_midi_shapes
  bench_seek_midi
  bench_first_play_midi
  bench_dense_sizes_midi
}

# A dense MIDI file (a million notes in 16 tracks, 7 MB, written by
# bench/midi_read_bench) read into the sequencer's events, against reading
# its bytes: time and peak memory, each run in a fresh process. Before the
# reader handed events out without a list of its own, a file like it took
# about 0.5 s and 110 MB; the goal is a quarter of that time and 64 MB.
bench_open_dense_midi() {
  log "open_ms.midi_dense"
  local file=$TMP/dense.mid line times=() peaks=() read=() read_peaks=()
  "$BUILD/bench/midi_read_bench" --write-dense "$file"
  cat "$file" >/dev/null
  for _ in $(seq "$OPEN_RUNS"); do
    line=$("$BUILD/bench/midi_read_bench" "$file")
    times+=("$(awk '{ print $1 }' <<<"$line")") peaks+=("$(awk '{ print $2 }' <<<"$line")")
    line=$("$BUILD/bench/midi_read_bench" --bytes "$file")
    read+=("$(awk '{ print $1 }' <<<"$line")") read_peaks+=("$(awk '{ print $2 }' <<<"$line")")
  done
  row open_ms.midi_dense "$(median "${times[@]}")" ms "reading the file's bytes" "$(median "${read[@]}")" "value<=125" "<= 125 ms" \
    "reading and parsing $(stat -c %s "$file") bytes into 2 million events" \
    "open_ms=$(json_list "${times[@]}")" "read_ms=$(json_list "${read[@]}")"
  row open_peak_mb.midi_dense "$(median "${peaks[@]}")" MB "reading the file's bytes (VmHWM)" "$(median "${read_peaks[@]}")" \
    "value<=64" "<= 64 MB" "peak RSS of the same processes" \
    "open_mb=$(json_list "${peaks[@]}")" "read_mb=$(json_list "${read_peaks[@]}")"
}

# The worst shapes of MIDI file the player opens, and some it refuses
# (tests/support/midi_shapes.h: many tracks against a million tempo changes,
# a tempo change at every tick, every event at one tick, ...), each read into
# the sequencer's events in a fresh process: each must open, or be refused,
# within 1 s and 64 MB. Before the tempo maps were searched from each
# track's last place, tracks_x_tempo_changes (the 7.9 MB file) took over a
# minute and 104 MB to open.
bench_open_midi_shapes() {
  log "open_ms.midi_shape"
  local name file=$TMP/shape.mid line times peaks outcome
  for name in $("$BUILD/bench/midi_read_bench" --shapes); do
    "$BUILD/bench/midi_read_bench" --write-shape "$name" "$file"
    cat "$file" >/dev/null
    times=() peaks=()
    for _ in $(seq "$OPEN_RUNS"); do
      line=$("$BUILD/bench/midi_read_bench" "$file" 2>/dev/null)
      times+=("$(awk '{ print $1 }' <<<"$line")") peaks+=("$(awk '{ print $2 }' <<<"$line")")
    done
    outcome="opens with $(awk '{ print $3 }' <<<"$line") events"
    [ "$(awk '{ print $3 }' <<<"$line")" = -1 ] && outcome="refused"
    row "open_ms.midi_shape.$name" "$(median "${times[@]}")" ms "" "" "value<=1000" "<= 1 s" \
      "$outcome; $(stat -c %s "$file") bytes; reading and parsing into the sequencer's events" \
      "open_ms=$(json_list "${times[@]}")"
    row "open_peak_mb.midi_shape.$name" "$(median "${peaks[@]}")" MB "" "" "value<=64" "<= 64 MB" \
      "peak RSS (VmHWM) of the same processes" "open_mb=$(json_list "${peaks[@]}")"
  done
}

# A seek to the middle of the dense file while it plays, offline
# (bench/seek_bench: engine.seek() halts, moves and restarts the sequencer,
# which brings the channels to the new position); the median of 9 seeks in
# each of OPEN_RUNS processes. The same for a file of as many events where
# half are pitch bends and expression changes, where every seek used to
# replay a million of them (353 ms).
bench_seek_midi() {
  log "seek_ms"
  local kind file line medians maxes
  "$BUILD/bench/midi_read_bench" --write-controllers "$TMP/controllers.mid"
  for kind in dense controllers; do
    file=$TMP/$kind.mid
    medians=() maxes=()
    for _ in $(seq "$OPEN_RUNS"); do
      line=$("$BUILD/bench/seek_bench" --seeks 9 --at 0.5 "$file")
      medians+=("$(awk '{ print $1 }' <<<"$line")") maxes+=("$(awk '{ print $2 }' <<<"$line")")
    done
    row "seek_ms.midi_$kind" "$(median "${medians[@]}")" ms "" "" "value<=20" "<= 20 ms" \
      "engine seek to the middle while playing, median of 9 per process; $(basename "$file")" \
      "median_ms=$(json_list "${medians[@]}")" "max_ms=$(json_list "${maxes[@]}")"
  done
}

# What the first Play of a large or stormy MIDI file costs, once the player
# has had a moment (1.5 s) to prepare it after the open: a dense file of 3.9
# million events (13.6 MB), and a million GS resets, GS part parameters or
# controller changes. Each against reading the file's bytes, with the open,
# the Play right after the open (which waits for the preparation), the
# longest seek, and what the open adds to qep-media's peak RSS against the
# file's size. Before the sequencer prepared in the background, the first
# Play of a 1.6 M-event file took 155 ms and of the million resets 63 s;
# a seek among the resets took up to 33 ms; the dense file was refused.
bench_first_play_midi() {
  log "first_play_ms"
  local kind file line read first unprepared opened seekmax size base rss
  "$BUILD/bench/midi_read_bench" --write-notes 1950000 "$TMP/notes.mid"
  for kind in resets sysex controllers; do "$BUILD/bench/midi_read_bench" --write-storm $kind 1000000 "$TMP/$kind.mid"; done
  "$BUILD/bench/midi_read_bench" --write-notes 16 "$TMP/tiny.mid"
  base=$(/usr/bin/time -f %M "$BUILD/src/tools/qep-media" info "$TMP/tiny.mid" 2>&1 >/dev/null | tail -1)
  for kind in notes resets sysex controllers; do
    file=$TMP/$kind.mid
    cat "$file" >/dev/null
    read=() first=() unprepared=() opened=() seekmax=() rss=()
    for _ in $(seq "$OPEN_RUNS"); do
      read+=("$("$BUILD/bench/midi_read_bench" --bytes "$file" | awk '{ print $1 }')")
      line=$("$BUILD/bench/seek_bench" --seeks 5 --think-ms 1500 "$file")
      first+=("$(awk '{ print $3 }' <<<"$line")") seekmax+=("$(awk '{ print $2 }' <<<"$line")")
      opened+=("$(awk '{ print $4 }' <<<"$line")")
      line=$("$BUILD/bench/seek_bench" --seeks 1 "$file")
      unprepared+=("$(awk '{ print $3 }' <<<"$line")")
      rss+=("$(/usr/bin/time -f %M "$BUILD/src/tools/qep-media" info "$file" 2>&1 >/dev/null | tail -1)")
    done
    size=$(stat -c %s "$file")
    local r
    r=$(median "${read[@]}")
    row "first_play_ms.midi_$kind" "$(median "${first[@]}")" ms "reading the file's bytes" "$r" "value<=30" "<= 30 ms" \
      "engine play() 1.5 s after the open, offline; $size bytes" "first_play_ms=$(json_list "${first[@]}")" "read_ms=$(json_list "${read[@]}")"
    row "play_unprepared_ms.midi_$kind" "$(median "${unprepared[@]}")" ms "reading the file's bytes" "$r" - "" \
      "engine play() at once after the open: waits for the preparation" "play_ms=$(json_list "${unprepared[@]}")"
    row "open_ms.midi_$kind" "$(median "${opened[@]}")" ms "reading the file's bytes" "$r" \
      "value<=$(calc "1000 * $size / 16777216" 0)" "<= 1 s per 16 MB" "engine open, offline sink" \
      "open_ms=$(json_list "${opened[@]}")"
    row "seek_max_ms.midi_$kind" "$(median "${seekmax[@]}")" ms "" "" "value<=20" "<= 20 ms" \
      "longest of 5 seeks to the middle while playing" "max_ms=$(json_list "${seekmax[@]}")"
    local added=()
    for line in "${rss[@]}"; do added+=("$(calc "($line - $base) / 1024" 1)"); done
    row "open_rss_mb.midi_$kind" "$(median "${added[@]}")" MB "the file's size" "$(calc "$size / 1048576" 1)" \
      "value<=$(calc "$size / 1048576 + 16" 1)" "<= the file's size + 16 MB" \
      "qep-media info's peak RSS with the file less with a file of 32 events ($(calc "$base / 1024" 1) MB)" \
      "added_mb=$(json_list "${added[@]}")"
  done
}

# Dense-note files of 16, 32 and 64 MB (bench/midi_read_bench
# --write-megabytes): the open, the first sound after a Play at once after
# the open and after a Play 1.5 s later, the first sound after a pause, the
# longest of 5 seeks to the middle while playing (all offline,
# bench/seek_bench), and what the open adds to qep-media's peak RSS against
# the file's size. A file the engine refuses is a check that fails, with the
# reason.
bench_dense_sizes_midi() {
  log "dense sizes"
  local mb file size base line at_once waited resumed opened seekmax rss reason
  "$BUILD/bench/midi_read_bench" --write-notes 16 "$TMP/tiny.mid"
  base=$(/usr/bin/time -f %M "$BUILD/src/tools/qep-media" info "$TMP/tiny.mid" 2>&1 >/dev/null | tail -1)
  for mb in 16 32 64; do
    file=$TMP/dense_${mb}mb.mid
    "$BUILD/bench/midi_read_bench" --write-megabytes "$mb" "$file"
    cat "$file" >/dev/null
    size=$(stat -c %s "$file")
    if ! reason=$("$BUILD/bench/seek_bench" --seeks 1 "$file" 2>&1 >/dev/null); then
      check "midi_dense_${mb}mb.plays" no yes "$size bytes: ${reason:-seek_bench failed}"
      rm -f "$file"
      continue
    fi
    check "midi_dense_${mb}mb.plays" yes yes "$size bytes"
    at_once=() waited=() resumed=() opened=() seekmax=() rss=()
    for _ in $(seq "$OPEN_RUNS"); do
      line=$("$BUILD/bench/seek_bench" --seeks 5 "$file")
      at_once+=("$(awk '{ print $5 }' <<<"$line")") opened+=("$(awk '{ print $4 }' <<<"$line")")
      seekmax+=("$(awk '{ print $2 }' <<<"$line")") resumed+=("$(awk '{ print $6 }' <<<"$line")")
      line=$("$BUILD/bench/seek_bench" --seeks 1 --think-ms 1500 "$file")
      waited+=("$(awk '{ print $5 }' <<<"$line")")
      rss+=("$(/usr/bin/time -f %M "$BUILD/src/tools/qep-media" info "$file" 2>&1 >/dev/null | tail -1)")
    done
    local name=midi_dense_${mb}mb added=()
    row "open_ms.$name" "$(median "${opened[@]}")" ms "" "" "value<=$(calc "1000 * $size / 16777216" 0)" \
      "<= 1 s per 16 MB" "engine open, offline sink; $size bytes" "open_ms=$(json_list "${opened[@]}")"
    row "first_sound_ms.${name}_at_once" "$(median "${at_once[@]}")" ms "" "" "value<=30" "<= 30 ms" \
      "engine play() at once after the open to the first sound, offline (a fresh process: the SoundFont is still loading)" \
      "first_sound_ms=$(json_list "${at_once[@]}")"
    row "first_sound_ms.${name}_after_wait" "$(median "${waited[@]}")" ms "" "" "value<=30" "<= 30 ms" \
      "engine play() 1.5 s after the open to the first sound, offline" "first_sound_ms=$(json_list "${waited[@]}")"
    row "first_sound_ms.${name}_after_pause" "$(median "${resumed[@]}")" ms "" "" "value<=30" "<= 30 ms" \
      "engine resume() after a pause in the middle to the first sound, offline" \
      "first_sound_ms=$(json_list "${resumed[@]}")"
    row "seek_max_ms.$name" "$(median "${seekmax[@]}")" ms "" "" "value<=20" "<= 20 ms" \
      "longest of 5 seeks to the middle while playing" "max_ms=$(json_list "${seekmax[@]}")"
    for line in "${rss[@]}"; do added+=("$(calc "($line - $base) / 1024" 1)"); done
    row "open_rss_mb.$name" "$(median "${added[@]}")" MB "the file's size" "$(calc "$size / 1048576" 1)" \
      "value<=$(calc "$size / 1048576 + 16" 1)" "<= the file's size + 16 MB" \
      "qep-media info's peak RSS with the file less with a file of 32 events ($(calc "$base / 1024" 1) MB)" \
      "added_mb=$(json_list "${added[@]}")"
    rm -f "$file"
  done
}
