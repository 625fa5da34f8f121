# shellcheck shell=bash
# Numbers and results for bench.sh: median and calc for the arithmetic, the
# JSON quoting, row and check to print one measurement or yes/no answer and
# keep it for results.json (a missed target's name is kept too), group_failed
# to keep a group that failed as a row with its reason, write_results to
# write that file, and proc_cpu/proc_hwm to read a running process's CPU time
# and peak RSS. Rows, checks and missed targets go to files in RESULTS_DIR
# (results_init) as they are made, so a group run in a subshell keeps them,
# and one that fails loses none of those before it. write_results expects
# SOUNDFONT (the SoundFont used) and PULSE_NOTE (where the audio went, from
# session.sh); a row names its group when BENCH_GROUP is set.

median() { printf '%s\n' "$@" | sort -g | awk '{ a[NR] = $1 } END { print (NR % 2) ? a[(NR + 1) / 2] : (a[NR / 2] + a[NR / 2 + 1]) / 2 }'; }
calc() { awk "BEGIN { printf \"%.${2:-3}f\", $1 }"; }
json_str() { printf '"%s"' "$(printf '%s' "$1" | sed 's/\\/\\\\/g; s/"/\\"/g')"; }
json_list() { local IFS=,; printf '%s' "$*"; }

RESULTS_DIR=""

# results_init DIR: starts empty lists of rows, checks and missed targets.
results_init() {
  RESULTS_DIR=$1
  mkdir -p "$RESULTS_DIR"
  : >"$RESULTS_DIR/rows"
  : >"$RESULTS_DIR/checks"
  : >"$RESULTS_DIR/missed"
}

# The names of the targets missed so far, one a line.
missed_targets() { cat "$RESULTS_DIR/missed"; }

group_field() { [ -z "${BENCH_GROUP:-}" ] || printf ', "group": %s' "$(json_str "$BENCH_GROUP")"; }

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
  if [ "$met" = false ]; then printf '%s\n' "$name" >>"$RESULTS_DIR/missed"; fi
  local line="$name: $value $unit (reference: ${ref_value:-n/a} $unit, ratio: $ratio)"
  local extra="ref: $ref_name"
  local verdict=n/a
  case $met in true) verdict=met ;; false) verdict=MISSED ;; esac
  [ -n "$target_text" ] && extra+="; target $target_text: $verdict"
  [ -n "$note" ] && extra+="; $note"
  printf '%s\n    %s\n' "$line" "$extra"
  local runs="" r
  for r in "$@"; do
    runs+="${runs:+,}$(json_str "${r%%=*}"): [${r#*=}]"
  done
  printf '%s\n' "{\"name\": $(json_str "$name")$(group_field), \"value\": $value, \"unit\": $(json_str "$unit"), \"reference\": {\"name\": $(json_str "$ref_name"), \"value\": ${ref_value:-null}, \"unit\": $(json_str "$unit")}, \"ratio\": $ratio, \"target\": $(json_str "$target_text"), \"met\": $met, \"note\": $(json_str "$note"), \"runs\": {$runs}}" >>"$RESULTS_DIR/rows"
}

# group_failed GROUP REASON: the group ended before its measurements did.
group_failed() {
  local group=$1 reason=$2
  printf 'group %s FAILED: %s\n' "$group" "$reason"
  printf '%s\n' "group.$group" >>"$RESULTS_DIR/missed"
  printf '%s\n' "{\"name\": $(json_str "group.$group"), \"group\": $(json_str "$group"), \"failed\": true, \"reason\": $(json_str "$reason"), \"value\": null, \"met\": false}" >>"$RESULTS_DIR/rows"
}

# check NAME ANSWER WANT EVIDENCE: a question with a yes/no answer.
check() {
  local name=$1 answer=$2 want=$3 evidence=$4
  printf '%s: %s (want: %s)\n' "$name" "$answer" "$want"
  [ -n "$evidence" ] && printf '    %s\n' "$evidence"
  if [ "$answer" != "$want" ]; then printf '%s\n' "$name" >>"$RESULTS_DIR/missed"; fi
  printf '%s\n' "{\"name\": $(json_str "$name")$(group_field), \"answer\": $(json_str "$answer"), \"want\": $(json_str "$want"), \"evidence\": $(json_str "$evidence")}" >>"$RESULTS_DIR/checks"
}

# write_results FILE: the rows and checks so far, with what they ran on; the
# file is replaced whole, so a reader never sees half of it.
write_results() {
  local file=$1 rows checks
  rows=$(sed 's/^/    /; $! s/$/,/' "$RESULTS_DIR/rows")
  checks=$(sed 's/^/    /; $! s/$/,/' "$RESULTS_DIR/checks")
  cat >"$file.part" <<JSON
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
JSON
  mv "$file.part" "$file"
}

# CPU seconds (user + system) a process has used so far, and its peak RSS in kB.
# CPU seconds of all of a process's living threads, to the nanosecond the
# scheduler counts (/proc/PID/stat counts whole clock ticks, 10 ms, too
# coarse for a resting process).
proc_cpu() {
  cat /proc/"$1"/task/*/schedstat 2>/dev/null | awk '{ ns += $1 } END { printf "%.6f", ns / 1e9 }'
}
proc_hwm() { awk '/^VmHWM:/ { print $2 }' "/proc/$1/status"; }
