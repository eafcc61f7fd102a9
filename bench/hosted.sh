#!/usr/bin/env bash
# One side of the hosted-page figures, inside a rig of its own (bench/run.sh starts it so):
#
#   tests/rig/with-rig --keyring bench/hosted.sh shell PROGRAM TREEMEM BYTES
#   tests/rig/with-rig --keyring bench/hosted.sh floor FLOOR_URL TREEMEM BYTES
#
# The shell's side first makes a returning user: it signs in through the program's own
# sign-in view and the portal's form, as the end-to-end tests do, which saves the
# environment and the sealed cookies; the application it last opened is the bench page.
# Then, on either side, one start is measured: from the start of the process to the bench
# page's report that its first frame is on screen (its arrival at the rig's server). The
# bare window loads the page itself; it needs no cookies. After a settle, the page clicks a
# download link of BYTES: the shell takes it through its own download path (the tab script
# streams it to the native side), the bare window through the engine's own download. Its
# throughput runs from the server's answer to the request to the whole file in the
# download folder; the process tree's PSS is sampled with TREEMEM meanwhile.
#
# Prints "figure NAME VALUE" lines: painted_ms; on the way there page_requested_ms and, for
# the shell, portal_requested_ms (when the server answered those requests); download_mib_s,
# download_pss_growth_kb, download_pss_before_kb, download_{ui,net,web}_growth_kb (where
# the growth went, at the peak), download_samples and download_quick_samples (the readings
# taken). Everything else goes to stderr. BENCH_SHOTS=FOLDER takes a screenshot there once
# the page is painted.
set -euo pipefail

side="$1" program="$2" treemem="$3" bytes="$4"
exec 3>&1 1>&2
. "$RIG_ROOT/rig.sh"
. "$RIG_ROOT/../e2e/main_window.sh"

figure() { echo "figure $1 $2" >&3; }
fail() { echo "  $side: $*" >&2; exit 1; }
page="https://app.velk.example/bench/page?download=$bytes"
downloads="$(rig_downloads)"
# The server's record of the last event of the page (its arrival time, in s since the epoch).
page_event_time() { grep -F "\"event\": \"$1\"" "$RIG_LOGS/server.jsonl" 2>/dev/null | tail -n 1 | jq -r .time; }
# request_time HOST TARGET: when HOST answered the first request since the measured start
# whose target begins with TARGET.
request_time() {
  grep -F "\"host\": \"$1\"" "$RIG_LOGS/server.jsonl" 2>/dev/null | grep -F "\"target\": \"$2" |
    jq -r --argjson since "$started" 'select(.time >= $since) | .time' | head -n 1
}
requested_time() { request_time app.velk.example /bench/file.bin; }
since_start_ms() { awk -v a="$started" -v b="$1" 'BEGIN { printf "%.0f", (b - a) * 1000 }'; }
painted() { [ -n "$(page_event_time bench-painted)" ]; }
requested() { [ -n "$(requested_time)" ]; }
logged() { grep -qF -- "$1" "$(rig_program_log)" 2>/dev/null; }
setting_is() { grep -qF -- "\"$1\": $2" "$(rig_settings_file)" 2>/dev/null; }
no_program_left() { ! rig_running velk-qv; }
finish() {
  local status=$?
  rig_stop_program >/dev/null
  [ "$status" -eq 0 ] || { [ -z "$RIG_STOPPED_AT" ] || echo "  $side: stopped at $RIG_STOPPED_AT"; }
}
trap finish EXIT

# No update on offer: its window would take the keys meant for the portal's form.
rig_set update-release none

if [ "$side" = shell ]; then
  rig_start_program "$program"
  sign_in_from_welcome || fail "the sign-in did not start"
  fill_in_portal_form || fail "the portal's form was not filled in"
  rig_wait 90 setting_is environmentUrl '"https://portal.velk.example/Apps"' || fail "the environment was not saved"
  rig_wait 90 logged "Saved 1 cookies to: " || fail "the cookies were not saved"
  rig_stop_program
  rig_wait 60 no_program_left || fail "the signing-in program did not end"
  # The application the user last had open, as the picker or the settings page stores it.
  /usr/bin/python3 - "$(rig_settings_file)" "$page" <<'PY'
import json, sys
path, page = sys.argv[1:]
settings = json.load(open(path))
settings["lastOpenedUrl"] = page
json.dump(settings, open(path, "w"), indent=2)
PY
  command=("$program")
else
  command=("$program" "$page" "$downloads")
fi

# The measured start.
started="$EPOCHREALTIME"
rig_start_program "${command[@]}"
rig_wait 120 painted || fail "the bench page did not report its first frame"
[ -z "${BENCH_SHOTS:-}" ] || rig_screenshot "$BENCH_SHOTS/$side-painted.png"
figure painted_ms "$(since_start_ms "$(page_event_time bench-painted)")"
# On the way: the page's own request, and the shell's of the portal's applications page.
figure page_requested_ms "$(since_start_ms "$(request_time app.velk.example /bench/page)")"
if [ "$side" = shell ]; then
  figure portal_requested_ms "$(since_start_ms "$(request_time portal.velk.example /Apps)")"
  logged "Restored 1 cookies" || fail "the start did not restore the saved cookies"
  logged "[Login] Signed in, going to the home page" || fail "the start did not go home as a signed-in user"
fi

# The download, once the start has settled (as the start figure's memory reading waits,
# bench/launch.cpp --settle): what a start still does in its first seconds would otherwise
# count as the download's.
sleep 4
# memory FILE: a reading of the program's tree into FILE; pss FILE: its total PSS.
memory() { "$treemem" "$RIG_PROGRAM_PID" >"$1.new" && mv "$1.new" "$1"; }
pss() { grep -o 'tree_pss_kb [0-9]*' "$1" | cut -d' ' -f2; }
# quick_memory FILE PID...: the PSS part of such a reading, of the processes given, which
# takes a few milliseconds where treemem's walk of the tree's pages takes up to a second or
# more: the peak of a download of a few seconds falls between treemem's readings.
quick_memory() {
  local file="$1" pid value total=0
  shift
  {
    for pid in "$@"; do
      value="$(awk '$1 == "Pss:" { print $2 }' "/proc/$pid/smaps_rollup" 2>/dev/null)" || continue
      [ -n "$value" ] || continue
      echo "proc $pid $(cat "/proc/$pid/comm") pss_kb $value"
      total=$((total + value))
    done
    echo "tree_pss_kb $total"
  } >"$file.new" && mv "$file.new" "$file"
}
# by_kind FILE: PSS of the program's own processes, the network process and the web processes.
by_kind() {
  awk '$1 == "proc" { kind = $3 ~ /^WebKitNetwork/ ? "net" : ($3 ~ /^WebKitWebProces/ ? "web" : "ui"); pss[kind] += $5 }
    END { printf "%d %d %d\n", pss["ui"], pss["net"], pss["web"] }' "$1"
}
samples="$RIG_DIR/memory"
mkdir -p "$samples"
memory "$samples/before"
(n=0; while :; do n=$((n + 1)); memory "$samples/during-$n"; done) &
sampler=$!
mapfile -t tree < <(awk '$1 == "proc" { print $2 }' "$samples/before")
(n=0; while :; do n=$((n + 1)); quick_memory "$samples/quick-$n" "${tree[@]}"; sleep 0.05; done) &
quick_sampler=$!
rig_set bench-go 1
target="$downloads/file.bin"
whole() { [ -f "$target" ] && [ "$(stat -c %s "$target")" = "$bytes" ]; }
for _ in $(seq 6000); do whole && break; sleep 0.02; done
done_at="$EPOCHREALTIME"
kill "$sampler" "$quick_sampler" 2>/dev/null || true
wait "$sampler" "$quick_sampler" 2>/dev/null || true
whole || fail "the download did not land whole in $downloads: $(ls -la "$downloads")"
requested || fail "the server saw no request of the file"
figure download_mib_s "$(awk -v n="$bytes" -v a="$(requested_time)" -v b="$done_at" 'BEGIN { printf "%.1f", n / 1048576 / (b - a) }')"
peak="$samples/before"
for sample in "$samples"/during-* "$samples"/quick-*; do
  if [ -f "$sample" ] && [ "$(pss "$sample")" -gt "$(pss "$peak")" ]; then peak="$sample"; fi
done
figure download_pss_before_kb "$(pss "$samples/before")"
figure download_pss_growth_kb "$(($(pss "$peak") - $(pss "$samples/before")))"
read -r ui net web < <(by_kind "$samples/before")
read -r peak_ui peak_net peak_web < <(by_kind "$peak")
figure download_ui_growth_kb "$((peak_ui - ui))"
figure download_net_growth_kb "$((peak_net - net))"
figure download_web_growth_kb "$((peak_web - web))"
figure download_samples "$(ls "$samples" | grep -c '^during-')"
figure download_quick_samples "$(ls "$samples" | grep -c '^quick-')"
