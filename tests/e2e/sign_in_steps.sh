# The steps of a sign-in in the main window, shared by the real-program tests that need a
# signed-in user. Sourced after the rig's helpers (rig.sh), not run.

# Named after the product, and after the active tab's title once there is one.
main_window() { timeout 5 xdotool search --onlyvisible --name '^VELK QV( - .*)?$' 2>/dev/null | head -n 1; }
has_main_window() { [ -n "$(main_window)" ]; }

# A click at a point given as fractions of the main window's width and height, or in
# pixels from its top left when given as whole numbers with "px"; a negative pixel count
# is measured from the right or bottom edge.
click() { # x y
  local window width height x y
  window="$(main_window)"
  [ -n "$window" ] || return 1
  eval "$(xdotool getwindowgeometry --shell "$window")"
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

# The welcome page's sign-in button, below the greeting in its left panel.
sign_in_from_welcome() {
  check "the welcome page shows the main window" rig_wait 30 has_main_window
  sleep 1
  click 0.175 0.617
}

# The portal's form in the sign-in view, its user field at the top left.
fill_in_portal_form() {
  click 160px 142px
  rig_xdotool type --delay 20 tester
  rig_xdotool key --clearmodifiers Tab
  rig_xdotool type --delay 20 rig-password
  rig_xdotool key --clearmodifiers Return
}

# The first card of the picker, at the top left of its grid.
choose_first_card() { click 200px 190px; }
