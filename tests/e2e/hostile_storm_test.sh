#!/usr/bin/env bash
# A hostile page in the real program among the stand-ins of tests/rig, kept behind the tab
# the user sees, runs all its attacks at once for a minute: it claims the focus, asks for
# windows and for the main window to close, opens downloads, sends 100 KB titles, floods
# notifications and the system browser and forges deep links for the shell's pages (after a
# storm of a few seconds, which sets up what a page's first calls set up). The program keeps
# running with its own window and focus, holds the floods back, its memory comes back
# within 10% of where it was before, and a tab opened afterwards loads.
#
#   hostile_storm_test.sh DRIVER [SCREENSHOT_DIR]   (DRIVER: build/tests/velk_hostile_driver)
set -euo pipefail

. "$(dirname "${BASH_SOURCE[0]}")/under_rig.sh" "$@"

driver="$1"
shots="${2:-}"
[ -n "$shots" ] && mkdir -p "$shots"
log="$(rig_program_log)"
downloads="$(rig_downloads)"

said() { grep -F -- "hostile driver: $1" "$RIG_LOGS"/program-*.err; }
driver_said() { said "$1" >/dev/null; }
shot() { [ -z "$shots" ] || rig_screenshot "$shots/$1.png"; }
storm() { said "storm: " | tail -1 | sed 's/^.*storm: //'; }
# ATTACK's count of its calls answered or refused.
count() { # attack answered|refused
  /usr/bin/python3 -c 'import json, sys; print(json.loads(sys.argv[1])[sys.argv[2]][sys.argv[3]])' "$(storm)" "$@"
}
storm_seconds() { /usr/bin/python3 -c 'import json, sys, math; print(math.ceil(json.loads(sys.argv[1])["seconds"]))' "$(storm)"; }
part_files() { find "$downloads" -maxdepth 1 -name '.*.part' | wc -l; }
notifications() { rig_notifications | grep -F '"Notify"' | grep -cF '"summary": "Storm"' || true; }
launches() { grep -cF 'outside.example/?storm=' "$RIG_LOGS/browser.jsonl" 2>/dev/null || true; }
memory() { said "memory before " | grep -E 'before [0-9]+ kB after' | tail -1 | sed 's/.*memory before \([0-9]*\) kB after \([0-9]*\) kB.*/\1 \2/'; }
within_tenth() { read -r before after <<<"$(memory)"; [ -n "$before" ] && [ "$after" -le $((before + before / 10)) ]; }
# The seconds of the short storm that comes first (see the driver).
warm_up_seconds() { said "memory at the start " | tail -1 | sed 's/.*after a storm of \([0-9]*\) s.*/\1/'; }
# The page's rate of a person's: the burst and one more per PER seconds of both storms.
at_most() { # burst per
  echo $(($1 + ($(storm_seconds) + $(warm_up_seconds)) / $2 + 1))
}

rig_set update-release none
rig_start_program "$driver" --storm "$here/hostile/flood.js"
finish() {
  local status=$?
  rig_stop_program
  if [ "$status" -ne 0 ] || [ "$RIG_FAILURES" -gt 0 ]; then
    [ -z "$RIG_STOPPED_AT" ] || echo "stopped early at $RIG_STOPPED_AT"
    echo "--- log"; tail -n 200 "$log" 2>/dev/null || true
    echo "--- stderr"; tail -n 200 "$RIG_LOGS"/program-*.err 2>/dev/null || true
    echo "$RIG_FAILURES failed"
  fi
}
trap finish EXIT

check "the hostile script is in the page behind" rig_wait 180 driver_said "script in place"
check "a short storm comes first" rig_wait 200 driver_said "memory at the start "
said "memory at the start " || true
shot before-storm
check "the storm ends" rig_wait 400 driver_said "storm: "
storm
check "the storm lasted its minute" test "$(storm_seconds)" -ge 60
check "the program survives the storm" kill -0 "$RIG_PROGRAM_PID"
for attack in focus windows closeMain downloads titles notifications browser deepLinks; do
  check "the $attack attack was answered or refused, call by call" \
    test "$(($(count "$attack" answered) + $(count "$attack" refused)))" -gt 0
done
check "every claim of the focus is refused" test "$(count focus answered)" -eq 0
check "every window asked for is refused" test "$(count windows answered)" -eq 0
check "every closing of the main window is refused" test "$(count closeMain answered)" -eq 0
check "every forged deep link is refused" test "$(count deepLinks answered)" -eq 0
check "the titles are taken" test "$(count titles answered)" -gt 0
check "the seen tab keeps the focus" driver_said "focused after the storm tab_seen"
check "the program keeps its own window only" driver_said "windows after the storm main"
check "... and no window more" bash -c "grep -F 'hostile driver: windows after the storm' '$RIG_LOGS'/program-*.err | grep -qvE 'detached|login'"
check "the memory comes back" rig_wait 200 bash -c "grep -qE 'hostile driver: memory before [0-9]+ kB after' '$RIG_LOGS'/program-*.err"
said "memory before " || true
check "... within 10% of where it was before the storm" within_tenth
check "a tab opened after the storm loads" rig_wait 120 driver_said "tab after the storm ready"
shot after-storm
echo "notifications shown: $(notifications), browser launches: $(launches), part files: $(part_files)"
check "the notifications are held back to a person's rate" test "$(notifications)" -le "$(at_most 10 3)"
check "the browser launches are held back to a person's rate" test "$(launches)" -le "$(at_most 5 2)"
check "only a few downloads were opened" test "$(part_files)" -le 8
check "holding back each flood is logged once" test "$(grep -cF "Holding back notifications from tab_hostile" "$log")" -eq 1
check "... the browser's too" test "$(grep -cF "Holding back addresses for the browser from tab_hostile" "$log")" -eq 1
check "the program is still running" kill -0 "$RIG_PROGRAM_PID"

[ "$RIG_FAILURES" -eq 0 ] || exit 1
echo "all checks passed"
