#!/usr/bin/env bash
# Runs the interventions page bench of two builds in turn (A B A B ...) on one local backend, after
# one uncounted warm-up run of each, and prints median, spread and B/A of the view switch (median and
# worst of each run's four switches) and of the open. Any run that fails, or prints no switch, stops it.
# usage: MORVANE_BACKEND_ENV=<data dir>/backend.env bench/interventions_page_ab.sh <A bench> <B bench> [pairs] [interventions]
set -euo pipefail
[ $# -ge 2 ] || { echo "usage: $0 <A interventions_page_bench> <B interventions_page_bench> [pairs] [interventions]" >&2; exit 2; }
[ -n "${MORVANE_BACKEND_ENV:-}" ] || { echo "$0: set MORVANE_BACKEND_ENV" >&2; exit 2; }
a=$1 b=$2 pairs=${3:-5} interventions=${4:-20000}
out=$(mktemp)
trap 'rm -f "$out"' EXIT
run() { # label binary counted
  local text open sw
  text=$("$2" "$interventions" 1 2>&1) || { echo "$0: $2 failed: $text" >&2; exit 1; }
  open=$(sed -n 's/^client alone: .*page open to list shown: \([0-9.]*\) ms.*/\1/p' <<<"$text")
  sw=$(sed -n 's/^view switch: median \([0-9.]*\) ms, max \([0-9.]*\) ms over \([0-9]*\) switches/\1 \2 \3/p' <<<"$text")
  [ -n "$open" ] && [ -n "$sw" ] && [ "${sw##* }" -gt 0 ] || { echo "$0: $2 printed no switch: $text" >&2; exit 1; }
  set -- "$1" $sw "$open" "$3"
  [ "$6" = 1 ] && echo "$1 switch_median_ms=$2 switch_max_ms=$3 open_ms=$5" >>"$out"
  echo "$1 switch median $2 max $3 open $5 (load $(cut -d' ' -f1 /proc/loadavg))" >&2
}
run A "$a" 0
run B "$b" 0
for _ in $(seq "$pairs"); do
  run A "$a" 1
  run B "$b" 1
done
echo "load average: $(cut -d' ' -f1-3 /proc/loadavg)"
python3 - "$out" <<'PY'
import statistics, sys
runs = {'A': [], 'B': []}
for line in open(sys.argv[1]):
    label, *pairs = line.split()
    runs[label].append({k: float(v) for k, v in (p.split('=') for p in pairs)})
if not runs['A'] or len(runs['A']) != len(runs['B']):
    sys.exit('no pairs read')
for key in runs['A'][0]:
    a = [r[key] for r in runs['A']]
    b = [r[key] for r in runs['B']]
    ratios = [y / x for x, y in zip(a, b)]
    print(f"{key:16} A median {statistics.median(a):9.2f} ({min(a):.2f}-{max(a):.2f})"
          f" | B median {statistics.median(b):9.2f} ({min(b):.2f}-{max(b):.2f})"
          f" | B/A median of pairs {statistics.median(ratios):.2f} ({min(ratios):.2f}-{max(ratios):.2f})")
PY
