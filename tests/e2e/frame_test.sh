#!/usr/bin/env bash
# The main window's frame in the real program, as a user meets it: the picker takes Enter
# without a click; the share button puts the tab's address on the clipboard (read back
# from the X selection); twenty tabs leave the new-tab button and the window buttons on
# screen; and the window's title names the product alone once no tab is left, after
# closing all tabs, after choosing another application and after signing out.
# Screenshots of the many tabs and of the emptied window go to SHOTS.
#
#   frame_test.sh PROGRAM [SHOTS]
set -euo pipefail

. "$(dirname "${BASH_SOURCE[0]}")/under_rig.sh" "$@"
. "$here/main_window.sh"

program="$(readlink -f "$1")"
shots="${2:-$RIG_DIR/shots}"
mkdir -p "$shots"

log="$(rig_program_log)"
logged() { grep -qF -- "$1" "$log" 2>/dev/null; }
logged_times() { [ "$(grep -cF -- "$1" "$log" 2>/dev/null || true)" -ge "$2" ]; }
server_got() { grep -F "\"host\": \"$1\"" "$RIG_LOGS/server.jsonl" 2>/dev/null | grep -qF "\"target\": \"$2"; }
titled() { rig_xdotool search --onlyvisible --name "^$1\$" >/dev/null 2>&1; }
# The name the desktop's window lists show for the main window.
title_now() { xdotool getwindowname "$(main_window)" 2>/dev/null || true; }
clipboard_is() { [ "$(xclip -selection clipboard -o 2>/dev/null)" = "$1" ]; }
tabs_opened() { logged_times "[TabManager] Tab opening operation completed" "$1"; }
shot() { sleep 1; rig_screenshot "$shots/$1.png"; }

# The title bar from its right end: close, maximise, minimise (40 px each), the divider,
# settings and share; the new-tab button stands at the right end of the tab area, left of
# share. From its left end: the logo (82 px wide, 10 px either side), then close-all.
share_x=-190px
new_tab_x=-229px
close_all_x=122px

settings_hidden() { ! settings_shown; }
organization=(130 172) # the second item of the settings page's category menu
change_app=(380 158)
logout=(340 314)

# Enter on the picker, which has given the keyboard to its first card by the time it logs
# the applications it offers.
choose_with_enter() { # selections so far
  rig_xdotool key --clearmodifiers Return
  rig_wait 60 logged_times "[Login] User selected app: " "$(($1 + 1))"
}
# Ctrl+T until COUNT tabs have been opened in all, one at a time as the tab store takes them.
open_tabs_up_to() { # count
  local opened
  while :; do
    opened="$(grep -cF '[TabManager] Tab opening operation completed' "$log" || true)"
    [ "$opened" -ge "$1" ] && return 0
    rig_xdotool key --clearmodifiers ctrl+t
    rig_wait 20 tabs_opened "$((opened + 1))" || return 1
  done
}

finish() {
  local status=$?
  rig_stop_program
  if [ "$status" -ne 0 ] || [ "$RIG_FAILURES" -gt 0 ]; then
    [ -z "$RIG_STOPPED_AT" ] || echo "stopped early at $RIG_STOPPED_AT"
    echo "--- the main window's title: $(title_now)"
    echo "--- log"; grep -vF 'zoom indicator' "$log" 2>/dev/null || true
    echo "--- stderr"; cat "$RIG_LOGS"/program-*.err 2>/dev/null || true
    echo "$RIG_FAILURES failed"
  fi
}
trap finish EXIT

rig_set update-release none
rig_start_program "$program"
sign_in_from_welcome
check "the portal shows its form" rig_wait 60 server_got portal.velk.example '/"'
fill_in_portal_form
check "the picker is offered the applications" rig_wait 60 logged "[Login] Applications offered:"
check "Enter on the picker chooses its first card, without a click" choose_with_enter 0
# The checks after this one want the home page whatever the keyboard did.
logged "[Login] User selected app: " || choose_first_card
check "the page goes home" rig_wait 60 logged "[Login] Signed in, going to the home page"
check "the window title names the tab's page" rig_wait 60 titled "VELK QV - Rig application"

# --- Share: WebKitGTK has no share sheet, so the address goes to the clipboard.
click "$share_x" 20px
check "share puts the tab's address on the clipboard" rig_wait 20 clipboard_is "https://cluster.velk.example/"

# --- Twenty tabs: the tabs at their smallest, the strip scrolled to the active last one.
check "twenty tabs are opened" open_tabs_up_to 20
shot many-tabs
click "$new_tab_x" 20px
check "the new-tab button is still there and opens the 21st tab" rig_wait 20 tabs_opened 21
shot many-tabs-new

# --- No tab left: the title is the product name alone.
click "$close_all_x" 20px
check "close all tabs leaves the window titled with the product name alone" rig_wait 20 titled "VELK QV"
shot no-tabs

rig_xdotool key --clearmodifiers ctrl+t
check "a new tab names its page in the title again" rig_wait 60 titled "VELK QV - Rig application"
check "the settings button opens the settings window" open_settings
check "the organisation category is shown" until_done "${organization[@]}" true
shot settings-organization
check "choosing another application hides the settings window" until_done "${change_app[@]}" settings_hidden
check "... and the main window, back at the picker, is titled with the product name alone" rig_wait 20 titled "VELK QV"

check "the picker is offered the applications again" rig_wait 60 logged_times "[Login] Applications offered:" 2
check "Enter chooses the first card again" choose_with_enter 1
logged_times "[Login] User selected app: " 2 || choose_first_card
check "the chosen application's tab names its page in the title" rig_wait 60 titled "VELK QV - Rig application"
check "the settings window opens again" open_settings
check "signing out hides the settings window" until_done "${logout[@]}" settings_hidden
check "... and the main window, back at the welcome page, is titled with the product name alone" rig_wait 20 titled "VELK QV"
shot signed-out
check "the program is still running" kill -0 "$RIG_PROGRAM_PID"
rig_stop_program

[ "$RIG_FAILURES" -eq 0 ] || exit 1
echo "all checks passed; screenshots in $shots"
