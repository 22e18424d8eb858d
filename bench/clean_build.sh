#!/usr/bin/env bash
# A clean build as a new machine does it: a fresh clone of each revision, configured as ./test
# configures, built with the compiler cache off on its own cores. Several revisions are built at
# the same time, each on its own cores, so a busy machine slows them alike: compare them with
# each other, not with another day's figures. Prints each build's wall time and steps, and where
# its compile time went (summed step times by folder, from Ninja's log).
# usage: bench/clean_build.sh <cores per build> <revision>...   e.g. bench/clean_build.sh 2 1d2e14a main
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
per=${1:?cores per build}
shift
[ $# -gt 0 ] || { echo "usage: $0 <cores per build> <revision>..." >&2; exit 2; }
work=${MORVANE_CLEAN_BUILD_DIR:-/tmp/morvane-clean-build}
rm -rf "$work"
mkdir -p "$work"
first=0
pids=()
for rev in "$@"; do
  dir="$work/$rev"
  git clone -q "$root" "$dir"
  git -C "$dir" checkout -q "$rev"
  cores="$first-$((first + per - 1))"
  first=$((first + per))
  (
    cd "$dir"
    export CCACHE_DISABLE=1
    # As ./test builds (scripts/build): moc's outputs compared with a run through Qt's headers as
    # the revision's build does it (about 0.8 s of processor time for each header compared), which
    # a build without it would leave out of the figure.
    export MORVANE_MOC_CHECK=1
    if ! taskset -c "$cores" cmake -S . -B build -G Ninja -DMORVANE_WERROR=ON -DMORVANE_LIGHT_DEBUG_INFO=ON >configure.log 2>&1; then
      echo "FAILED (configure: see configure.log)" >build.log
      echo 0 >seconds
      exit 0
    fi
    start=$(date +%s)
    # The processor time of every step besides the wall time: under another load the wall time of
    # both builds grows, their processor time far less.
    TIMEFORMAT='%U %S'
    { time taskset -c "$cores" cmake --build build -j "$per" >build.log 2>&1 || echo "FAILED" >>build.log; } 2>cpu
    echo $(($(date +%s) - start)) >seconds
  ) &
  pids+=($!)
done
wait "${pids[@]}"
for rev in "$@"; do
  dir="$work/$rev"
  seconds=$(cat "$dir/seconds")
  printf '%s (%s): %d min %02d s, %s, processor time %s\n' "$rev" "$(git -C "$dir" rev-parse --short HEAD)" \
    $((seconds / 60)) $((seconds % 60)) "$(grep -q FAILED "$dir/build.log" && echo failed || echo built)" \
    "$(awk '{ printf "%.0f s (user %.0f, system %.0f)", $1 + $2, $1, $2 }' "$dir/cpu" 2>/dev/null)"
  python3 - "$dir/build/.ninja_log" <<'PY'
import collections, sys
steps = {}
for line in open(sys.argv[1]):
    if line.startswith('#'):
        continue
    start, end, _, output, command = line.rstrip('\n').split('\t')
    steps[(start, end, command)] = output  # a step with several outputs counts once
summed = collections.Counter()
count = collections.Counter()
for (start, end, _), output in steps.items():
    parts = output.split('/build/', 1)[-1].split('/')
    folder = parts[0] if len(parts) > 1 else 'top'
    summed[folder] += (int(end) - int(start)) / 1000
    count[folder] += 1
print(f'  {len(steps)} steps, {sum(summed.values()):.0f} s summed')
for folder, seconds in summed.most_common(8):
    print(f'  {seconds:7.0f} s {count[folder]:4d} steps  {folder}')
PY
done
