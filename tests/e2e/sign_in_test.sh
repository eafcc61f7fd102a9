#!/usr/bin/env bash
# The sign-in road of the real program against the rig's portal and token service, with a
# secret store running: from the welcome page's "Inloggen" to the portal in the sign-in
# view, the application picker and a chosen application, then home; the same through the
# system browser and a deep link; an authorisation the token service refuses; and a
# restart that the saved cookies bring straight back in. Nothing secret reaches the log,
# and the saved cookies are private to the user and sealed.
#
#   sign_in_test.sh PROGRAM [SCREENSHOT_FOLDER]
set -euo pipefail

RIG_WITH=(--keyring)
. "$(dirname "${BASH_SOURCE[0]}")/under_rig.sh" "$@"
. "$here/main_window.sh"
# The rig made the first home before this shell sourced its helpers: count it, so that a
# fresh home is a new one.
RIG_HOMES="$(find "$RIG_DIR" -maxdepth 1 -name 'home-*' | wc -l)"

program="$1"
shots="${2:-$RIG_DIR/shots}"
mkdir -p "$shots"

log() { rig_program_log; }
logged() { grep -qF -- "$1" "$(log)" 2>/dev/null; }
logged_times() { grep -cF -- "$1" "$(log)" 2>/dev/null || true; }
setting_is() { grep -qF -- "\"$1\": $2" "$(rig_settings_file)" 2>/dev/null; }
server_got() { grep -F "\"host\": \"$1\"" "$RIG_LOGS/server.jsonl" 2>/dev/null | grep -qF "\"target\": \"$2"; }
cookie_file() { printf '%s\n' "$XDG_CONFIG_HOME/$RIG_APP_ID/saved_cookies.json"; }
shot() { sleep 1; rig_screenshot "$shots/$1.png"; }
# Every start of the program in this run has ended: the one the test made, and those the
# desktop made for a deep link, which hand it over and end. A start beside one of them
# would hand itself over instead.
no_program_left() { ! rig_running velk-qv; }

# The picker lists what a script in the portal page finds; evaluating it there needs the
# native inject_webview_script, which comes with the tab web views. Until the program has
# it, the picker's steps are skipped, saying so.
picker_can_run() {
  rig_wait 60 bash -c "grep -qF -e '[Login] Applications offered:' -e 'Failed to extract apps:' '$(log)'" || true
  if logged "Failed to extract apps: inject_webview_script is not available yet"; then
    echo "SKIPPED: the picker and the chosen application (this build has no inject_webview_script)"
    return 1
  fi
}

secrets_stay_out_of_the_log() {
  local codes
  check "no query of a sign-in address reaches the log" bash -c "! grep -E 'code=|state=|[?&]ticket' '$(log)'"
  # The codes and states that the token service handed out.
  codes="$(grep -oE '(code|state)=[^&"]+' "$RIG_LOGS/browser.jsonl" 2>/dev/null | cut -d= -f2 | sort -u || true)"
  for value in $codes; do
    check "the value ${value:0:4}... stays out of the log" bash -c "! grep -qF -- '$value' '$(log)'"
  done
}

# What the program said, when a check failed or a step stopped the test short.
finish() {
  local status=$?
  rig_stop_program
  if [ "$status" -ne 0 ] || [ "$RIG_FAILURES" -gt 0 ]; then
    [ -z "$RIG_STOPPED_AT" ] || echo "stopped early at $RIG_STOPPED_AT"
    for each in "$XDG_STATE_HOME" "$RIG_DIR"/home-*/.local/state; do
      echo "--- log in $each"; grep -v Shortcut "$each/$RIG_APP_ID/logs/velk-qv.log" 2>/dev/null || true
    done
    for output in "$RIG_LOGS"/program-*.err; do echo "--- $(basename "$output")"; cat "$output"; done
    echo "--- browser"; rig_browser_log
    echo "$RIG_FAILURES failed"
  fi
}
trap finish EXIT

# --- In the sign-in view, with the portal's own form.
rig_start_program "$program"
sign_in_from_welcome
check "the sign-in view opens the portal" rig_wait 60 logged "[LoginWebview] Creating with URL: https://portal.velk.example"
check "the portal shows its form" rig_wait 60 server_got portal.velk.example '/"'
rig_wait 60 form_on_screen && shot sign-in-form
fill_in_portal_form
check "the portal reaches its applications page" rig_wait 60 server_got portal.velk.example /Apps
check "the environment is stored" rig_wait 60 setting_is environmentUrl '"https://portal.velk.example/Apps"'
check "the cookies are saved" rig_wait 60 test -s "$(cookie_file)"
check "the cookie file is the user's only" [ "$(stat -c %a "$(cookie_file)")" = 600 ]
check "the cookie file is sealed" bash -c "head -c 8 '$(cookie_file)' | grep -qa SEALED && ! grep -qa velk_session '$(cookie_file)'"
if picker_can_run; then
  check "the picker is offered the four applications" \
    rig_wait 60 logged "[Login] Applications offered: 4 (https://cluster.velk.example, https://app.velk.example/home, https://app.velk.example/untitled, https://share.files.velk.example)"
  check "the look-alike and the outside entries are not among them" bash -c "! grep 'Applications offered' '$(log)' | grep -qE 'outside|evil'"
  shot picker
  choose_first_card
  check "the chosen application is stored" rig_wait 60 setting_is lastOpenedUrl '"https://cluster.velk.example"'
  check "the application reports ready" rig_wait 60 logged "[Login] App ready: https://cluster.velk.example"
  check "the page goes home" rig_wait 60 logged "[Login] Signed in, going to the home page"
  shot home
fi

# --- A restart: the saved environment and cookies bring the user in without the form.
rig_stop_program
if ! setting_is lastOpenedUrl '"https://cluster.velk.example"'; then
  # The picker could not run: the application is chosen as the settings page would.
  python3 - "$(rig_settings_file)" <<'PY'
import json, sys
path = sys.argv[1]
settings = json.load(open(path))
settings["lastOpenedUrl"] = "https://cluster.velk.example"
json.dump(settings, open(path, "w"), indent=2)
PY
fi
homes_before="$(logged_times "[Login] Signed in, going to the home page")"
forms_before="$(grep -cF '"target": "/Account/Login"' "$RIG_LOGS/server.jsonl" || true)"
# A start while the last one is still on its way out would hand over to it and end.
check "the first program has ended" rig_wait 60 no_program_left
rig_start_program "$program"
# Under the load of the whole test run a start takes a while.
check "after a restart the saved cookies are restored" rig_wait 90 logged "Restored "
logged "Restored " || rig_program_state "$RIG_PROGRAM_PID"
check "... the portal opens at the saved environment" rig_wait 60 logged "[LoginWebview] Creating with URL: https://portal.velk.example/Apps"
check "... and the page goes home without signing in again" \
  rig_wait 60 bash -c "[ \"\$(grep -cF '[Login] Signed in, going to the home page' '$(log)')\" -gt $homes_before ]"
check "... the form was not sent again" [ "$(grep -cF '"target": "/Account/Login"' "$RIG_LOGS/server.jsonl" || true)" = "$forms_before" ]
rig_stop_program
check "the program has ended" rig_wait 60 no_program_left

# --- Through the system browser: the stand-in browser answers the authorisation and
# opens the deep link it is sent back to, which the desktop hands to the running program.
rig_fresh_home
rig_set portal-signin browser
# The browser holds its answer, as a user still signing in there: the page waits on its
# browser panel meanwhile.
rig_set browser-hold authorize
rig_start_program "$program"
sign_in_from_welcome
check "the authorisation is handed to the system browser" rig_wait 60 logged "STS authorize detected, redirecting to browser"
check "... which holds its answer" rig_wait_line 60 "$RIG_LOGS/browser.jsonl" '"kind": "browser-hold"'
shot browser-panel
check "... while the page waits on its browser panel" bash -c "! grep -qF '[Deep Link] Received' '$(log)'"
rig_unset browser-hold
check "... as the rewritten address" \
  rig_wait 60 grep -qF 'redirect_uri=velk-qv-desktop%3A%2F%2Fportal.velk.example%2Fsignin-oidc' "$RIG_LOGS/browser.jsonl"
check "the browser's answer comes back as a deep link" rig_wait 60 logged "[Deep Link] Received: [\"velk-qv-desktop://portal.velk.example/signin-oidc\"]"
check "the portal takes the callback" rig_wait 60 server_got portal.velk.example /signin-oidc
check "the callback brings the portal to its applications page" \
  rig_wait 60 logged "[LoginWebview] Apps page reached - login complete"
check "... signed in by the code and state the browser brought back" \
  rig_wait 60 setting_is environmentUrl '"https://portal.velk.example/Apps"'
if picker_can_run; then
  check "... and the picker is offered the applications" rig_wait 60 logged "[Login] Applications offered: 4"
  choose_first_card
  check "the browser road also goes home" rig_wait 60 logged "[Login] Signed in, going to the home page"
fi
secrets_stay_out_of_the_log
rig_stop_program
check "the program and its deep-link starts have ended" rig_wait 60 no_program_left

# --- An authorisation that the token service refuses ends on the error panel.
rig_fresh_home
rig_set portal-signin browser-unknown-client
rig_start_program "$program"
sign_in_from_welcome
check "the refusal comes back as a deep link" rig_wait 60 logged "[Deep Link] Received:"
check "the page shows the error" rig_wait 60 logged "[Login] OAuth error: unauthorized_client"
shot error-panel
secrets_stay_out_of_the_log
rig_stop_program

[ "$RIG_FAILURES" -eq 0 ] || exit 1
echo "all checks passed; screenshots in $shots"
