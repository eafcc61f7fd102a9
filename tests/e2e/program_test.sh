#!/usr/bin/env bash
# The real program as a user starts it, among the stand-ins of tests/rig (its own display,
# session bus, home and hosts): first start writes the default settings and the log, the
# main window appears once its welcome page asks for it, a shortcut key in the window
# reaches the recogniser, a second start hands its deep link to the first and ends, and a
# sign-in answered in the system browser comes back through the registered scheme.
#
#   program_test.sh PROGRAM [SCREENSHOT]
set -euo pipefail

. "$(dirname "${BASH_SOURCE[0]}")/under_rig.sh" "$@"

program="$1"
screenshot="${2:-}"
settings="$(rig_settings_file)"
log="$(rig_program_log)"

logged() { grep -qF -- "$1" "$log" 2>/dev/null; }
visible_main() { rig_xdotool search --onlyvisible --name '^VELK QV$' >/dev/null 2>&1; }
browser_got() { grep -qF -- "$1" "$RIG_LOGS/browser.jsonl"; }

rig_start_program "$program"
# What the program said, when a check failed or a step stopped the test short.
finish() {
  local status=$?
  rig_stop_program
  if [ "$status" -ne 0 ] || [ "$RIG_FAILURES" -gt 0 ]; then
    [ -z "$RIG_STOPPED_AT" ] || echo "stopped early at $RIG_STOPPED_AT"
    echo "--- log"; cat "$log" 2>/dev/null || true
    echo "--- stderr"; cat "$RIG_LOGS"/program-*.err 2>/dev/null || true
    echo "--- browser"; rig_browser_log
    echo "$RIG_FAILURES failed"
  fi
}
trap finish EXIT

check "the log file is written" rig_wait_log 60 "[Config] Saving migrated config to disk"
check "the default settings are written" rig_wait 60 grep -q '"appVersion": "0.5.1"' "$settings"
check "the deep-link scheme is registered" logged "[DeepLink] Successfully registered deep link schemes"
check "the settings and updater windows are pre-created" rig_wait_log 60 "[Setup] Updater window pre-created successfully"
check "the welcome page shows the main window" rig_wait 60 visible_main
# The desktop finds the program's icon by the name its entries give, in the user's theme.
handler_entry="$XDG_DATA_HOME/applications/nl.velk.qv-handler.desktop"
check "the deep-link entry names the program's icon" grep -qx 'Icon=nl.velk.qv' "$handler_entry"
theme_finds_icon() {
  [ "$(/usr/bin/python3 -c 'import gi; gi.require_version("Gtk", "3.0"); from gi.repository import Gtk
info = Gtk.IconTheme.get_default().lookup_icon("nl.velk.qv", 32, 0)
print(info.get_filename() if info else "")')" = "$XDG_DATA_HOME/icons/hicolor/32x32/apps/nl.velk.qv.png" ]
}
check "the icon theme finds that icon" theme_finds_icon
# The Wayland app id, or X11's WM_CLASS: what a dock matches with the desktop entries.
check "the window carries the identifier as its class" rig_xdotool search --onlyvisible --class '^nl\.velk\.qv$'
check "... which the desktop entry names" grep -qx 'StartupWMClass=nl.velk.qv' "$handler_entry"

if visible_main; then
  window="$(rig_xdotool search --onlyvisible --name '^VELK QV$' | head -n 1)"
  # A Wayland window carries no icon of its own: the compositor shows the desktop entry's.
  rig_wayland || check "the main window carries the program's icon" \
    bash -c "xprop -id '$window' -notype -f _NET_WM_ICON 32c _NET_WM_ICON | grep -q '= 32, 32, '"
  sleep 1 # let the page paint before the picture
  [ -n "$screenshot" ] && rig_screenshot "$screenshot"
  rig_xdotool windowactivate --sync "$window" 2>/dev/null || rig_xdotool windowfocus --sync "$window" || true
  rig_xdotool key --clearmodifiers ctrl+t
  check "a shortcut in the window is recognised" rig_wait_log 60 "[Shortcut] Keyboard shortcut detected: new-tab"
  # Zoom in reaches the page, which stores the new level in the settings (auto-saved).
  rig_xdotool key --clearmodifiers ctrl+equal
  check "the page acts on a shortcut" rig_wait 60 grep -q '"zoomLevel": 1.1,' "$settings"
fi

"$program" "velk-qv-desktop://callback?code=secret" >/dev/null 2>&1 &
second=$!
check "a second start ends after handing over" rig_wait 60 bash -c "! kill -0 $second 2>/dev/null"
check "the running instance receives the deep link" rig_wait_log 60 "[SingleInstance] Deep link detected: velk-qv-desktop://callback"
check "the query of a deep link stays out of the log" bash -c "! grep -q 'code=secret' '$log'"

# The system browser signs in at the token service and opens the answer, a deep link of
# the program's scheme; the desktop hands it to a second start, which hands it over.
authorize="https://sts.velkcloud.example/connect/authorize?client_id=velk-portal&response_type=code"
authorize+="&redirect_uri=velk-qv-desktop%3A%2F%2Fportal.velk.example%2Fsignin-oidc&state=rig-state"
xdg-open "$authorize"
check "the system browser is given the address" rig_wait 60 browser_got "\"url\": \"$authorize\""
check "the browser is sent back to the program's scheme" browser_got '"deep_link": "velk-qv-desktop://portal.velk.example/signin-oidc?code='
check "the running instance receives the browser's answer" \
  rig_wait_log 60 "[SingleInstance] Deep link detected: velk-qv-desktop://portal.velk.example/signin-oidc"
check "the first instance is still running" kill -0 "$RIG_PROGRAM_PID"

[ "$RIG_FAILURES" -eq 0 ] || exit 1
echo "all checks passed"
