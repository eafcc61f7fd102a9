#!/usr/bin/env bash
# A hostile page in the real program among the stand-ins of tests/rig: a page of an allowed
# host calls the command bridge directly. Part files an earlier run left are gone at start;
# 990 downloads opened and never finished leave the program running, a new tab still opens,
# and only a few part files exist; three rounds of 100 KB titles leave the program's memory
# within 10% of where it was; floods of notifications and browser launches are held back.
#
#   hostile_test.sh DRIVER [SCREENSHOT_DIR]   (DRIVER: build/tests/velk_hostile_driver)
set -euo pipefail

. "$(dirname "${BASH_SOURCE[0]}")/under_rig.sh" "$@"

driver="$1"
shots="${2:-}"
[ -n "$shots" ] && mkdir -p "$shots"
log="$(rig_program_log)"
downloads="$(rig_downloads)"

said() { grep -F -- "hostile driver: $1" "$RIG_LOGS"/program-*.err; }
said_like() { grep -E -- "hostile driver: $1" "$RIG_LOGS"/program-*.err; }
driver_said() { said "$1" >/dev/null; }
shot() { [ -z "$shots" ] || rig_screenshot "$shots/$1.png"; }
part_files() { find "$downloads" -maxdepth 1 -name '.*.velk-qv.part' | wc -l; }
notifications() { rig_notifications | grep -F '"Notify"' | grep -cF '"summary": "Flood"' || true; }
launches() { grep -cF 'outside.example/?n=' "$RIG_LOGS/browser.jsonl" 2>/dev/null || true; }
memory() { said_like "memory before [0-9]+ kB after" | tail -1 | sed 's/.*memory before \([0-9]*\) kB after \([0-9]*\) kB.*/\1 \2/'; }
memory_reported() { said_like "memory before [0-9]+ kB after" >/dev/null; }
within_tenth() { read -r before after <<<"$(memory)"; [ -n "$before" ] && [ "$after" -le $((before + before / 10)) ]; }

# What a run that ended mid-download leaves behind.
mkdir -p "$downloads"
echo half >"$downloads/.left by an earlier run.pdf.velk-qv.part"
echo keep >"$downloads/notes.txt"
echo half >"$downloads/.another program's download.part"

rig_set update-release none
rig_start_program "$driver" "$here/hostile/flood.js"
finish() {
  local status=$?
  rig_stop_program
  if [ "$status" -ne 0 ] || [ "$RIG_FAILURES" -gt 0 ]; then
    [ -z "$RIG_STOPPED_AT" ] || echo "stopped early at $RIG_STOPPED_AT"
    echo "--- downloads"; ls -la "$downloads" || true
    echo "--- log"; tail -n 200 "$log" 2>/dev/null || true
    echo "--- stderr"; tail -n 200 "$RIG_LOGS"/program-*.err 2>/dev/null || true
    echo "$RIG_FAILURES failed"
  fi
}
trap finish EXIT

check "the hostile script is in the page" rig_wait 90 driver_said "script in place"
check "the part files of the earlier run are gone" test ! -e "$downloads/.left by an earlier run.pdf.velk-qv.part"
check "the user's own files stay" test -f "$downloads/notes.txt"
check "... and another program's partial download" test -f "$downloads/.another program's download.part"
check "the download flood is answered" rig_wait 120 driver_said "downloads: "
said "downloads: " || true
check "only a few downloads were opened" test "$(part_files)" -le 8
check "a new tab opens after the flood" rig_wait 60 driver_said "second tab ready"
check "the program survives the download flood" kill -0 "$RIG_PROGRAM_PID"
shot after-downloads
check "the title rounds end" rig_wait 400 memory_reported
said "memory " || true
check "the memory the titles held is given back (within 10%)" within_tenth
shot after-titles
check "the notification and browser floods end" rig_wait 240 driver_said "done"
said "notifications: " || true
said "browser: " || true
echo "notifications shown: $(notifications), browser launches: $(launches)"
check "the notifications are held back to a person's rate" test "$(notifications)" -le 40
check "the browser launches are held back to a person's rate" test "$(launches)" -le 20
check "holding back notifications is logged once for the flood" test "$(grep -cF "Holding back notifications from tab_hostile" "$log")" -eq 1
check "holding back browser launches is logged once for the flood" test "$(grep -cF "Holding back addresses for the browser from tab_hostile" "$log")" -eq 1
check "the program is still running" kill -0 "$RIG_PROGRAM_PID"
shot end

[ "$RIG_FAILURES" -eq 0 ] || exit 1
echo "all checks passed"
