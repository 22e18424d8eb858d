#!/usr/bin/env bash
# Start-up in instructions: the host to its first frame against the minimal window that paints one
# label (startup_floor), each under callgrind, in turn, with fresh preferences as startup_bench gives
# them. The count is every user-space instruction of the process (the dynamic loader's included) and
# does not move with the machine's load, unlike the clock: read the ratio. A run that does not report
# its first frame fails the script.
# usage: bench/startup_instructions.sh [pairs] [host] [floor]
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
"$here/scripts/setup" --bench
command -v valgrind >/dev/null ||
  { echo "startup_instructions: valgrind is not installed (scripts/setup --bench installs it)" >&2; exit 1; }
pairs=${1:-3}
host=${2:-$here/build/bin/Morvane}
floor=${3:-$here/build/bin/startup_floor}
for program in "$host" "$floor"; do
  [ -x "$program" ] || { echo "startup_instructions: no program $program (build the tree first)" >&2; exit 1; }
done
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Instructions of one run of $1 to its first frame; nothing when it did not report one, and then
# what the run said last in $work/why.
count() {
  local home
  home=$(mktemp -d "$work/home.XXXXXX")
  mkdir -m 700 "$home/runtime"
  env QT_QPA_PLATFORM=offscreen MORVANE_EXIT_AFTER_FIRST_FRAME=1 HOME="$home" XDG_CONFIG_HOME="$home/config" \
    XDG_DATA_HOME="$home/data" XDG_CACHE_HOME="$home/cache" XDG_RUNTIME_DIR="$home/runtime" \
    valgrind --tool=callgrind --callgrind-out-file="$home/callgrind.out" "$1" >"$home/out" 2>"$home/err" || true
  if ! grep -q "first frame shown" "$home/out"; then
    { echo "error output (valgrind's and the program's):"; tail -n 5 "$home/err"
      echo "output:"; tail -n 5 "$home/out"; } >"$work/why"
    return 0
  fi
  sed -n 's/^==[0-9]*== Collected : \([0-9]*\)$/\1/p' "$home/err"
}
# Names the program without a first frame, with what valgrind and the program said last.
noFrame() {
  echo "startup_instructions: $1 did not report its first frame under valgrind; its last words:" >&2
  sed 's/^/  /' "$work/why" >&2
  exit 1
}

ratios=()
for pair in $(seq "$pairs"); do
  a=$(count "$host")
  [ -n "$a" ] || noFrame "$host"
  b=$(count "$floor")
  [ -n "$b" ] || noFrame "$floor"
  ratio=$(awk -v a="$a" -v b="$b" 'BEGIN { printf "%.2f", a / b }')
  ratios+=("$ratio")
  printf 'pair %d: host %d, floor %d instructions, ratio %s\n' "$pair" "$a" "$b" "$ratio"
done
printf '%s\n' "${ratios[@]}" | sort -n | awk '{ r[NR] = $1 } END {
  m = NR % 2 ? r[(NR + 1) / 2] : (r[NR / 2] + r[NR / 2 + 1]) / 2
  printf "ratio host/floor: median of pairs %.2f, min %.2f, max %.2f\n", m, r[1], r[NR] }'
