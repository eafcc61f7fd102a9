#!/usr/bin/env bash
# Hosted pages that call the shell's bridge themselves, in the real program among the
# stand-ins of tests/rig. A page kept behind the tab the user sees claims the focus for
# itself all the while: each of three files dropped on the seen tab reaches the seen tab's
# page, none the page behind, whose claims are refused. That page then asks for two windows
# and for the main window to close: both refused, the program keeps running with its own
# windows only. Last, the sign-in: the portal tells the shell its environment, and the
# sign-in page goes home at once, the settings untouched.
#
#   bridge_test.sh DRIVER PROGRAM [SCREENSHOT_DIR]   (DRIVER: build/tests/velk_bridge_driver)
set -euo pipefail

. "$(dirname "${BASH_SOURCE[0]}")/under_rig.sh" "$@"
. "$here/main_window.sh"

driver="$1"
program="$2"
shots="${3:-$RIG_DIR/shots}"
mkdir -p "$shots"
log() { rig_program_log; }
logged() { grep -qF -- "$1" "$(log)" 2>/dev/null; }
driver_said() { grep -qF -- "bridge driver: $1" "$RIG_LOGS"/program-*.err; }
drop_point() { sed -n "s/^bridge driver: drop $1 at \([0-9-]*\) \([0-9-]*\) .*/\1 \2/p" "$RIG_LOGS"/program-*.err | tail -1; }
export -f drop_point
page_records() { grep -F '"kind": "page"' "$RIG_LOGS/server.jsonl" 2>/dev/null | grep -F "\"event\": \"$1\"" || true; }
# The page at PATH $1 recorded an upload of the file named $2.
uploaded_on() { page_records upload | grep -F "\"page\": \"https://app.velk.example$1\"" | grep -qF "\"name\": \"$2\""; }
bridge_said() { page_records bridge | grep -F "\"command\": \"$1\"" | grep -qF "\"outcome\": \"$2\""; }
shot() { rig_screenshot "$shots/$1.png"; }

finish() {
  local status=$?
  rig_stop_program
  if [ "$status" -ne 0 ] || [ "$RIG_FAILURES" -gt 0 ]; then
    [ -z "$RIG_STOPPED_AT" ] || echo "stopped early at $RIG_STOPPED_AT"
    for each in "$XDG_STATE_HOME" "$RIG_DIR"/home-*/.local/state; do
      echo "--- log in $each"; grep -v Shortcut "$each/$RIG_APP_ID/logs/velk-qv.log" 2>/dev/null | tail -n 200 || true
    done
    for output in "$RIG_LOGS"/program-*.err; do echo "--- $(basename "$output")"; tail -n 100 "$output"; done
    echo "--- page records"; grep -F '"kind": "page"' "$RIG_LOGS/server.jsonl" | grep -v '"layout"' || true
    echo "$RIG_FAILURES failed"
  fi
}
trap finish EXIT

rig_set update-release none
rig_start_program "$driver"
check "both tabs are ready" rig_wait 120 driver_said "tabs ready"
check "the page behind claims the focus and is refused" rig_wait 30 bridge_said set_focused_webview refused
for drop in $(seq 1 3); do
  file="$RIG_DIR/drop-$drop.txt"
  echo "drop $drop $RANDOM" >"$file"
  check "the seen tab is ready for drop $drop" rig_wait 90 bash -c "[ -n \"\$(drop_point $drop)\" ]" || break
  read -r x y <<<"$(drop_point "$drop")"
  # A drag lost under load is dragged again.
  for attempt in 1 2 3; do
    rig_drag_files "$x" "$y" "$file" || true
    rig_wait 30 driver_said "received $drop: yes" && break
  done
  check "drop $drop reaches the seen tab's page" rig_wait 30 uploaded_on /upload "drop-$drop.txt"
  check "drop $drop does not reach the page behind" bash -c "! grep -F '\"event\": \"upload\"' '$RIG_LOGS/server.jsonl' | grep -qF '/bridge?'"
done
shot drops
check "the page behind is refused the windows it asks for" rig_wait 30 bridge_said create_window refused
check "... and the closing of the main window" rig_wait 30 bridge_said close_window refused
check "the program keeps its own windows only" rig_wait 30 driver_said "windows "
check "... no window more" bash -c "grep -F 'bridge driver: windows ' '$RIG_LOGS'/program-*.err | tail -1 | grep -qvE 'detached|login'"
check "the program is still running" kill -0 "$RIG_PROGRAM_PID"
shot after-bridge
rig_stop_program

# --- The portal chooses the environment: the sign-in page goes home, settings untouched.
rig_fresh_home
rig_set portal-environment "https://app.velk.example/home"
rig_start_program "$program"
sign_in_from_welcome
check "the sign-in view opens the portal" rig_wait 60 logged "[LoginWebview] Creating with URL: https://portal.velk.example"
environment_record() { grep -F '"event": "environment"' "$RIG_LOGS/server.jsonl" | grep -qF "\"outcome\": \"$1\""; }
check "the portal calls the shell" rig_wait 60 environment_record calling
# The view may go before its page can record the answer: the program's log says it took it.
check "... which takes the environment" rig_wait 30 logged "Environment selected: https://app.velk.example/home"
check "... and does not refuse the call" bash -c '! grep -F "\"event\": \"environment\"" "$RIG_LOGS/server.jsonl" | grep -qF "\"outcome\": \"refused\""'
check "the sign-in page goes home" rig_wait 60 logged "[addNewTabHelper] No URL available (both lastOpenedUrl and environmentUrl are null)"
shot environment-home
check "the settings keep no environment" bash -c "! grep -qF 'app.velk.example' '$(rig_settings_file)'"
rig_stop_program

[ "$RIG_FAILURES" -eq 0 ] || exit 1
echo "all checks passed; screenshots in $shots"
