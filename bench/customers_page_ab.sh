#!/usr/bin/env bash
# Runs the customers page bench of two builds in turn (A B A B ...) on one local backend, after
# one uncounted warm-up run of each, and prints median and minimum of each figure and B/A.
# usage: MORVANE_BACKEND_ENV=<data dir>/backend.env bench/customers_page_ab.sh <A bench> <B bench> [pairs] [customers]
set -euo pipefail
[ $# -ge 2 ] || { echo "usage: $0 <A customers_page_bench> <B customers_page_bench> [pairs] [customers]" >&2; exit 2; }
[ -n "${MORVANE_BACKEND_ENV:-}" ] || { echo "$0: set MORVANE_BACKEND_ENV" >&2; exit 2; }
a=$1 b=$2 pairs=${3:-5} customers=${4:-20000}
out=$(mktemp)
trap 'rm -f "$out"' EXIT
run() { # label binary counted
  local line
  # One open of the page and one of the client after a warm-up pair, then the typed keys.
  line=$("$2" 1 "$customers" 2>/dev/null | grep '^result ') || { echo "$0: $2 failed" >&2; exit 1; }
  [ "$3" = 1 ] && echo "$1 $line" >>"$out"
  echo "$1 $line" >&2
}
run A "$a" 0
run B "$b" 0
for _ in $(seq "$pairs"); do
  run A "$a" 1
  run B "$b" 1
done
echo "load average: $(cut -d' ' -f1-3 /proc/loadavg)"
python3 - "$out" <<'EOF'
import statistics, sys
runs = {'A': [], 'B': []}
for line in open(sys.argv[1]):
    label, _, *pairs = line.split()
    runs[label].append({k: float(v) for k, v in (p.split('=') for p in pairs)})
for key in runs['A'][0]:
    a = [r[key] for r in runs['A']]
    b = [r[key] for r in runs['B']]
    ma, mb = statistics.median(a), statistics.median(b)
    print(f"{key:14} A median {ma:10.2f} min {min(a):10.2f} | B median {mb:10.2f} min {min(b):10.2f}"
          f" | B/A median {mb / ma:.2f} min {min(b) / min(a):.2f}")
EOF
