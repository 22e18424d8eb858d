#!/usr/bin/env bash
# The compile-alone check still refuses what the batches and the precompiled header hide: a source
# using a Qt class it does not include, a header that is not self-contained (also when a source that
# compiles includes it), and a source whose header changed since both passed, which the record of
# passing files must not excuse. Each probe is checked with the base layer's flags, against a record
# of its own.
# usage: compile_alone_probes.sh <build dir>
set -uo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=${1:?usage: compile_alone_probes.sh <build dir>}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp "$root"/tests/structure/probes/* "$work/"
failures=0

check() { # files...: the check's status, its words in $work/out
  "$root/scripts/compile-alone" -j 2 --build "$build" --layer base --record-file "$work/record" "$@" >"$work/out" 2>&1
}
expect() { # what, wanted status, text the words must hold...
  local what=$1 status=$2 got=$3
  shift 3
  local text ok=1
  [ "$got" -eq "$status" ] || ok=0
  for text in "$@"; do grep -qF -- "$text" "$work/out" || ok=0; done
  if [ $ok -eq 0 ]; then
    failures=$((failures + 1))
    echo "FAIL: $what (exit $got, wanted $status and: $*)"
    sed 's/^/    /' "$work/out"
  else
    echo "ok: $what"
  fi
}

check "$work/uses_qt_class_not_included.cpp"
expect "a source using a Qt class it does not include fails" 1 $? "uses_qt_class_not_included.cpp" "QTimer"

check "$work/includes_it_late.cpp" "$work/not_self_contained.h"
expect "a header that is not self-contained fails on its own, though its user compiles" 1 $? \
  "not_self_contained.h (a header on its own)" "QString"
if grep -q "includes_it_late.cpp" "$work/out"; then
  failures=$((failures + 1))
  echo "FAIL: the source that includes QString before the header was refused"
fi

check --record "$work/reads_a_header.cpp" "$work/reads_a_header.h"
expect "a source and the header it includes first pass, checked once" 0 $? "(1 checked, 0 unchanged"
check "$work/reads_a_header.cpp" "$work/reads_a_header.h"
expect "unchanged, they are not checked again" 0 $? "(0 checked, 1 unchanged"
# The header no longer brings QString: the source, unchanged itself, fails.
printf '#pragma once\n\nint probeDepth();\n' >"$work/reads_a_header.h"
check "$work/reads_a_header.cpp" "$work/reads_a_header.h"
expect "a source whose header changed is checked again and fails" 1 $? "reads_a_header.cpp" "QString"

[ $failures -eq 0 ]
