#!/usr/bin/env bash
# Start-to-ready time of scripts/backend-start on an existing data folder, against its floor:
# PostgreSQL alone started on the same cluster. The two run in turn after a warm-up round;
# each round also times backend-start on a new folder (cluster creation and migrations).
# Prints the median and the minimum of each and the ratio of the medians.
# usage: bench/backend_start_bench.sh [rounds]   (MORVANE_BUILD_DIR names the build, default build)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
rounds=${1:-5}
dir="${MORVANE_BUILD_DIR:-$root/build}/backend-start-bench"
case "$dir" in /*) ;; *) dir="$root/$dir" ;; esac
pg_bin=/usr/lib/postgresql/15/bin
as_pg=()
[ "$(id -u)" -eq 0 ] && as_pg=(runuser -u postgres --)
ms() { date +%s%N | cut -c1-13; }
trap '"$root/scripts/backend-stop" "$dir" 2>/dev/null || true; rm -rf "$dir"' EXIT
new=() existing=() floor=()
for i in $(seq 0 "$rounds"); do
  "$root/scripts/backend-stop" "$dir" 2>/dev/null || true
  rm -rf "$dir"
  t0=$(ms); "$root/scripts/backend-start" "$dir" >/dev/null; t1=$(ms)
  "$root/scripts/backend-stop" "$dir"
  t2=$(ms); "$root/scripts/backend-start" "$dir" >/dev/null; t3=$(ms)
  "$root/scripts/backend-stop" "$dir"
  t4=$(ms); "${as_pg[@]}" "$pg_bin/pg_ctl" -D "$dir/pg/cluster" -l "$dir/pg/postgresql.log" -w -t 60 start >/dev/null; t5=$(ms)
  "${as_pg[@]}" "$pg_bin/pg_ctl" -D "$dir/pg/cluster" -m fast -w stop >/dev/null
  [ "$i" -eq 0 ] && continue # warm-up
  new+=($((t1 - t0))) existing+=($((t3 - t2))) floor+=($((t5 - t4)))
done
stats() { printf '%s\n' "$@" | sort -n | awk '{v[NR]=$1} END {m = NR % 2 ? v[(NR+1)/2] : (v[NR/2]+v[NR/2+1])/2; printf "%s %s\n", m, v[1]}'; }
read -r em en < <(stats "${existing[@]}")
read -r fm fn < <(stats "${floor[@]}")
read -r nm nn < <(stats "${new[@]}")
echo "$rounds rounds, in turn, after a warm-up round"
echo "  backend-start, existing folder  median $em ms  min $en ms"
echo "  PostgreSQL alone (pg_ctl start) median $fm ms  min $fn ms"
echo "  ratio of medians $(awk -v a="$em" -v b="$fm" 'BEGIN {printf "%.2f", a / b}'), of minimums $(awk -v a="$en" -v b="$fn" 'BEGIN {printf "%.2f", a / b}')"
echo "  backend-start, new folder       median $nm ms  min $nn ms"
