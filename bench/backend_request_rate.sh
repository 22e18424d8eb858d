#!/usr/bin/env bash
# Runs bench/backend_request_rate.cpp, built with this tree (in $MORVANE_BUILD_DIR, build/ by default),
# on two backends started here, each on its own fresh data folder: A from the binary and SQL of one
# source tree, B from another.
# usage: bench/backend_request_rate.sh <A source tree> <A morvane-backend> <B source tree> <B morvane-backend> [seconds] [rounds]
set -euo pipefail
[ $# -ge 4 ] || { echo "usage: $0 <A tree> <A binary> <B tree> <B binary> [seconds] [rounds]" >&2; exit 2; }
here=$(cd "$(dirname "$0")" && pwd)
build=${MORVANE_BUILD_DIR:-$here/../build}
rate=$build/bin/backend_request_rate
[ -x "$rate" ] || { echo "backend_request_rate.sh: no $rate (cmake --build $build --target backend_request_rate)" >&2; exit 1; }
work=$(mktemp -d)
# Traversable by the database user (as root the clusters belong to postgres): the clusters then live
# in the data folders below and go with them. A folder it cannot reach makes backend-start put each
# cluster under /var/lib/morvane-backend instead, where removing this folder would leave it behind.
chmod 711 "$work"
trap '"$1/scripts/backend-stop" "$work/a" 2>/dev/null || true; "$3/scripts/backend-stop" "$work/b" 2>/dev/null || true; rm -rf "$work"' EXIT
start() { # tree binary dir
  MORVANE_BACKEND_BIN=$2 "$1/scripts/backend-start" "$3" --test >/dev/null
  # 32 bench connections beside the server's own pool.
  "$1/scripts/backend-stop" "$3"
  echo "max_connections = 100" >>"$3/pg/cluster/postgresql.conf"
  MORVANE_BACKEND_BIN=$2 "$1/scripts/backend-start" "$3" --test >/dev/null
}
start "$1" "$2" "$work/a"
start "$3" "$4" "$work/b"
"$rate" "$work/a/backend.env" "$work/b/backend.env" "${5:-2}" "${6:-5}"
