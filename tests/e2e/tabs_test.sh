#!/usr/bin/env bash
# Hosted applications in tabs, in the real program among the stand-ins of tests/rig: two
# tabs opened through the commands as the home page opens them, side by side below the
# title bar. The window title follows the left tab's page, the theme reaches the pages,
# the guard sends each link where it belongs (new tab, system browser, stays), a navigation
# by script elsewhere is stopped natively, a hosted page's plugin call is refused, and the
# zoom indicator shows.
#
#   tabs_test.sh DRIVER [SCREENSHOT]
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
if [ -z "${RIG_DIR:-}" ]; then
  exec "$here/../rig/with-rig" bash "$0" "$@"
fi
. "$RIG_ROOT/rig.sh"

driver="$1"
screenshot="${2:-}"
log="$(rig_program_log)"

# A notification with that title and body; a record of the pages with that event and value.
noted() { grep -F -- "\"summary\": \"$1\"" "$RIG_LOGS/notifications.jsonl" | grep -qF -- "\"body\": \"$2\""; }
page_record() { grep -F '"kind": "page"' "$RIG_LOGS/server.jsonl" | grep -F -- "\"event\": \"$1\"" | grep -qF -- "$2"; }
titled() { xdotool search --onlyvisible --name "^VELK QV - $1\$" >/dev/null 2>&1; }

rig_start_program "$driver" "$here/tabs/main.js" "tab_e2e_links=$here/tabs/links.js" "main=$here/tabs/zoom.js"
trap rig_stop_program EXIT

check "the tabs are created" rig_wait 40 noted "e2e ready" "tabs created"
check "the main window's web view is no tab id" noted "e2e main id" "Invalid tab id: main"
check "the window title follows the page" rig_wait 15 titled "Title three"
check "the page gets the light theme" page_record theme-update '"userColorScheme": "light"'
check "the page gets the dark theme" rig_wait 10 page_record theme-update '"userColorScheme": "dark"'
check "a _blank link opens a new tab" rig_wait 20 noted "e2e open-new-tab" "https://cluster.velk.example/"
check "an outside link goes to the browser" rig_wait 10 noted "e2e open-external-url" "https://outside.example/"
check "a look-alike host goes to the browser" rig_wait 10 noted "e2e open-external-url" "https://evilvelk.example/"
check "http to an allowed host goes to the browser" rig_wait 10 noted "e2e open-external-url" "http://app.velk.example/home"
check "window.open with a name opens a new tab" rig_wait 10 noted "e2e open-new-tab" "https://app.velk.example/home"
check "a hosted page's plugin call is refused" rig_wait 10 page_record plugin-call 'Command plugin:window|minimize not allowed by ACL'
check "a scripted navigation elsewhere is stopped natively" \
  rig_wait 10 noted "e2e open-external-url" "https://outside.example/scripted?code=e2e-secret"
check "the log keeps the address's query out" bash -c "! grep -qF 'e2e-secret' '$log'"
check "the native guard logged the stop" rig_wait_log 5 "Navigation outside the hosted service sent to the browser: https://outside.example/scripted"
sleep 0.3
[ -n "$screenshot" ] && rig_screenshot "$screenshot"
check "the first instance is still running" kill -0 "$RIG_PROGRAM_PID"

if [ "$RIG_FAILURES" -gt 0 ]; then
  echo "--- log"; cat "$log" 2>/dev/null || true
  echo "--- stderr"; cat "$RIG_LOGS"/program-*.err
  echo "--- notifications"; cat "$RIG_LOGS/notifications.jsonl" || true
  echo "--- page records"; grep -F '"kind": "page"' "$RIG_LOGS/server.jsonl" || true
  echo "$RIG_FAILURES failed"
  exit 1
fi
echo "all checks passed"
