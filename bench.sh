#!/usr/bin/env bash
# Benchmarks the player against reference programs doing the same work:
# opening files, rendering offline, playing through PulseAudio, transport
# latency and start-up under Xvfb. Installs what is missing (Debian 12),
# builds Release into build/bench-build, prints one row per measurement and
# writes them all to build/bench/results.json.
#
#   ./bench.sh         the benchmarks (about 5 minutes on 2 cores)
#   ./bench.sh open render play latency startup
#                      only the groups named (any of them, in any order)
#   ./bench.sh fuzz    the long fuzzing run
# BENCH_QUICK=1 runs each measurement once; BENCH_PRIVATE_PULSE=1 always
# starts a private PulseAudio server.
#
# Audio goes to a PulseAudio null sink: the running server's when it has one,
# otherwise a private server started (and stopped) here. Nothing is audible.
set -euo pipefail
cd "$(dirname "$0")"

BUILD=build/bench-build
OUT=build/bench
MEDIA=$OUT/media
SOUNDFONT=/usr/share/sounds/sf2/FluidR3_GM.sf2
# A real ~3-minute General MIDI file (196 s) from the openttd-openmsx package.
MIDI=/usr/share/games/openttd/baseset/openmsx/keep_on_rolling.mid
WAV_LONG=$MEDIA/wav_1h.wav
WAV_3MIN=$MEDIA/wav_3min.wav
PLAY_SECONDS=20

# Runs per measurement; medians are reported.
OPEN_RUNS=5
RENDER_RUNS=5
RENDER_WAV_RUNS=5
PLAY_RUNS=3
LATENCY_CYCLES=15
STARTUP_RUNS=7
# BENCH_QUICK=1: one run of each, to try the script out (numbers not to quote).
if [ -n "${BENCH_QUICK:-}" ]; then
  OPEN_RUNS=1 RENDER_RUNS=1 RENDER_WAV_RUNS=1 PLAY_RUNS=1 LATENCY_CYCLES=1 STARTUP_RUNS=1
fi

# The FluidSynth settings the sequencer uses (see src/engine/midi/loaded_synth.h).
FLUID_SETTINGS=(-r 44100 -o synth.device-id=16 -o synth.lock-memory=0 -o synth.dynamic-sample-loading=1)

PACKAGES=(
  build-essential cmake ninja-build pkg-config
  qt6-base-dev libsndfile1-dev libfluidsynth-dev libsdl2-dev libx11-dev
  fluid-soundfont-gm openttd-openmsx alsa-utils
  fluidsynth sox pulseaudio pulseaudio-utils xvfb strace
)

# --- process bookkeeping -----------------------------------------------------

TMP=""
PULSE_NOTE="none"
PULSE_PID=""
XVFB_PID=""
CHILD_PID=""

stop_pid() {
  local pid=$1
  [ -n "$pid" ] || return 0
  kill "$pid" 2>/dev/null || return 0
  for _ in $(seq 50); do
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
  done
  kill -9 "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
}

cleanup() {
  stop_pid "$CHILD_PID"
  stop_pid "$XVFB_PID"
  stop_pid "$PULSE_PID"
  [ -n "$TMP" ] && rm -rf "$TMP"
  return 0
}
trap cleanup EXIT
trap 'exit 130' INT TERM

log() { printf '== %s\n' "$*" >&2; }
die() { printf 'bench.sh: %s\n' "$*" >&2; exit 1; }

# --- setup -------------------------------------------------------------------

install_packages() {
  local missing=() p
  for p in "$@"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  local sudo=()
  [ "$(id -u)" -ne 0 ] && sudo=(sudo)
  log "installing: ${missing[*]}"
  "${sudo[@]}" apt-get update -q
  DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}"
}

build() {
  log "building (Release) in $BUILD"
  cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release -DQEP_BUILD_TESTS=OFF -DQEP_BUILD_BENCH=ON >/dev/null
  cmake --build "$BUILD" -j "$(nproc)" >/dev/null
}

# A long WAV of real recordings: the ALSA test voices, one after another,
# at 44.1 kHz stereo, repeated to the given length in seconds.
make_wav() {
  local out=$1 seconds=$2 base=$MEDIA/voices.wav
  if [ -f "$out" ] && [ "$(soxi -D "$out" 2>/dev/null | cut -d. -f1)" = "$seconds" ]; then return 0; fi
  [ -f "$base" ] || sox /usr/share/sounds/alsa/*.wav -r 44100 -c 2 -b 16 "$base"
  local repeats
  repeats=$(awk -v t="$seconds" -v b="$(soxi -D "$base")" 'BEGIN { print int(t / b) + 1 }')
  sox "$base" "$out.part.wav" repeat "$repeats" trim 0 "$seconds"
  mv "$out.part.wav" "$out"
}

# Our streams go to a null sink: the running server's if it has one, else a
# private server's.
start_pulse() {
  export SDL_AUDIODRIVER=pulseaudio
  local sink=""
  if [ -z "${BENCH_PRIVATE_PULSE:-}" ] && pactl info >/dev/null 2>&1; then
    sink=$(pactl list short sinks | awk '$3 ~ /null-sink/ { print $2; exit }')
  fi
  if [ -n "$sink" ]; then
    PULSE_NOTE="running server, null sink $sink"
  else
    local dir=$TMP/pulse
    mkdir -p "$dir"
    PULSE_RUNTIME_PATH=$dir/run PULSE_STATE_PATH=$dir/state \
      pulseaudio -n --daemonize=no --exit-idle-time=-1 --use-pid-file=no --disallow-exit \
      -L "module-native-protocol-unix socket=$dir/native auth-anonymous=1" \
      -L "module-null-sink sink_name=bench_null" >"$dir/log" 2>&1 &
    PULSE_PID=$!
    export PULSE_SERVER=unix:$dir/native
    sink=bench_null
    for _ in $(seq 100); do
      pactl info >/dev/null 2>&1 && break
      sleep 0.1
    done
    pactl info >/dev/null 2>&1 || die "PulseAudio did not start: $(cat "$dir/log")"
    PULSE_NOTE="private server started by bench.sh, null sink $sink"
  fi
  export PULSE_SINK=$sink
  log "audio: $PULSE_NOTE"
}

start_xvfb() {
  local fdfile=$TMP/xvfb.display
  : >"$fdfile"
  Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$fdfile" 2>"$TMP/xvfb.log" &
  XVFB_PID=$!
  for _ in $(seq 100); do
    [ -s "$fdfile" ] && break
    sleep 0.1
  done
  [ -s "$fdfile" ] || die "Xvfb did not start: $(cat "$TMP/xvfb.log")"
  export DISPLAY=":$(tr -d '\n' <"$fdfile")"
  log "Xvfb on $DISPLAY"
}

# --- numbers and results -------------------------------------------------------

median() { printf '%s\n' "$@" | sort -g | awk '{ a[NR] = $1 } END { print (NR % 2) ? a[(NR + 1) / 2] : (a[NR / 2] + a[NR / 2 + 1]) / 2 }'; }
calc() { awk "BEGIN { printf \"%.${2:-3}f\", $1 }"; }
json_str() { printf '"%s"' "$(printf '%s' "$1" | sed 's/\\/\\\\/g; s/"/\\"/g')"; }
json_list() { local IFS=,; printf '%s' "$*"; }

ROWS=()
FAILS=()

# row NAME VALUE UNIT REF_NAME REF_VALUE TARGET_MAX_RATIO|- TARGET_TEXT NOTE RUNS... (RUNS: "name=v1,v2,...")
# The ratio is VALUE / REF_VALUE; the target is met when the ratio (or the
# value, for a target given as "value<=N") is within it.
row() {
  local name=$1 value=$2 unit=$3 ref_name=$4 ref_value=$5 target=$6 target_text=$7 note=$8
  shift 8
  local ratio="null" met="null"
  if [ -n "$ref_value" ] && [ "$(calc "($ref_value > 0)" 0)" = 1 ]; then ratio=$(calc "$value / $ref_value" 3); fi
  case $target in
    -) ;;
    value\<=*) met=$(awk -v v="$value" -v t="${target#value<=}" 'BEGIN { print (v <= t) ? "true" : "false" }') ;;
    *) [ "$ratio" != null ] && met=$(awk -v r="$ratio" -v t="$target" 'BEGIN { print (r <= t) ? "true" : "false" }') ;;
  esac
  if [ "$met" = false ]; then FAILS+=("$name"); fi
  local line="$name: $value $unit (reference: ${ref_value:-n/a} $unit, ratio: $ratio)"
  local extra="ref: $ref_name"
  [ -n "$target_text" ] && extra+="; target $target_text: $([ "$met" = true ] && echo met || { [ "$met" = false ] && echo MISSED || echo n/a; })"
  [ -n "$note" ] && extra+="; $note"
  printf '%s\n    %s\n' "$line" "$extra"
  local runs="" r
  for r in "$@"; do
    runs+="${runs:+,}$(json_str "${r%%=*}"): [${r#*=}]"
  done
  ROWS+=("{\"name\": $(json_str "$name"), \"value\": $value, \"unit\": $(json_str "$unit"), \"reference\": {\"name\": $(json_str "$ref_name"), \"value\": ${ref_value:-null}, \"unit\": $(json_str "$unit")}, \"ratio\": $ratio, \"target\": $(json_str "$target_text"), \"met\": $met, \"note\": $(json_str "$note"), \"runs\": {$runs}}")
}

# A check with a yes/no answer.
CHECKS=()
check() {
  local name=$1 answer=$2 want=$3 evidence=$4
  printf '%s: %s (want: %s)\n' "$name" "$answer" "$want"
  [ -n "$evidence" ] && printf '    %s\n' "$evidence"
  if [ "$answer" != "$want" ]; then FAILS+=("$name"); fi
  CHECKS+=("{\"name\": $(json_str "$name"), \"answer\": $(json_str "$answer"), \"want\": $(json_str "$want"), \"evidence\": $(json_str "$evidence")}")
}

write_results() {
  local file=$OUT/results.json rows checks
  rows=$(printf '    %s,\n' "${ROWS[@]}" | sed '$ s/,$//')
  checks=$(printf '    %s,\n' "${CHECKS[@]}" | sed '$ s/,$//')
  cat >"$file" <<EOF
{
  "date": "$(date -u +%Y-%m-%dT%H:%M:%SZ)",
  "commit": "$(git rev-parse --short HEAD 2>/dev/null || echo unknown)$(git diff --quiet HEAD 2>/dev/null || echo +changes)",
  "machine": {"cores": $(nproc), "cpu": $(json_str "$(awk -F': ' '/model name/ { print $2; exit }' /proc/cpuinfo)")},
  "fluidsynth": $(json_str "$(fluidsynth --version 2>/dev/null | awk '/runtime version/ { print $NF }')"),
  "soundfont": $(json_str "$SOUNDFONT"),
  "audio": $(json_str "$PULSE_NOTE"),
  "rows": [
$rows
  ],
  "checks": [
$checks
  ]
}
EOF
  log "results: $file"
}

# CPU seconds (user + system) a process has used so far, and its peak RSS in kB.
proc_cpu() {
  awk -v hz="$(getconf CLK_TCK)" '{ sub(/^.*\) /, ""); split($0, f, " "); printf "%.3f", (f[12] + f[13]) / hz }' "/proc/$1/stat"
}
proc_hwm() { awk '/^VmHWM:/ { print $2 }' "/proc/$1/status"; }

# --- benchmarks ----------------------------------------------------------------

bench_open() {
  log "open_ms"
  cat "$MIDI" "$WAV_LONG" >/dev/null  # in the page cache, as for any recently used file
  local kind file mode cold warm read output line
  for kind in midi wav; do
    file=$MIDI
    [ $kind = wav ] && file=$WAV_LONG
    for mode in offline output; do
      cold=() warm=() read=() output=()
      for _ in $(seq $OPEN_RUNS); do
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
}

# Fills CPU (user+sys s), WALL and the rendered duration for one render run.
render_ours() {
  "$BUILD/bench/cpu_time" -o "$TMP/cost" -- "$BUILD/src/tools/qep-media" render "$1" "$2" >/dev/null
  read -r u s WALL _ <"$TMP/cost"
  CPU=$(calc "$u + $s")
}
render_fluidsynth() {
  "$BUILD/bench/cpu_time" -o "$TMP/cost" -- fluidsynth -ni -q "${FLUID_SETTINGS[@]}" -T raw -O s16 \
    -F "$TMP/fluid.raw" "$SOUNDFONT" "$MIDI" >/dev/null 2>&1
  read -r u s WALL _ <"$TMP/cost"
  CPU=$(calc "$u + $s")
  DURATION=$(calc "$(stat -c %s "$TMP/fluid.raw") / 4 / 44100")
}

bench_render() {
  log "render_cpu (MIDI: $RENDER_RUNS runs each, about 12 s a run)"
  local ours=() theirs=() ours_dur="" fs_dur=() ours_ps=() theirs_ps=()
  for _ in $(seq $RENDER_RUNS); do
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
  row render_cpu.midi "$o" "s CPU" "fluidsynth -ni -F, FluidR3, same settings" "$t" - "" \
    "$(basename "$MIDI"), whole file: ours renders $(calc "$ours_dur" 2) s of audio, fluidsynth ${fd} s (it lets the tails ring past the end)" \
    "ours_cpu_s=$(json_list "${ours[@]}")" "fluidsynth_cpu_s=$(json_list "${theirs[@]}")" \
    "ours_audio_s=$ours_dur" "fluidsynth_audio_s=$(json_list "${fs_dur[@]}")"
  row render_cpu.midi_per_audio_s "$ops" "ms CPU per s" "fluidsynth -ni -F, per second of the audio it renders" "$tps" 1.05 "ratio <= 1.05" \
    "the same runs, each divided by the length of what it rendered (the fair comparison: the target applies here)" \
    "ours_per_s=$(json_list "${ours_ps[@]}")" "fluidsynth_per_s=$(json_list "${theirs_ps[@]}")"

  log "render_cpu.wav ($RENDER_WAV_RUNS runs each)"
  ours=() theirs=()
  for _ in $(seq $RENDER_WAV_RUNS); do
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
  for _ in $(seq $PLAY_RUNS); do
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
    for _ in $(seq $RENDER_RUNS); do
      render_fluidsynth
      per_s+=("$(calc "$CPU / $DURATION" 6)")
    done
    FLUID_CPU_PER_S=$(median "${per_s[@]}")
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
      row "play_latency_ms.${kind}_$action" "$(median "${totals[@]}")" ms "SDL's own buffer (the least any player gets through it)" "$buffer" "$target" "$ttext" \
        "$action command to the $what handed to SDL ($(median "${handed[@]}") ms median) + SDL's buffer ($buffer ms)" \
        "total_ms=$(json_list "${totals[@]}")" "handed_ms=$(json_list "${handed[@]}")"
    done
  done
}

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
  export QT_QPA_PLATFORM=xcb
  local player=$BUILD/src/qep98 floor=$BUILD/bench/min_window linked=$BUILD/bench/min_window_linked
  local ours=() plain=() text=() libs=() t
  # One run of each first, so the font caches and libraries are warm for all.
  map_ms "QEP '98" "$player"
  map_ms min_window "$floor" --menu-text
  map_ms min_window "$linked"
  for _ in $(seq $STARTUP_RUNS); do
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

run_fuzz() {
  # Minutes rather than seconds per target; see scripts/fuzz_long.sh.
  scripts/install-deps.sh test
  QEP_FUZZ_SECONDS=${QEP_FUZZ_SECONDS:-300} scripts/fuzz_long.sh
}

# --- main ----------------------------------------------------------------------

GROUPS_ALL=(open render play latency startup)
case ${1:-} in
  fuzz)
    run_fuzz "${@:2}"
    exit
    ;;
esac
groups=("$@")
[ ${#groups[@]} -gt 0 ] || groups=("${GROUPS_ALL[@]}")
for g in "${groups[@]}"; do
  [[ " ${GROUPS_ALL[*]} " == *" $g "* ]] || die "usage: ./bench.sh [fuzz | ${GROUPS_ALL[*]}]"
done

install_packages "${PACKAGES[@]}"
[ -f "$SOUNDFONT" ] || die "missing $SOUNDFONT"
[ -f "$MIDI" ] || die "missing $MIDI"
build
mkdir -p "$OUT" "$MEDIA"
TMP=$(mktemp -d "${TMPDIR:-/tmp}/qep-bench.XXXXXX")
make_wav "$WAV_LONG" 3600
make_wav "$WAV_3MIN" 180
export QEP_SOUNDFONT=$SOUNDFONT
start_pulse

started=$(date +%s)
for g in "${GROUPS_ALL[@]}"; do
  if [[ " ${groups[*]} " == *" $g "* ]]; then "bench_$g"; fi
done
write_results
log "done in $(($(date +%s) - started)) s"
if [ ${#FAILS[@]} -gt 0 ]; then
  log "targets missed: ${FAILS[*]}"
fi
