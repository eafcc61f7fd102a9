#!/usr/bin/env bash
# Tabs dragged with the pointer in the real program among the stand-ins of tests/rig, as a
# user drags them: reordered within the tab bar, moved into the other half of the window
# (split view), torn off into a window of their own that opens where the tab was let go
# (on Wayland where the compositor puts it), and dropped back onto the main window's tab
# bar from that window's title bar, the tab's page going along as it is (what was typed
# into it stays, and it is not loaded again). A tab on a page that may not leave its window stays,
# with a notification and a warning on the tab. The keyboard shortcuts act on the pane and
# the window whose page has the focus, and on no other.
#
#   tab_dnd_test.sh DRIVER [SCREENSHOT_FOLDER]   (DRIVER: build/tests/velk_tab_dnd_driver)
set -euo pipefail

. "$(dirname "${BASH_SOURCE[0]}")/under_rig.sh" "$@"

driver="$1"
shots="${2:-$RIG_DIR/shots}"
mkdir -p "$shots"
log="$(rig_program_log)"
state="$RIG_DIR/tab-state.json"
app="https://app.velk.example"

ask() { /usr/bin/python3 "$here/tab_dnd/state.py" "$state" "$@" 2>/dev/null; }
is() { [ "$(ask "$@" | head -n 1)" = "$EXPECTED" ]; }
not() { ! "$@"; }
counted() { [ "$(ask "${@:2}" | tr ',' '\n' | grep -c .)" = "$1" ]; }
expect() { EXPECTED="$1"; shift; rig_wait 20 is "$@"; }
logged() { grep -qF -- "$1" "$log" 2>/dev/null; }
notified() { grep -F '"method": "Notify"' "$RIG_LOGS/notifications.jsonl" 2>/dev/null | grep -qF -- "$1"; }
# The pointer out of the way first: a tooltip would hide what the shot is for.
shot() { rig_xdotool mousemove 5 895; sleep 0.5; rig_screenshot "$shots/$1.png"; }

# A pointer drag: pressed at the first point, moved there through the others in small steps
# (a page handles at most one move a frame), released at the last.
drag_pointer() { # X0 Y0 X1 Y1 [X Y]...
  local x="$1" y="$2" nx ny i
  shift 2
  rig_xdotool mousemove "$x" "$y"
  sleep 0.2
  rig_xdotool mousedown 1
  while [ $# -ge 2 ]; do
    nx="$1"; ny="$2"; shift 2
    for i in 1 2 3 4 5 6 7 8; do
      rig_xdotool mousemove "$((x + (nx - x) * i / 8))" "$((y + (ny - y) * i / 8))"
      sleep 0.04
    done
    x="$nx"; y="$ny"
  done
  sleep 0.2
  rig_xdotool mouseup 1
}

# The same from a tab to a point: past the threshold first, then there.
drag_tab() { # WINDOW TAB X Y
  local from
  from="$(ask tab "$1" "$2")" || return 1
  set -- $from "$3" "$4"
  drag_pointer "$1" "$2" "$(($1 + 12))" "$2" "$3" "$4"
}

# An HTML5 drag as a user's pointer makes it: pressed on the source, moved a little in small
# steps until the engine has started its drag (it does so a moment after the threshold),
# then across to the target in steps with pauses, since each window answers a motion in
# turn. SHOT, when given, is taken while the pointer holds the drag over the target, and
# the windows' state then is kept as STATE.dragging.
html5_drag() { # X0 Y0 X1 Y1 [SHOT]
  local x0="$1" y0="$2" x1="$3" y1="$4" i
  rig_xdotool mousemove "$x0" "$y0"
  sleep 0.3
  rig_xdotool mousedown 1
  for i in 1 2 3 4 5 6; do
    rig_xdotool mousemove "$((x0 + 2 * i))" "$y0"
    sleep 0.05
  done
  sleep 0.3
  for i in $(seq 1 16); do
    rig_xdotool mousemove "$((x0 + 12 + (x1 - x0 - 12) * i / 16))" "$((y0 + (y1 - y0) * i / 16))"
    sleep 0.05
  done
  sleep 0.4
  if [ -n "${5:-}" ]; then
    rig_screenshot "$5"
    cp "$state" "$state.dragging"
  fi
  rig_xdotool mouseup 1
}

# Whether the web view LABEL of WINDOW shows its page in screenshot SHOT: the top of its
# place holds dark pixels (the rig's pages begin with dark text on a light background); a
# view that is not painted shows the main page's plain background there.
painted() { # SHOT WINDOW LABEL
  local x y width height
  read -r x y width height <<<"$(ask place "$2" "$3")" || return 1
  [ "$(convert "$1" -crop "$((width - 20))x150+$((x + 10))+$((y + 10))" +repage -colorspace gray \
    -format '%[fx:minima < 0.5]' info:)" = 1 ]
}

# A click near the top right corner of a visible web view's page, where the rig's pages
# hold nothing: its window and page get the focus. The pointer stays there: over the main
# window too when a torn-off window is clicked, so that on X11 without a window manager the
# keys' releases still reach the program once that window has closed.
click_view() { # WINDOW LABEL
  local x y width height
  read -r x y width height <<<"$(ask place "$1" "$2")" || return 1
  rig_xdotool mousemove "$((x + width - 30))" "$((y + 30))" click 1
}

# How many times the application host was asked for PATH.
requests_for() { # PATH
  /usr/bin/python3 - "$RIG_LOGS/server.jsonl" "$1" <<'PY'
import json, sys
count = 0
for line in open(sys.argv[1]):
    try:
        record = json.loads(line)
    except ValueError:
        continue
    count += (record.get("kind"), record.get("host"), record.get("method"), record.get("target")) == \
        ("request", "app.velk.example", "GET", sys.argv[2])
print(count)
PY
}
asked_once() { [ "$(requests_for "$1")" = 1 ]; }

click_tab() { # WINDOW TAB
  local at
  at="$(ask tab "$1" "$2")" || return 1
  rig_xdotool mousemove $at click 1
}

# Settings as a user who has used an application before leaves them: the home page opens
# its first tab there. The window keeps its size.
mkdir -p "$(dirname "$(rig_settings_file)")"
cat >"$(rig_settings_file)" <<JSON
{"appVersion":"0.0.0","openOnStartup":false,"startMaximized":false,"keepRunning":false,"theme":"light",
 "zoomLevel":1.0,"notificationsEnabled":true,"environmentUrl":null,"lastOpenedUrl":"$app/home","language":"nl"}
JSON

# What the program and its pages said, when a check failed or the test stopped short.
finish() {
  local status=$?
  if [ "$status" -ne 0 ] || [ "$RIG_FAILURES" -gt 0 ]; then
    echo "--- state"; cat "$state" 2>/dev/null || true
    echo "--- log"; cat "$log" 2>/dev/null || true
    echo "--- stderr"; cat "$RIG_LOGS"/program-*.err 2>/dev/null || true
    echo "--- notifications"; rig_notifications
    echo "$RIG_FAILURES failed"
  fi
  rig_stop_program
}
trap finish EXIT

# No update on offer: its window would stand in front of everything.
rig_set update-release none
rig_start_program "$driver" "$state" "$app/titles" "$app/untitled/" "$app/inputinkoopfactuur/12"

check "the home page shows its own tab and the three opened" rig_wait 60 counted 4 order main
home_tab="$(ask order main | cut -d, -f1)"
check "the first tab is the home page's own" expect "$home_tab,tab_dnd_1,tab_dnd_2,tab_dnd_3" order main
check "the last one opened is active and shows its page" expect shown shows main "$app/inputinkoopfactuur/12"

# The main window on the right of the screen, so that there is room beside it to let a tab go.
main_window="$(rig_wait_window 10 '^VELK QV')"
rig_xdotool windowsize "$main_window" 800 810 windowmove "$main_window" 640 0
check "the main window is moved aside" expect "640 0" corner main
shot 0-start

# --- Reorder: the second tab dragged over the third and let go on the bar.
read -r x y <<<"$(ask tab main tab_dnd_2)"
drag_tab main tab_dnd_1 "$x" "$y"
check "a drag along the bar reorders" expect "$home_tab,tab_dnd_2,tab_dnd_1,tab_dnd_3" order main
check "... and shows the moved tab's page" expect shown shows main "$app/titles"
check "... and the page body is no longer marked as dragging" not ask dragging main
check "... its page has loaded" expect "Title three" title main tab_dnd_1
shot 1-reordered

# --- Split view: a tab let go in the right half, below the bar.
drag_tab main tab_dnd_2 1240 400
check "a drag into the right half moves the tab to the right pane" expect tab_dnd_2 order main right
check "... and the left bar keeps the others" expect "$home_tab,tab_dnd_1,tab_dnd_3" order main left
check "... both panes show their pages" expect shown shows main "$app/untitled/"
check "... the right one loaded" expect "Rig application /untitled/" title main tab_dnd_2
shot 2-split
check "... and painted" painted "$shots/2-split.png" main tab_dnd_2

# --- Shortcuts in the split window act on the pane whose page has the focus.
left_active="$(ask active main left || true)"
click_view main tab_dnd_2
rig_xdotool key --clearmodifiers ctrl+t
check "Ctrl+T with the right pane's page focused opens a tab in the right pane" rig_wait 20 counted 2 order main right
check "... and none in the left one" expect "$home_tab,tab_dnd_1,tab_dnd_3" order main left
new_right="$(ask order main right | cut -d, -f2)"
check "... the new tab is the right pane's active one" expect "$new_right" active main right
rig_xdotool key --clearmodifiers ctrl+Tab
check "Ctrl+Tab moves on in the right pane" expect tab_dnd_2 active main right
check "... and the left pane keeps its active tab" expect "$left_active" active main left
rig_xdotool key --clearmodifiers ctrl+equal
check "Ctrl+= zooms the pages in" expect 1.1 zoom main tab_dnd_2
rig_xdotool key --clearmodifiers ctrl+0
check "Ctrl+0 sets the zoom back" expect 1.0 zoom main tab_dnd_2

# --- The page of the tab to tear off as the user leaves it: text typed into its field. A
# move keeps the page (its server is asked for it once), so the text stays.
typed="kept across windows"
check "the page of the tab to tear off has its field" rig_wait 20 ask field-at main tab_dnd_1
read -r fx fy <<<"$(ask field-at main tab_dnd_1)"
rig_xdotool mousemove "$fx" "$fy" click 1
# The engine takes clicks and keys in queues of their own: keys typed before the click has
# reached the page would go elsewhere.
check "... the click puts the focus in it" expect focused field-focused main tab_dnd_1
rig_xdotool type "$typed"
check "... typed into" expect "$typed" field main tab_dnd_1
check "... its page asked for once" asked_once /titles

# --- Tear off: the active left tab let go left of the window.
release_x=200 release_y=80
drag_tab main tab_dnd_1 "$release_x" "$release_y"
check "a drag out of the window opens a detached window" rig_wait 30 ask detached
detached="$(ask detached || true)"
check "... whose page shows the tab's page" rig_wait 30 ask shows "$detached" "$app/titles"
if rig_wayland; then
  # A Wayland client cannot place its windows: the compositor puts the window where it will
  # (the rig's at the top left, over the main window's tab bar), and the user moves it
  # out of the way. The new window is the focused one.
  check "... placed by the compositor, without a complaint from GTK" \
    not grep -qE "(Gtk|Gdk)-(WARNING|CRITICAL)" "$RIG_LOGS"/program-*.err
  rig_xdotool windowmove "$(rig_xdotool getactivewindow)" 0 100
  check "... and moved below the main window's tab bar" expect "0 100" corner "$detached"
else
  check "... with its title bar's grip under the release point" expect "$((release_x - 24)) $((release_y - 20))" corner "$detached"
fi
check "... and the main window no longer holds the tab" expect "$home_tab,tab_dnd_3" order main left
check "... nor its web view" not grep -qx tab_dnd_1 <<<"$(ask webviews main | tr ',' '\n')"
moved_tab="$(ask webviews "$detached" || true)"
check "... the torn-off tab lives on under a new id" bash -c "[[ '$moved_tab' == tab_* && '$moved_tab' != tab_dnd_1 ]]"
check "... with its page as it was: the field keeps its text" expect "$typed" field "$detached" "$moved_tab"
check "... the page not asked for again" asked_once /titles
shot 3-detached

# --- Drop back: the detached window's title-bar grip dragged by the pointer onto the main
# window's left bar, just before its second tab, through the desktop's drag and drop.
read -r gx gy <<<"$(ask grip "$detached")"
read -r tx ty <<<"$(ask tab main tab_dnd_3)"
html5_drag "$gx" "$gy" "$((tx - 20))" "$ty" "$shots/4-dragging-back.png"
check "the grip's text is not selected by the drag" \
  not /usr/bin/python3 "$here/tab_dnd/state.py" "$state.dragging" selected "$detached"
check "a drop on the main window's bar closes the detached window" rig_wait 30 ask gone "$detached"
check "... and attaches the tab where it was dropped" expect "$home_tab,$moved_tab,tab_dnd_3" order main left
check "... showing its page in the main window" expect shown shows main "$app/titles"
check "... loaded" expect "Title three" title main "$moved_tab"
check "... the field still holding its text" expect "$typed" field main "$moved_tab"
check "... the page still asked for once" asked_once /titles
shot 5-attached
check "... beside the right pane, still painted" painted "$shots/5-attached.png" main tab_dnd_2

# --- A tab on a page that may not leave: activated, then dragged out.
click_tab main tab_dnd_3
check "the restricted tab shows its page" expect shown shows main "$app/inputinkoopfactuur/12"
drag_tab main tab_dnd_3 "$release_x" "$release_y"
# The warning starts after the release has reached the page, so it cannot end earlier than
# three seconds from here.
released_at="$(date +%s%N)"
check "the detach of a restricted page is refused with a warning on the tab" expect warned warned main tab_dnd_3
check "... and a notification" rig_wait 10 notified '"summary": "Tabblad kan niet worden verplaatst"'
check "... logged" rig_wait 5 logged "[TabContainer] Preventing detach - showing notification and warning"
shot 6-refused
cp "$state" "$shots/refused-state.json"
check "... the warning goes after three seconds" rig_wait 10 not ask warned main tab_dnd_3
lasted_ms=$((($(date +%s%N) - released_at) / 1000000))
check "... not before (${lasted_ms} ms after the release)" [ "$lasted_ms" -ge 3000 ]
check "... no window was opened" not ask detached
check "... and the tab stays" expect "$home_tab,$moved_tab,tab_dnd_3" order main left
shot 7-after-refusal
cp "$state" "$shots/final-state.json"
for pane in tab_dnd_3 tab_dnd_2; do
  check "... both panes painted: $pane" painted "$shots/7-after-refusal.png" main "$pane"
done

# --- Shortcuts go to the window with the focus only: the tab torn off once more, Ctrl+W in
# its window closes the window's only tab and so the window, and the main window keeps
# every tab (Ctrl+T there then adds exactly one, after the close was handled everywhere).
drag_tab main "$moved_tab" "$release_x" "$release_y"
check "the tab torn off again opens a window" rig_wait 30 ask detached
detached="$(ask detached || true)"
check "... showing its page" rig_wait 30 ask shows "$detached" "$app/titles"
left_tabs="$(ask order main left | tr ',' '\n' | grep -c . || true)"
again="$(ask webviews "$detached" || true)"
click_view "$detached" "$again"
rig_xdotool key --clearmodifiers ctrl+w
check "Ctrl+W in the torn-off window closes it" rig_wait 30 ask gone "$detached"
click_view main tab_dnd_3
# On X11 without a window manager the release of W can go down with the closed window; a
# W pressed and let go on its own in the main window makes sure the program saw it go.
rig_xdotool key w
rig_xdotool key --clearmodifiers ctrl+t
check "... and the main window lost no tab to it: Ctrl+T there adds one" rig_wait 20 counted "$((left_tabs + 1))" order main left
shot 8-shortcuts

check "the program is still running" kill -0 "$RIG_PROGRAM_PID"

[ "$RIG_FAILURES" -eq 0 ] || exit 1
echo "all checks passed; screenshots in $shots"
