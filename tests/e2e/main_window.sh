# Shared by the real-program tests under the rig: the main window, clicks in it as a user
# makes them, the steps of a sign-in through the portal's own form, and the settings
# window. Sourced after rig.sh, not run.

# Named after the product, and after the active tab's title once there is one.
main_window() { rig_xdotool search --onlyvisible --name '^VELK QV( - .*)?$' 2>/dev/null | head -n 1; }
has_main_window() { [ -n "$(main_window)" ]; }

# A click at a point given as fractions of the main window's width and height, or in
# pixels from its top left when given as whole numbers with "px"; a negative pixel count
# is measured from the right or bottom edge.
click() { # x y
  local window width height x y
  window="$(main_window)"
  [ -n "$window" ] || return 1
  eval "$(rig_xdotool getwindowgeometry --shell "$window")"
  width="$WIDTH"; height="$HEIGHT"
  x="$(window_point "$1" "$width")"; y="$(window_point "$2" "$height")"
  rig_xdotool mousemove --window "$window" "$x" "$y" click 1
}
window_point() { # value size
  case "$1" in
    -*px) local from_end="${1%px}"; echo $(($2 + from_end)) ;;
    *px) echo "${1%px}" ;;
    *) awk -v f="$1" -v s="$2" 'BEGIN { printf "%d", f * s }' ;;
  esac
}

# The welcome page's sign-in button, below the greeting in its left panel. The window shows
# once its layout has rendered, and the page's own content can come a moment later under
# load (a click on its spinner does nothing): the button is clicked once its label is on
# screen, and takes one click only (the page then fades out to the sign-in page).
sign_in_started() { grep -qF "[LoginWebview] Creating with URL: " "$(rig_program_log)" 2>/dev/null; }
welcome_shows_sign_in() {
  local window X Y WIDTH HEIGHT
  window="$(main_window)"
  [ -n "$window" ] || return 1
  eval "$(rig_xdotool getwindowgeometry --shell "$window")"
  rig_shows_ink "$((X + WIDTH * 175 / 1000 - 30))" "$((Y + HEIGHT * 617 / 1000 - 5))" 60 10
}
sign_in_from_welcome() {
  check "the welcome page shows the main window" rig_wait 60 has_main_window
  check "... with its sign-in button" rig_wait 60 welcome_shows_sign_in
  click 0.175 0.617
  rig_wait 60 sign_in_started || { echo "  the sign-in button's click started no sign-in"; return 1; }
}

# The portal's form in the sign-in view, once its page says it is on screen (the record
# tells where its user field is, in the view below the 40-pixel title bar). Each key goes
# once the form's own record shows that the one before it has arrived: the click has put
# the focus in the user field, the user name is in it, Tab has moved on to the password.
RIG_FORMS_FILLED=0
forms_shown() { grep -cF '"event": "form-shown"' "$RIG_LOGS/server.jsonl" || true; }
form_on_screen() { [ "$(forms_shown)" -gt "$RIG_FORMS_FILLED" ]; }
# form_holds LOAD FOCUSED USER PASSWORD_LENGTH: a record of that load of the form in that state.
form_holds() {
  grep -F '"event": "form-state"' "$RIG_LOGS/server.jsonl" | jq -e -s --arg load "$1" --arg focused "$2" \
    --arg user "$3" --argjson password "$4" 'any(.[]; .value.load == $load and .value.focused == $focused
      and .value.user == $user and .value.password == $password)' >/dev/null
}
# For a report: the states that load of the form went through.
form_states() {
  grep -F '"event": "form-state"' "$RIG_LOGS/server.jsonl" | jq -c --arg load "$1" 'select(.value.load == $load) | .value'
}
fill_in_portal_form() {
  local shown load
  check "the portal's form is on screen" rig_wait 60 form_on_screen || return 1
  RIG_FORMS_FILLED="$(forms_shown)"
  shown="$(grep -F '"event": "form-shown"' "$RIG_LOGS/server.jsonl" | tail -n 1)"
  load="$(jq -r '.value.load' <<<"$shown")"
  set -- $(jq -r '.value.user | "\(.[0]) \(.[1])"' <<<"$shown")
  click "${1}px" "$(($2 + 40))px"
  if ! rig_wait 60 form_holds "$load" user "" 0; then
    echo "  the click on the user field did not put the focus there; the form went through:"; form_states "$load"
    return 1
  fi
  rig_xdotool type --delay 20 tester
  rig_xdotool key --clearmodifiers Tab
  if ! rig_wait 60 form_holds "$load" password tester 0; then
    echo "  the user name and Tab did not arrive as typed; the form went through:"; form_states "$load"
    return 1
  fi
  rig_xdotool type --delay 20 rig-password
  if ! rig_wait 60 form_holds "$load" password tester 12; then
    echo "  the password did not arrive as typed; the form went through:"; form_states "$load"
    return 1
  fi
  rig_xdotool key --clearmodifiers Return
}

# The first card of the picker, at the top left of its grid; the page logs the applications
# it offers once the picker shows them.
choose_first_card() { click 200px 190px; }

# The settings window, which the title bar's settings button (150 px from the right end)
# shows; it is hidden, not closed, when the user leaves it.
settings_window() { rig_xdotool search --onlyvisible --name '^Instellingen$' | head -n 1; }
settings_shown() { [ -n "$(settings_window)" ]; }
open_settings() {
  click -150px 20px
  rig_wait 60 settings_shown
}

# click_in_settings X Y: a click at X, Y of the settings window (900 x 600). Without a
# window manager the main window can cover it, and the keys can stay with the main window:
# the program's own request for the focus, made as the window opens, does not always take
# on a bare X server (about one run in six kept the main window's focus). A user would
# bring the window to the front first, which gives it the keys as well.
click_in_settings() {
  local window
  window="$(settings_window)"
  [ -n "$window" ] || return 1
  eval "$(xdotool getwindowgeometry --shell "$window")"
  rig_xdotool windowraise "$window"
  xdotool windowfocus "$window"
  rig_xdotool mousemove "$((X + $1))" "$((Y + $2))" click 1
}

# until_done X Y CHECK...: clicks at X, Y of the settings window, then waits until CHECK
# holds.
until_done() {
  local x="$1" y="$2"
  shift 2
  click_in_settings "$x" "$y" || return 1
  rig_wait 60 "$@"
}
