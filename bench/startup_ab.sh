#!/usr/bin/env bash
# Start-up of two hosts, each against the minimal window as startup_bench pairs them: rounds of
# host A then host B, with the load average before each round (a busy machine shows there).
# usage: bench/startup_ab.sh <startup_bench> <host A> <host B> [rounds] [pairs a round]
set -euo pipefail
[ $# -ge 3 ] || { echo "usage: $0 <startup_bench> <host A> <host B> [rounds] [pairs]" >&2; exit 2; }
bench=$1 a=$2 b=$3 rounds=${4:-3} pairs=${5:-11}
for round in $(seq "$rounds"); do
  for label in A B; do
    host=$a
    [ "$label" = B ] && host=$b
    echo "== round $round, host $label ($host), load average $(cut -d' ' -f1-3 /proc/loadavg)"
    MORVANE_BENCH_HOST=$host "$bench" "$pairs" 2
  done
done
