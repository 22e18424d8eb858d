#!/usr/bin/env bash
# Every bench built and run once, briefly (few runs, small data where it takes a size), on a backend
# and a CalDAV server started here: a check that each still builds, signs in, reads what it times and
# ends, not a measurement. A bench passes when it exits 0 within its time; each gets one line, and
# the script fails when any failed (their output is kept in the folder it names).
# usage: bench/smoke.sh [build dir (build)] [bench name ...]   (names: only those)
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
shift || true
bin=$build/bin
# In the build folder, as the tests' own backend is: traversable by the database user.
work=$(mktemp -d "$build/bench-smoke.XXXXXX")
chmod 711 "$work"
cleanup() {
  "$root/scripts/backend-stop" "$work/backend" >/dev/null 2>&1 || true
  "$root/tests/fixture/caldav-stop" "$work/dav" >/dev/null 2>&1 || true
}
trap cleanup EXIT

# name | command (run from the build folder; $E is the backend's environment file, $D its folder)
benches=(
  "startup_bench|$bin/startup_bench 3 1"
  "startup_instructions.sh|$root/bench/startup_instructions.sh 1 $bin/Morvane $bin/startup_floor"
  "customers_page_bench|$bin/customers_page_bench 1 500"
  "customers_page_ab.sh|$root/bench/customers_page_ab.sh $bin/customers_page_bench $bin/customers_page_bench 1 500"
  "interventions_page_bench|$bin/interventions_page_bench 300 1"
  "calendar_page_bench|$bin/calendar_page_bench 300 1"
  "interactions_ab.sh|$root/bench/interactions_ab.sh $bin $bin 1 \$D/interactions_ab.txt interventions=300 surveys=300 calendar=300"
  "calendar_ics_bench|$bin/calendar_ics_bench 200"
  "calendar_sync_bench|$bin/calendar_sync_bench 1"
  "calendar_shared_page_bench|$bin/calendar_shared_page_bench 1"
  "site_surveys_page_bench|$bin/site_surveys_page_bench 300"
  "systems_page_bench|$bin/systems_page_bench"
  "rental_contracts_page_bench|$bin/rental_contracts_page_bench"
  "self_tickets_page_bench|$bin/self_tickets_page_bench"
  "documents_page_open_bench|$bin/documents_page_open_bench 1 200"
  "documents_page_bench|$bin/documents_page_bench 1"
  "company_server_page_bench|$bin/company_server_page_bench 1"
  "customer_search_field_bench|$bin/customer_search_field_bench"
  "dashboard_stats_bench|$bin/dashboard_stats_bench 2"
  "client_paging_bench|$bin/client_paging_bench 3"
  "list_read_bench|$bin/list_read_bench 1500 1"
  "list_fairness_bench|$bin/list_fairness_bench 2 1500 1"
  "chat_upload_bench|$bin/chat_upload_bench 1"
  "section_pdf_bench|$bin/section_pdf_bench"
  "contract_check_pdf_bench|$bin/contract_check_pdf_bench 1"
  "site_survey_estimate_bench|$bin/site_survey_estimate_bench 1"
  "activity_worklog_bench|$bin/activity_worklog_bench 1"
  "statistics_page_bench|$bin/statistics_page_bench 1"
  "bulk_import_bench|$bin/bulk_import_bench 1"
  "customer_import_bench|$bin/customer_import_bench 1"
  "document_store_bench|$bin/document_store_bench 1"
  "document_viewer_bench|$bin/document_viewer_bench"
  "rest_page_bench|$bin/rest_page_bench 5"
  "backend_rest_http_bench|$bin/backend_rest_http_bench \$E 20"
  "backend_load_bench|$bin/backend_load_bench \$D rest 1"
  "backend_request_rate.sh|env MORVANE_BUILD_DIR=$build $root/bench/backend_request_rate.sh $root $bin/morvane-backend $root $bin/morvane-backend 0.5 1"
  "backend_start_bench.sh|env MORVANE_BUILD_DIR=$build $root/bench/backend_start_bench.sh 1"
  "safe_decrypt_bench|$bin/safe_decrypt_bench 3"
  "safe_unlock_bench|$bin/safe_unlock_bench 1"
  "safe_read_bench|$bin/safe_read_bench 3"
  "safe_import_bench|$bin/safe_import_bench 3"
  "safe_page_bench|$bin/safe_page_bench 3"
  "vault_rotation_bench|$bin/vault_rotation_bench 1"
  "vault_import_prepare_bench|$bin/vault_import_prepare_bench 1"
  "vault_setup_page_bench|$bin/vault_setup_page_bench 1"
  "system_codes_tab_bench|$bin/system_codes_tab_bench 1"
  "developer_console_bench|$bin/developer_console_bench 1"
)

selected() { # name
  [ ${#only[@]} -eq 0 ] && return 0
  local n; for n in "${only[@]}"; do [ "$n" = "$1" ] && return 0; done; return 1
}
only=("$@")

targets=()
for entry in "${benches[@]}"; do
  name=${entry%%|*}
  selected "$name" && [[ "$name" != *.sh ]] && targets+=("$name")
done
selected startup_bench || selected startup_instructions.sh && targets+=(startup_floor Morvane)
selected backend_request_rate.sh || selected backend_start_bench.sh && targets+=(morvane-backend)
selected backend_request_rate.sh && targets+=(backend_request_rate)
[ ${#targets[@]} -gt 0 ] && { cmake --build "$build" --target "${targets[@]}" || exit 1; }

"$root/tests/fixture/fixture-start" "$work/backend" || exit 1
"$root/tests/fixture/caldav-start" "$work/dav" >/dev/null || exit 1
export MORVANE_BACKEND_ENV=$work/backend/backend.env MORVANE_CALDAV_ENV=$work/dav/caldav.env QT_QPA_PLATFORM=offscreen
E=$MORVANE_BACKEND_ENV D=$work/backend

failed=0
for entry in "${benches[@]}"; do
  name=${entry%%|*}
  selected "$name" || continue
  command=${entry#*|}
  command=${command//\$E/$E}
  command=${command//\$D/$D}
  start=$(date +%s)
  # A bench that hangs fails here instead of holding the rest up.
  (cd "$build" && timeout --kill-after=10 900 $command) >"$work/$name.log" 2>&1
  status=$?
  if [ $status -eq 0 ]; then
    printf 'ok      %-28s %4d s\n' "$name" $(( $(date +%s) - start ))
  else
    failed=1
    printf 'FAILED  %-28s %4d s  exit %d (%s)\n' "$name" $(( $(date +%s) - start )) "$status" "$work/$name.log"
    tail -n 3 "$work/$name.log" | sed 's/^/        /'
  fi
done
trap - EXIT
cleanup
if [ $failed -ne 0 ]; then
  echo "bench/smoke.sh: failures above; their output stays in $work" >&2
  exit 1
fi
rm -rf "$work"
