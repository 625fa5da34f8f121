# shellcheck shell=bash
# Numbers and results for bench.sh: median and calc for the arithmetic, the
# JSON quoting, row and check to print one measurement or yes/no answer and
# keep it for results.json (a missed target's name goes to FAILS),
# write_results to write that file, and proc_cpu/proc_hwm to read a running
# process's CPU time and peak RSS. write_results expects SOUNDFONT (the
# SoundFont used) and PULSE_NOTE (where the audio went, from session.sh).

median() { printf '%s\n' "$@" | sort -g | awk '{ a[NR] = $1 } END { print (NR % 2) ? a[(NR + 1) / 2] : (a[NR / 2] + a[NR / 2 + 1]) / 2 }'; }
calc() { awk "BEGIN { printf \"%.${2:-3}f\", $1 }"; }
json_str() { printf '"%s"' "$(printf '%s' "$1" | sed 's/\\/\\\\/g; s/"/\\"/g')"; }
json_list() { local IFS=,; printf '%s' "$*"; }

ROWS=()
CHECKS=()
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
  local verdict=n/a
  case $met in true) verdict=met ;; false) verdict=MISSED ;; esac
  [ -n "$target_text" ] && extra+="; target $target_text: $verdict"
  [ -n "$note" ] && extra+="; $note"
  printf '%s\n    %s\n' "$line" "$extra"
  local runs="" r
  for r in "$@"; do
    runs+="${runs:+,}$(json_str "${r%%=*}"): [${r#*=}]"
  done
  ROWS+=("{\"name\": $(json_str "$name"), \"value\": $value, \"unit\": $(json_str "$unit"), \"reference\": {\"name\": $(json_str "$ref_name"), \"value\": ${ref_value:-null}, \"unit\": $(json_str "$unit")}, \"ratio\": $ratio, \"target\": $(json_str "$target_text"), \"met\": $met, \"note\": $(json_str "$note"), \"runs\": {$runs}}")
}

# check NAME ANSWER WANT EVIDENCE: a question with a yes/no answer.
check() {
  local name=$1 answer=$2 want=$3 evidence=$4
  printf '%s: %s (want: %s)\n' "$name" "$answer" "$want"
  [ -n "$evidence" ] && printf '    %s\n' "$evidence"
  if [ "$answer" != "$want" ]; then FAILS+=("$name"); fi
  CHECKS+=("{\"name\": $(json_str "$name"), \"answer\": $(json_str "$answer"), \"want\": $(json_str "$want"), \"evidence\": $(json_str "$evidence")}")
}

# write_results FILE: the rows and checks so far, with what they ran on.
write_results() {
  local file=$1 rows checks
  rows=$(printf '    %s,\n' "${ROWS[@]}" | sed '$ s/,$//')
  checks=$(printf '    %s,\n' "${CHECKS[@]}" | sed '$ s/,$//')
  cat >"$file" <<JSON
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
}

# CPU seconds (user + system) a process has used so far, and its peak RSS in kB.
proc_cpu() {
  awk -v hz="$(getconf CLK_TCK)" '{ sub(/^.*\) /, ""); split($0, f, " "); printf "%.3f", (f[12] + f[13]) / hz }' "/proc/$1/stat"
}
proc_hwm() { awk '/^VmHWM:/ { print $2 }' "/proc/$1/status"; }
