#!/usr/bin/env bash
# Hosted applications in tabs, in the real program among the stand-ins of tests/rig: two
# tabs opened through the commands as the home page opens them, side by side below the
# title bar. The window title follows the left tab's page, the theme reaches the pages,
# the guard sends each link where it belongs (new tab, system browser, stays), a navigation
# by script elsewhere is stopped natively, a hosted page's plugin call is refused, and the
# zoom indicator shows.
#
#   tabs_test.sh DRIVER [SCREENSHOT]   (DRIVER: build/tests/velk_tab_driver)
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
if [ -z "${RIG_DIR:-}" ]; then
  exec "$here/../rig/with-rig" bash "$0" "$@"
fi
. "$RIG_ROOT/rig.sh"

driver="$1"
screenshot="${2:-}"
log="$(rig_program_log)"

# A record of the pages with that event and value; an address the system browser was given.
page_record() { grep -F '"kind": "page"' "$RIG_LOGS/server.jsonl" | grep -F -- "\"event\": \"$1\"" | grep -qF -- "$2"; }
browser_got() { grep -qF -- "\"url\": \"$1\"" "$RIG_LOGS/browser.jsonl"; }
driver_said() { grep -qF -- "$1" "$RIG_LOGS"/program-*.err; }
driver_did() { grep -qxF -- "$1" "$RIG_LOGS"/program-*.err; }
titled() { xdotool search --onlyvisible --name "^VELK QV - $1\$" >/dev/null 2>&1; }
tabs_opened() { [ "$(grep -cF '[TabManager] Tab opening operation completed' "$log")" -ge "$1" ]; }

rig_start_program "$driver" "$here/tabs/links.js"
trap rig_stop_program EXIT

check "the tabs are created" rig_wait 40 grep -qF "[TabWebview] Created tab_e2e_links successfully" "$log"
check "both web views are made" rig_wait 10 bash -c "[ \$(grep -c '\[TabWebview\] Created tab_e2e' '$log') -eq 2 ]"
check "the main window's web view is no tab id" rig_wait 10 driver_said "create_tab_webview for main failed: Invalid tab id: main"
check "the opened tab receives the script once its web view exists" rig_wait 10 \
  grep -qF "[TabManager] Successfully injected JS into webview tab_e2e_titles" "$log"
check "the window title follows the page" rig_wait 15 titled "Title three"
check "the page gets the light theme" rig_wait 10 page_record theme-update '"userColorScheme": "light"'
check "the page gets the dark theme" rig_wait 15 page_record theme-update '"userColorScheme": "dark"'
check "an outside link goes to the browser" rig_wait 20 browser_got "https://outside.example/"
check "a look-alike host goes to the browser" rig_wait 10 browser_got "https://evilvelk.example/"
check "_blank, Ctrl-click and window.open with a name open new tabs" rig_wait 10 tabs_opened 5
check "a hosted page's plugin call is refused" rig_wait 10 page_record plugin-call 'Command plugin:window|minimize not allowed by ACL'
check "a scripted navigation elsewhere is stopped natively and goes to the browser" \
  rig_wait 10 browser_got "https://outside.example/scripted?code=e2e-secret"
check "the native guard logged the stop" \
  rig_wait_log 5 "Navigation outside the hosted service sent to the browser: https://outside.example/scripted"
check "the log keeps the address's query out" bash -c "! grep -qF 'e2e-secret' '$log'"
check "the zoom indicator is shown" rig_wait 15 driver_did "tab driver: zoom indicator"
sleep 0.3
[ -n "$screenshot" ] && rig_screenshot "$screenshot"
check "the program is still running" kill -0 "$RIG_PROGRAM_PID"

if [ "$RIG_FAILURES" -gt 0 ]; then
  echo "--- log"; cat "$log" 2>/dev/null || true
  echo "--- stderr"; cat "$RIG_LOGS"/program-*.err
  echo "--- browser"; rig_browser_log
  echo "--- page records"; grep -F '"kind": "page"' "$RIG_LOGS/server.jsonl" || true
  echo "$RIG_FAILURES failed"
  exit 1
fi
echo "all checks passed"
