#!/usr/bin/env bash
# Files in the real program among the stand-ins of tests/rig: a download link and an
# attachment opened in the tab land in the download folder with the server's bytes; a
# missing file is reported (event, notification) and a broken stream leaves nothing behind;
# the logs export puts a zip with the diagnostics and the log there; then, on the home page,
# a file dragged from outside onto the upload page's drop zone reaches its file input intact
# at zoom 1 and 1.5, and in split view on the right pane's page while the left one has the
# focus, each at the point where it was let go.
#
#   files_test.sh DRIVER [SCREENSHOT_DIR]   (DRIVER: build/tests/velk_files_driver)
set -euo pipefail

. "$(dirname "${BASH_SOURCE[0]}")/under_rig.sh" "$@"

driver="$1"
shots="${2:-}"
[ -n "$shots" ] && mkdir -p "$shots"
log="$(rig_program_log)"
downloads="$(rig_downloads)"

driver_said() { grep -qF -- "files driver: $1" "$RIG_LOGS"/program-*.err; }
# The screen point the driver printed for the drop $1, and that point in the page's CSS
# pixels (exported for bash -c).
drop_point() { sed -n "s/^files driver: drop $1 at \([0-9-]*\) \([0-9-]*\) css .*/\1 \2/p" "$RIG_LOGS"/program-*.err | tail -1; }
drop_css() { sed -n "s/^files driver: drop $1 at .* css \([0-9.-]*\) \([0-9.-]*\) zoom .*/\1 \2/p" "$RIG_LOGS"/program-*.err | tail -1; }
export -f drop_point
digest_of() { sha256sum "$1" | cut -d' ' -f1; }
served_digest() { rig_fetch "https://app.velk.example$1" | sha256sum | cut -d' ' -f1; }
landed() { [ -f "$downloads/$1" ] && [ "$(digest_of "$downloads/$1")" = "$2" ]; }
no_trace_of() { ! ls -A "$downloads" 2>/dev/null | grep -qF -- "$1"; }
notified() { rig_notifications | grep -F '"Notify"' | grep -F "\"summary\": \"$1\"" | grep -qF -- "\"body\": \"$2\""; }
# The upload page at PATH $5 recorded a file with this input, name, type and digest.
uploaded() {
  grep -F '"kind": "page"' "$RIG_LOGS/server.jsonl" | grep -F '"event": "upload"' | grep -F "\"input\": \"$1\"" |
    grep -F "\"name\": \"$2\"" | grep -F "\"type\": \"$3\"" | grep -F "\"sha256\": \"$4\"" |
    grep -qF "\"page\": \"https://app.velk.example$5\""
}
# The last point handed to a page for a drop lies within a pixel of ($1, $2).
placed_at() {
  grep -F "Position JSON: " "$log" | tail -1 | sed 's/.*Position JSON: //' |
    jq -e --argjson x "$1" --argjson y "$2" 'def dist(a; b): (a - b) | if . < 0 then -. else . end;
      dist(.x; $x) <= 1 and dist(.y; $y) <= 1' >/dev/null
}
zip_holds() { /usr/bin/python3 -c 'import sys, zipfile; names = zipfile.ZipFile(sys.argv[1]).namelist(); sys.exit(0 if all(n in names for n in sys.argv[2:]) else 1)' "$@"; }
shot() { [ -z "$shots" ] || rig_screenshot "$shots/$1.png"; }

report_digest="$(served_digest /files/report.pdf)"
attachment_digest="$(served_digest /files/attachment)"
# One file for each drop: its name, the type the page must see, and the page's address.
declare -A sample=([zoom-1]="$RIG_DIR/drop-sample.csv" [zoom-1.5]="$RIG_DIR/Scan 1.5.PNG" [split]="$RIG_DIR/offer.pdf")
declare -A sample_type=([zoom-1]=text/csv [zoom-1.5]=image/png [split]=application/pdf)
declare -A sample_page=([zoom-1]=/upload [zoom-1.5]=/upload [split]="/upload?pane=right")
head -c 200000 /dev/urandom | base64 >"${sample[zoom-1]}"
head -c 300000 /dev/urandom >"${sample[zoom-1.5]}"
head -c 100000 /dev/urandom >"${sample[split]}"

# No update offer over the pages.
rig_set update-release none
go_ahead="$RIG_DIR/drops"
mkdir -p "$go_ahead"
rig_start_program "$driver" "$here/files/links.js" "$go_ahead"
# What the program said, when a check failed or a step stopped the test short.
finish() {
  local status=$?
  rig_stop_program
  if [ "$status" -ne 0 ] || [ "$RIG_FAILURES" -gt 0 ]; then
    [ -z "$RIG_STOPPED_AT" ] || echo "stopped early at $RIG_STOPPED_AT"
    echo "--- downloads"; ls -la "$downloads" || true
    echo "--- log"; cat "$log" 2>/dev/null || true
    echo "--- stderr"; cat "$RIG_LOGS"/program-*.err 2>/dev/null || true
    echo "--- notifications"; rig_notifications
    echo "--- page records"; grep -F '"kind": "page"' "$RIG_LOGS/server.jsonl" || true
    echo "$RIG_FAILURES failed"
  fi
}
trap finish EXIT

check "the tab is created" rig_wait 60 grep -qF "[TabWebview] Created tab_e2e_files successfully" "$log"
check "the page clicked its links" rig_wait 60 driver_said "links clicked"
check "a download link lands with the server's bytes" rig_wait 60 landed report.pdf "$report_digest"
check "a missing file shows the notification" rig_wait 60 notified "Downloaden mislukt" "Download failed: 404 Not Found"
check "an attachment opened in the tab lands with the server's bytes" rig_wait 60 landed attached.txt "$attachment_digest"
shot downloads
check "a missing file leaves no file" no_trace_of missing
check "a broken stream leaves no file, not even a part file" no_trace_of broken
check "no part file is left" no_trace_of .part

check "the logs export is written" rig_wait 60 driver_said "Logs exported successfully to: $downloads/velk-qv-desktop-logs_"
archive="$(ls "$downloads"/velk-qv-desktop-logs_*.zip 2>/dev/null | head -1 || true)"
check "the export holds the diagnostics and the log" zip_holds "$archive" system_info.json velk-qv.log
# The home page's title bar counts the downloads and shows the failed one.
check "the links are clicked on the home page" rig_wait 60 driver_said "links clicked on the home page"
check "the second download lands" rig_wait 60 landed "report (2).pdf" "$report_digest"
rig_wait 60 bash -c "[ \$(grep -c 'Downloaden mislukt' '$RIG_LOGS/notifications.jsonl') -ge 3 ]" || true
shot home-failed

for drop in zoom-1 zoom-1.5 split; do
  file="${sample[$drop]}"
  check "the upload page is ready for the drop $drop" rig_wait 90 bash -c "[ -n \"\$(drop_point $drop)\" ]"
  read -r x y <<<"$(drop_point "$drop")"
  read -r css_x css_y <<<"$(drop_css "$drop")"
  # A drag lost under load is dragged again.
  for attempt in 1 2 3; do
    rig_drag_files "$x" "$y" "$file" || true
    rig_wait 30 driver_said "received $drop: yes" && break
  done
  check "drop $drop: the file reaches the drop zone's input intact" \
    rig_wait 60 uploaded in-zone "$(basename "$file")" "${sample_type[$drop]}" "$(digest_of "$file")" "${sample_page[$drop]}"
  check "drop $drop: the page got the point where it was let go" placed_at "$css_x" "$css_y"
  shot "drop-$drop"
  touch "$go_ahead/$drop.done"
done
check "the drop on the right pane made its tab the focused one" \
  grep -qF "Files dropped on tab tab_e2e_files_right in window main, now the focused tab" "$log"
check "the left pane's page kept its own two files" rig_wait 60 driver_said "left pane holds 2 files"
check "the program is still running" kill -0 "$RIG_PROGRAM_PID"
echo "--- drops: where they were let go, and the points the pages got"
grep -F "files driver: drop " "$RIG_LOGS"/program-*.err || true
grep -F "Position JSON: " "$log" || true

[ "$RIG_FAILURES" -eq 0 ] || exit 1
echo "all checks passed"
