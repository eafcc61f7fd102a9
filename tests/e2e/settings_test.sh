#!/usr/bin/env bash
# The settings window of the real program against the rig, for a signed-in user: opened
# from the home page's settings button; each switch saved in the settings file at once,
# open-on-start-up with its autostart entry written and removed; zoom and theme saved and
# applied to the main window's pages; the sidebar's search; the about page's update check
# (up to date, then an update that opens the updater) and the logs export.
#
#   settings_test.sh PROGRAM [SCREENSHOT_FOLDER]
set -euo pipefail

. "$(dirname "${BASH_SOURCE[0]}")/under_rig.sh" "$@"
. "$here/main_window.sh"

program="$(readlink -f "$1")"
shots="${2:-$RIG_DIR/shots}"
mkdir -p "$shots"

log="$(rig_program_log)"
settings="$(rig_settings_file)"
autostart_entry="$XDG_CONFIG_HOME/autostart/$RIG_APP_ID.desktop"
logged() { grep -qF -- "$1" "$log" 2>/dev/null; }
setting_is() { grep -qF -- "\"$1\": $2" "$settings" 2>/dev/null; }
server_got() { grep -F "\"host\": \"$1\"" "$RIG_LOGS/server.jsonl" 2>/dev/null | grep -qF "\"target\": \"$2"; }
shot() { sleep 1; rig_screenshot "$shots/$1.png"; }

updater_shown() { [ -n "$(rig_xdotool search --onlyvisible --name '^Update$' | head -n 1)" ]; }

# Where the page's controls are in the settings window at 100 %.
sidebar_search=(130 76)
search_border=(17 76) # a point of the search field's left border
menu_item() { echo "130 $((132 + 40 * $1))"; } # the Nth item of the category menu, from 0
zoom_out=(316 122)
zoom_out_at_110=(348 134) # the whole page grows with the zoom, its title bar too
zoom_in=(430 122)
theme_light=(338 272)
theme_dark=(430 272)
theme_system=(535 272)
notifications_switch=(331 395)
open_on_startup_switch=(331 522)
start_maximized_switch=(331 562)
check_for_updates=(395 158)
export_logs=(402 434) # while no update status line is shown above it

zoom_is() { # LEVEL: the saved zoom level, as a number
  python3 -c 'import json, sys; sys.exit(abs(json.load(open(sys.argv[1]))["zoomLevel"] - float(sys.argv[2])) > 1e-9)' "$settings" "$1"
}
autostart_is_written() { grep -qxF "Exec=$program" "$autostart_entry" 2>/dev/null; }
autostart_is_removed() { [ ! -e "$autostart_entry" ]; }
# The application's page in the main window hears of the theme through its state service.
page_theme_is() {
  grep -F '"event": "theme-update"' "$RIG_LOGS/server.jsonl" 2>/dev/null | tail -n 1 | grep -qF "\"$1\""
}
manifest_requests() { grep -cF '"target": "/download/desktop-app/qv/release/latest.json"' "$RIG_LOGS/server.jsonl" || true; }
manifest_requests_above() { [ "$(manifest_requests)" -gt "$1" ]; }
exported_zip() { compgen -G "$(rig_downloads)/*.zip" >/dev/null; }

# What the program said, when a check failed or a step stopped the test short.
finish() {
  local status=$?
  rig_stop_program
  if [ "$status" -ne 0 ] || [ "$RIG_FAILURES" -gt 0 ]; then
    [ -z "$RIG_STOPPED_AT" ] || echo "stopped early at $RIG_STOPPED_AT"
    echo "--- log"; grep -vF 'zoom indicator' "$log" 2>/dev/null || true
    echo "--- stderr"; cat "$RIG_LOGS"/program-*.err 2>/dev/null || true
    echo "$RIG_FAILURES failed"
  fi
}
trap finish EXIT

# --- Signed in: the portal's form, then the first application of the picker.
# The start-up update check finds nothing, so that no updater window covers the pages.
rig_set update-release none
rig_start_program "$program"
sign_in_from_welcome
check "the portal shows its form" rig_wait 60 server_got portal.velk.example '/"'
fill_in_portal_form
check "the picker is offered the applications" rig_wait 60 logged "[Login] Applications offered:"
choose_first_card
check "the page goes home" rig_wait 60 logged "[Login] Signed in, going to the home page"
check "the application loads in its tab" rig_wait 60 server_got cluster.velk.example /

# --- The home page's settings button, at the right of its title bar before the window's
# own buttons.
check "the settings button opens the settings window" open_settings
check "the page has read the settings and applied them" rig_wait 60 logged "All settings applied successfully"
check "open on start-up, on by default, is registered" rig_wait 60 autostart_is_written
check "... with the program's icon" grep -qxF "Icon=$RIG_APP_ID" "$autostart_entry"
shot settings-common

# --- The switches: each saved at once.
check "notifications off is saved" until_done "${notifications_switch[@]}" setting_is notificationsEnabled false
check "... and logged" rig_wait 60 logged "Notifications disabled"
check "notifications on again is saved" until_done "${notifications_switch[@]}" setting_is notificationsEnabled true
check "start maximised off is saved" until_done "${start_maximized_switch[@]}" setting_is startMaximized false
check "... and logged" rig_wait 60 logged "Start maximized successfully disabled"
check "open on start-up off is saved" until_done "${open_on_startup_switch[@]}" setting_is openOnStartup false
check "... and its autostart entry removed" rig_wait 60 autostart_is_removed
check "... and logged" rig_wait 60 logged "Autostart successfully disabled"
shot settings-switches-off
check "open on start-up on again is saved" until_done "${open_on_startup_switch[@]}" setting_is openOnStartup true
check "... and its autostart entry written, starting this program" rig_wait 60 autostart_is_written
check "... and logged" rig_wait 60 logged "Autostart successfully enabled"
echo "--- the autostart entry"; cat "$autostart_entry" 2>/dev/null || true

# --- Zoom: saved by the periodic auto-save, and applied to the main window too.
# The application's page in the main window shows the new level for a second at its top
# right; the page records each showing with its text.
zoom_indicator_showed() {
  grep -F '"event": "zoom-indicator"' "$RIG_LOGS/server.jsonl" 2>/dev/null | grep -qF "\"text\": \"$1\""
}
zoom_in_shown() {
  click_in_settings "${zoom_in[@]}" || return 1
  rig_wait 60 zoom_indicator_showed 110%
}
check "zoom in reaches the application's page in the main window" zoom_in_shown
rig_screenshot "$shots/zoom-110.png"
check "... and is saved as 110 %" rig_wait 60 zoom_is 1.1
check "zoom out is saved as 100 %" until_done "${zoom_out_at_110[@]}" zoom_is 1.0

# --- Theme: saved, and the application's page in the main window follows.
check "the dark theme is saved" until_done "${theme_dark[@]}" setting_is theme '"dark"'
check "... logged" rig_wait 60 logged "Theme changed to: dark"
check "... and reaches the application's page" rig_wait 60 page_theme_is dark
shot theme-dark
check "the system theme is saved" until_done "${theme_system[@]}" setting_is theme '"system"'
check "the light theme is saved" until_done "${theme_light[@]}" setting_is theme '"light"'
check "... and reaches the application's page" rig_wait 60 page_theme_is light

# --- The sidebar's search: a keyword of "about" alone leaves that category and selects it.
click_in_settings "${sidebar_search[@]}"
# The engine passes clicks and keys to the page in queues of their own, so keys typed right
# after a click can reach it first and go elsewhere: typing starts once the field shows its
# focus ring (the blue of its left border).
search_focused() {
  local window rgb
  window="$(settings_window)"
  eval "$(xdotool getwindowgeometry --shell "$window")"
  rgb="$(import -window root -crop "1x1+$((X + search_border[0]))+$((Y + search_border[1]))" -format '%[fx:int(255*r)] %[fx:int(255*g)] %[fx:int(255*b)]' info:)"
  read -r r g b <<<"$rgb"
  [ "$r" -lt 60 ] && [ "$b" -gt 160 ] && [ "$g" -lt "$b" ]
}
check "the search field takes the focus" rig_wait 30 search_focused
rig_xdotool type --delay 30 versie
shot search-versie
# The menu's second row is empty then: nothing but its background.
second_row_empty() {
  local window spread
  window="$(settings_window)"
  eval "$(xdotool getwindowgeometry --shell "$window")"
  read -r x y <<<"$(menu_item 1)"
  spread="$(import -window root -crop "200x24+$((X + x - 100))+$((Y + y - 12))" -format '%[fx:standard_deviation]' info:)"
  awk -v s="$spread" 'BEGIN { exit !(s < 0.01) }'
}
check "a keyword of about leaves one category in the menu" rig_wait 60 second_row_empty
rig_xdotool key --clearmodifiers ctrl+a BackSpace
second_row_filled() { ! second_row_empty; }
check "an empty search shows every category again" rig_wait 60 second_row_filled

# --- The other categories.
until_done $(menu_item 1) true
shot settings-organization
until_done $(menu_item 2) true
shot settings-about

# --- About: an update check with nothing newer reports it; one that finds an update
# opens the updater.
check "the logs export writes its zip into Downloads" until_done "${export_logs[@]}" exported_zip
check "... and answers" rig_wait 60 logged "Logs exported successfully: "
requests="$(manifest_requests)"
check "check for updates asks the update host" until_done "${check_for_updates[@]}" manifest_requests_above "$requests"
shot about-up-to-date
rig_set update-release newer
requests="$(manifest_requests)"
check "a check that finds an update" until_done "${check_for_updates[@]}" manifest_requests_above "$requests"
check "... is reported" rig_wait 60 logged "[Updater] Version 0.6.0 is available (running "
check "... and opens the updater" rig_wait 60 updater_shown
shot about-update-available
rig_stop_program

[ "$RIG_FAILURES" -eq 0 ] || exit 1
echo "all checks passed; screenshots in $shots"
