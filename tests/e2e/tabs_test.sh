#!/usr/bin/env bash
# Hosted applications in tabs, in the real program among the stand-ins of tests/rig.
#
# First the program's assembly with the interface's part in opening tabs played natively
# (tab_driver.cpp): two tabs side by side, the window title following the left tab's page,
# both themes reaching the pages, the guard sending each scripted click where it belongs, a
# navigation by script elsewhere stopped natively, a hosted page's plugin call refused and
# the zoom indicator shown.
#
# Then the program as a user has it: signed in through the portal's form, the home page
# with the chosen application in a tab, and real clicks and keys: links that stay, open a
# new tab or go to the system browser (also when the page keeps its clicks from the shell's
# handlers), Ctrl+T, a switch between tabs that does not reload the page, zoom, and a tab
# dragged to the right half for the split view. Screenshots of the single and the split
# layout go to SHOTS.
#
#   tabs_test.sh DRIVER PROGRAM [SHOTS]   (DRIVER: build/tests/velk_tab_driver)
set -euo pipefail

RIG_WITH=(--keyring)
. "$(dirname "${BASH_SOURCE[0]}")/under_rig.sh" "$@"
. "$here/main_window.sh"
# The rig made the first home before this shell sourced its helpers: count it, so that a
# fresh home is a new one.
RIG_HOMES="$(find "$RIG_DIR" -maxdepth 1 -name 'home-*' | wc -l)"

driver="$1"
program="$2"
shots="${3:-$RIG_DIR/shots}"
mkdir -p "$shots"

# A record of the pages with that event and value; an address the system browser was given.
page_record() { grep -F '"kind": "page"' "$RIG_LOGS/server.jsonl" | grep -F -- "\"event\": \"$1\"" | grep -qF -- "$2"; }
browser_got() { grep -qF -- "\"url\": \"$1\"" "$RIG_LOGS/browser.jsonl"; }
driver_said() { grep -qF -- "$1" "$RIG_LOGS"/program-*.err; }
driver_did() { grep -qxF -- "$1" "$RIG_LOGS"/program-*.err; }
titled() { rig_xdotool search --onlyvisible --name "^VELK QV - $1\$" >/dev/null 2>&1; }
tabs_opened() { [ "$(grep -cF '[TabManager] Tab opening operation completed' "$log")" -ge "$1" ]; }
# Requests the stand-in hosts answered: HOST TARGET (exact), counted.
requests() { grep -F '"kind": "request"' "$RIG_LOGS/server.jsonl" | grep -F "\"host\": \"$1\"" \
  | grep -cF "\"target\": \"$2\"" || true; }
requested() { [ "$(requests "$1" "$2")" -ge "${3:-1}" ]; }

# What the pages report of their layout (application.py): LAYOUT PAGE KEY prints the centre
# of the link or button KEY, or with KEY "size" the viewport, as "X Y", from the last
# report of the page at address PAGE.
layout() { # page key
  grep -F '"event": "layout"' "$RIG_LOGS/server.jsonl" 2>/dev/null | jq -rs --arg page "$1" --arg key "$2" '
    [.[] | select(.kind == "page" and .page == $page)] | last | .value // empty
    | if $key == "size" then "\(.width) \(.height)" else .places[$key] // empty | "\(.[0]) \(.[1])" end' | grep .
}
has_layout() { layout "$1" size >/dev/null; }
# How many layout reports the page at address PAGE has made; more than COUNT of them.
layouts_of() { grep -F '"event": "layout"' "$RIG_LOGS/server.jsonl" 2>/dev/null | grep -cF "\"page\": \"$1\"" || true; }
layouts_above() { [ "$(layouts_of "$1")" -gt "$2" ]; }
# The tabs' web views made so far, at least COUNT.
views_made() { [ "$(grep -cE '\[TabWebview\] Created .* successfully' "$log")" -ge "$1" ]; }
viewport_is() { [ "$(layout "$1" size 2>/dev/null)" = "$2" ]; }

# No update on offer: its window would stand in front of the pages (on Wayland, where the
# compositor places it, over the main window's top left).
rig_set update-release none

# --- The assembly with the tabs opened natively.
# The driver makes the clicks that open tabs, and so take the window title, once the test has
# seen the title the left tab's page set.
title_seen="$RIG_DIR/title-seen"
rig_start_program "$driver" "$here/tabs/links.js" "$title_seen"
log="$(rig_program_log)"
driver_log="$log"
# What the program said, when a check failed or a step stopped the test short.
finish() {
  local status=$?
  rig_stop_program
  if [ "$status" -ne 0 ] || [ "$RIG_FAILURES" -gt 0 ]; then
    [ -z "$RIG_STOPPED_AT" ] || echo "stopped early at $RIG_STOPPED_AT"
    echo "--- log of the assembly"; cat "$driver_log" 2>/dev/null || true
    [ "$log" = "$driver_log" ] || { echo "--- log of the program"; grep -v Shortcut "$log" 2>/dev/null || true; }
    for output in "$RIG_LOGS"/program-*.err; do echo "--- $(basename "$output")"; cat "$output"; done
    echo "--- browser"; rig_browser_log
    echo "--- page records"; grep -F '"kind": "page"' "$RIG_LOGS/server.jsonl" || true
    echo "$RIG_FAILURES failed"
  fi
}
trap finish EXIT

check "the tabs are created" rig_wait 60 grep -qF "[TabWebview] Created tab_e2e_links successfully" "$log"
check "both web views are made" rig_wait 60 bash -c "[ \$(grep -c '\[TabWebview\] Created tab_e2e' '$log') -eq 2 ]"
check "the main window's web view is no tab id" rig_wait 60 driver_said "create_tab_webview for main failed: Invalid tab id: main"
check "the opened tab receives the script once its web view exists" rig_wait 60 \
  grep -qF "[TabManager] Successfully injected JS into webview tab_e2e_titles" "$log"
check "the window title follows the page" rig_wait 60 titled "Title three"
touch "$title_seen"
check "the page gets the light theme" rig_wait 60 page_record theme-update '"userColorScheme": "light"'
check "the page gets the dark theme" rig_wait 60 page_record theme-update '"userColorScheme": "dark"'
check "an outside link goes to the browser" rig_wait 60 browser_got "https://outside.example/"
check "a look-alike host goes to the browser" rig_wait 60 browser_got "https://evilvelk.example/"
check "_blank, Ctrl-click and window.open with a name open new tabs" rig_wait 60 tabs_opened 5
check "a hosted page's plugin call is refused" rig_wait 60 page_record plugin-call 'Command plugin:window|minimize not allowed by ACL'
check "a scripted navigation elsewhere is stopped natively and goes to the browser" \
  rig_wait 60 browser_got "https://outside.example/scripted?code=e2e-secret"
check "the native guard logged the stop" \
  rig_wait_log 60 "Navigation outside the hosted service sent to the browser: https://outside.example/scripted"
check "the log keeps the address's query out" bash -c "! grep -qF 'e2e-secret' '$log'"
check "the zoom indicator is shown" rig_wait 60 driver_did "tab driver: zoom indicator"
rig_screenshot "$shots/driver.png"
check "the program is still running" kill -0 "$RIG_PROGRAM_PID"
rig_stop_program

# --- The program as a user has it, signed in, on its home page.
rig_fresh_home
rig_start_program "$program"
log="$(rig_program_log)"
sign_in_from_welcome
check "the portal shows its form" rig_wait 60 requested portal.velk.example /
fill_in_portal_form
check "the picker is offered the applications" rig_wait 60 grep -qF "[Login] Applications offered: 4" "$log"
choose_first_card
check "the page goes home" rig_wait 60 grep -qF "[Login] Signed in, going to the home page" "$log"
home="https://cluster.velk.example/"
links="https://cluster.velk.example/links"
check "the home page opens the chosen application in a tab" rig_wait 60 has_layout "$home"
eval "$(rig_xdotool getwindowgeometry --shell "$(main_window)")"
full="$WIDTH $((HEIGHT - 40))"
half="$(((WIDTH - 4) / 2)) $((HEIGHT - 40))"
right_x="$(((WIDTH - 4) / 2 + 4))"
check "... below the title bar, the window's full width ($full)" rig_wait 60 viewport_is "$home" "$full"
check "the window title follows the tab's page" rig_wait 60 titled "Rig application"
check "the page gets the theme" rig_wait 60 page_record theme-update '"page": "https://cluster.velk.example/"'

# A click at the centre of KEY in the page at PAGE, shown in the pane that starts X pixels
# from the window's left edge, below the 40-pixel title bar.
click_in_page() { # page key [x]
  local at
  at="$(layout "$1" "$2")" || { echo "no place of $2 in $1"; return 1; }
  set -- $at "${3:-0}"
  click "$(($1 + $3))px" "$(($2 + 40))px"
}
# The first tab of the left tab bar, whatever the number of tabs.
click_first_tab() { click "$first_tab_x"px 20px; }
first_tab_x=260

click_in_page "$home" "Links"
check "a link on the application stays in the tab" rig_wait 60 has_layout "$links"
check "... and the title follows" rig_wait 60 titled "Links"
loads="$(requests cluster.velk.example /links)"
click_in_page "$links" outside
check "an outside link goes to the system browser" rig_wait 60 browser_got "https://outside.example/"
click_in_page "$links" look-alike
check "a look-alike host goes to the system browser" rig_wait 60 browser_got "https://evilvelk.example/"
check "... and neither was opened in the tab" bash -c "! grep -F '\"kind\": \"request\"' '$RIG_LOGS/server.jsonl' | grep -qE '\"host\": \"(outside|evilvelk).example\"'"
click_in_page "$links" blank
check "an allowed _blank link opens a new tab" rig_wait 60 tabs_opened 2
check "... which shows its page" rig_wait 60 titled "Rig application"
home_layouts="$(layouts_of "$home")"
rig_xdotool key --clearmodifiers ctrl+t
check "Ctrl+T opens a new tab" rig_wait 60 tabs_opened 3
# The interface makes a tab's web view once it has the tab in its tab bar, where the new
# tab is then the active one: a click on another tab before that would be undone by it.
check "... whose web view the interface makes" rig_wait 60 views_made 3
check "... and which shows its page" rig_wait 60 layouts_above "$home" "$home_layouts"
rig_screenshot "$shots/three-tabs.png"
# The switch shows in the page, which reports its layout each time it is shown again; not
# in the window title: a background tab's title report, which can come after the click,
# names its own page there.
links_layouts="$(layouts_of "$links")"
click_first_tab
check "a click on the first tab switches back to it" rig_wait 60 layouts_above "$links" "$links_layouts"
check "... without loading its page again" [ "$(requests cluster.velk.example /links)" = "$loads" ]

rig_xdotool key --clearmodifiers ctrl+equal
zoomed_in() { local width; width="$(layout "$links" size | cut -d' ' -f1)" && [ "$width" -lt "${full%% *}" ]; }
check "zoom enlarges the page" rig_wait 60 zoomed_in
sleep 0.3
rig_screenshot "$shots/zoom.png"
rig_xdotool key --clearmodifiers ctrl+0
check "zoom back to 100 %" rig_wait 60 viewport_is "$links" "$full"

click_in_page "$links" to-unguarded
unguarded="https://cluster.velk.example/links?unguarded=1"
check "the links again, kept from the shell's handlers by the page" rig_wait 60 has_layout "$unguarded"
click_in_page "$unguarded" unguarded-outside
check "... an outside _blank link still goes to the system browser" \
  rig_wait 60 browser_got "https://outside.example/unguarded"
click_in_page "$unguarded" unguarded-blank
check "... an allowed _blank link still opens a new tab" rig_wait 60 tabs_opened 4
opened="https://cluster.velk.example/unguarded"
check "... which shows its page" rig_wait 60 has_layout "$opened"
check "... and no outside page was opened by the engine" \
  bash -c "! grep -F '\"kind\": \"request\"' '$RIG_LOGS/server.jsonl' | grep -qF '\"host\": \"outside.example\"'"
rig_screenshot "$shots/single.png"

# The first tab (the links page) dragged onto the right half of the window: split view.
drag_first_tab_right() {
  local window
  window="$(main_window)"
  rig_xdotool mousemove --window "$window" "$first_tab_x" 20 mousedown 1
  for x in 280 320 420 620 820 1000 1100; do
    rig_xdotool mousemove --window "$window" "$x" 450
    sleep 0.05
  done
  rig_xdotool mouseup 1
}
drag_first_tab_right
check "a tab dragged onto the right half opens the split view: the left pane's page, the last opened tab, is half as wide" \
  rig_wait 60 viewport_is "$opened" "$half"
sleep 1
rig_screenshot "$shots/split.png"
# The right pane starts after the left one and a 4-pixel gap.
click_in_page "$unguarded" outside-blank "$right_x"
browser_got_times() { [ "$(grep -cF "\"url\": \"$1\"" "$RIG_LOGS/browser.jsonl")" -ge "$2" ]; }
check "a click in the right pane reaches its page" rig_wait 60 browser_got_times "https://outside.example/" 2
check "... which is as wide as the left one" rig_wait 60 viewport_is "$unguarded" "$half"
check "the program is still running" kill -0 "$RIG_PROGRAM_PID"
rig_stop_program

[ "$RIG_FAILURES" -eq 0 ] || exit 1
echo "all checks passed; screenshots in $shots"
