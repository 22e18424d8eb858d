#!/usr/bin/env bash
# The interactions that should fit in a frame, in two builds in turn (A B A B ...) on one local
# backend: the interventions view switch at 20,000 and 100,000 rows (four switches a run), the site
# surveys' search key (48 keys a run) and the calendar's next week (one step a run). Each run's
# median and worst, with the load average when it ended, go to the output file; the summary gives,
# per interaction and build, the median of the runs' medians, the worst runs' range and in how many
# runs the worst stayed within 16 ms. Beside the wall clock, each interaction's own work: the
# interface thread's processor time within it (CLOCK_THREAD_CPUTIME_ID read before and after each
# step; bench/thread_time.h), likewise per run its median and worst, and in how many runs the worst
# stayed within 8 ms (half a frame). Any run that fails stops it.
# usage: MORVANE_BACKEND_ENV=<data dir>/backend.env bench/interactions_ab.sh <A bin dir> <B bin dir> [pairs] [out file] [which …]
#   which: interventions20k interventions100k surveys calendar (all by default); a name may
#   take another size: interventions=300, surveys=300 (surveys), calendar=300 (interventions)
set -euo pipefail
[ $# -ge 2 ] || { echo "usage: $0 <A bin dir> <B bin dir> [pairs] [out file] [which …]" >&2; exit 2; }
[ -n "${MORVANE_BACKEND_ENV:-}" ] || { echo "$0: set MORVANE_BACKEND_ENV" >&2; exit 2; }
a=$1 b=$2 pairs=${3:-5} out=${4:-$(mktemp)}
shift $(($# < 4 ? $# : 4))
which=("$@")
[ ${#which[@]} -gt 0 ] || which=(interventions20k interventions100k surveys calendar)
: >"$out"
base_library_path=${LD_LIBRARY_PATH:-}

run() { # label bin-dir interaction
  local text figures work
  # Each side's own library, also for a bin directory copied out of its tree (the benches' run path
  # names the tree they were built in).
  export LD_LIBRARY_PATH="$2/data${base_library_path:+:$base_library_path}"
  local rows=${3#*=}
  [ "$rows" = "$3" ] && rows=
  case ${3%%=*} in
  interventions20k | interventions100k | interventions)
    [ "$3" = interventions20k ] && rows=20000
    [ "$3" = interventions100k ] && rows=100000
    text=$("$2/interventions_page_bench" "${rows:-20000}" 1 2>&1) || { echo "$0: $2 $3 failed: $text" >&2; exit 1; }
    figures=$(sed -n 's/^view switch: median \([0-9.]*\) ms, max \([0-9.]*\) ms over .*/\1 \2/p' <<<"$text")
    work=$(sed -n 's/^view switch own work .*: median \([0-9.]*\) ms, max \([0-9.]*\) ms$/\1 \2/p' <<<"$text") ;;
  surveys)
    text=$("$2/site_surveys_page_bench" ${rows:+"$rows"} 2>&1) || { echo "$0: $2 $3 failed: $text" >&2; exit 1; }
    figures=$(sed -n 's/^search keystroke: median \([0-9.]*\) ms, max \([0-9.]*\) ms over .*/\1 \2/p' <<<"$text")
    work=$(sed -n 's/^search keystroke own work .*: median \([0-9.]*\) ms, max \([0-9.]*\) ms$/\1 \2/p' <<<"$text") ;;
  calendar)
    text=$("$2/calendar_page_bench" "${rows:-20000}" 1 2>&1) || { echo "$0: $2 $3 failed: $text" >&2; exit 1; }
    # The week's block comes first; its "next" line is the next week.
    figures=$(sed -n '/^  week:/,/^  month:/s/^    next *median \([0-9.]*\) ms, max \([0-9.]*\) ms.*/\1 \2/p' <<<"$text")
    work=$(sed -n '/^  week:/,/^  month:/s/^    next .*own work median \([0-9.]*\) ms, max \([0-9.]*\) ms$/\1 \2/p' <<<"$text") ;;
  *)
    echo "$0: no interaction \"$3\"" >&2
    exit 2 ;;
  esac
  [ -n "$figures" ] && [ -n "$work" ] || { echo "$0: $2 $3 printed no figure: $text" >&2; exit 1; }
  local load
  load=$(cut -d' ' -f1 /proc/loadavg)
  echo "$3 $1 $figures $work $load" >>"$out"
  echo "$3 $1 median/worst $figures, own work $work (load $load)" >&2
}

for _ in $(seq "$pairs"); do
  for interaction in "${which[@]}"; do
    run A "$a" "$interaction"
    run B "$b" "$interaction"
  done
done
python3 - "$out" <<'PY'
import statistics, sys
runs = {}
for line in open(sys.argv[1]):
    what, label, median, worst, work, work_worst, load = line.split()
    runs.setdefault(what, {}).setdefault(label, []).append(
        (float(median), float(worst), float(load), float(work), float(work_worst)))
for what, sides in runs.items():
    for label in ('A', 'B'):
        r = sides.get(label, [])
        if not r:
            continue
        medians = [x[0] for x in r]
        worst = [x[1] for x in r]
        loads = [x[2] for x in r]
        print(f"{what:18} {label}: median {statistics.median(medians):7.2f} ms ({min(medians):.2f}-{max(medians):.2f}),"
              f" worst {statistics.median(worst):7.2f} ms ({min(worst):.2f}-{max(worst):.2f}),"
              f" worst <= 16 ms in {sum(w <= 16 for w in worst)} of {len(worst)}, load {min(loads):.0f}-{max(loads):.0f}")
        work = [x[3] for x in r]
        work_worst = [x[4] for x in r]
        print(f"{'':18}    own work {statistics.median(work):7.2f} ms ({min(work):.2f}-{max(work):.2f}),"
              f" worst {statistics.median(work_worst):7.2f} ms ({min(work_worst):.2f}-{max(work_worst):.2f}),"
              f" worst <= 8 ms in {sum(w <= 8 for w in work_worst)} of {len(work_worst)}")
PY
