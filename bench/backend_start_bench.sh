#!/usr/bin/env bash
# Start-to-ready time of scripts/backend-start on a new and on an existing data folder.
# usage: bench/backend_start_bench.sh [rounds]   (MORVANE_BUILD_DIR names the build, default build)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
rounds=${1:-3}
dir="${MORVANE_BUILD_DIR:-$root/build}/backend-start-bench"
case "$dir" in /*) ;; *) dir="$root/$dir" ;; esac
ms() { date +%s%N | cut -c1-13; }
for i in $(seq 1 "$rounds"); do
  "$root/scripts/backend-stop" "$dir" 2>/dev/null || true
  rm -rf "$dir"
  t0=$(ms); "$root/scripts/backend-start" "$dir" >/dev/null; t1=$(ms)
  "$root/scripts/backend-stop" "$dir"
  t2=$(ms); "$root/scripts/backend-start" "$dir" >/dev/null; t3=$(ms)
  "$root/scripts/backend-stop" "$dir"
  echo "round $i: new folder $((t1 - t0)) ms, existing folder $((t3 - t2)) ms"
done
rm -rf "$dir"
