#!/usr/bin/env bash
# A returning user's first tab made ahead, in the real program under the rig: the start
# makes the tab's web view while the sign-in checks the saved session, the home page's
# first tab takes it over and shows the hosted application, which was asked for once; a
# start whose session is gone asks nothing of the application at all.
#
#   prepared_tab_test.sh PROGRAM [SCREENSHOT_FOLDER]
set -euo pipefail

. "$(dirname "${BASH_SOURCE[0]}")/under_rig.sh" "$@"
. "$here/main_window.sh"
RIG_HOMES="$(find "$RIG_DIR" -maxdepth 1 -name 'home-*' | wc -l)"

program="$1"
shots="${2:-$RIG_DIR/shots}"
mkdir -p "$shots"
application="https://cluster.velk.example"

log() { rig_program_log; }
# Each start writes a log of its own (the one before is moved beside the run's records), so
# that a count is this start's even where the log rotates.
STARTS=0
start_lines() { cat "$(dirname "$(log)")/velk-qv.1.log" "$(log)" 2>/dev/null || true; }
logged() { start_lines | grep -qF -- "$1"; }
not_logged() { ! logged "$1"; }
# Requests of the application's page (its own address, not its records or assets).
page_requests() {
  jq -s '[.[] | select(.kind == "request" and .host == "cluster.velk.example" and .target == "/")] | length' \
    "$RIG_LOGS/server.jsonl"
}
titled() { rig_xdotool search --onlyvisible --name "^VELK QV - $1\$" >/dev/null 2>&1; }
# The page processes of the program, as the engine starts them beside it.
web_processes() { pgrep -P "$RIG_PROGRAM_PID" -x WebKitWebProces | wc -l; }
shot() { rig_screenshot "$shots/$1.png"; }
no_program_window() { ! rig_xdotool search --onlyvisible --name '^VELK QV' >/dev/null 2>&1; }
start() {
  local folder
  folder="$(dirname "$(log)")"
  for file in "$folder"/velk-qv.log "$folder"/velk-qv.1.log; do
    [ ! -f "$file" ] || mv "$file" "$RIG_LOGS/start-$STARTS-$(basename "$file")"
  done
  STARTS=$((STARTS + 1))
  FORMS_BEFORE="$(grep -cF '"event": "form-shown"' "$RIG_LOGS/server.jsonl" 2>/dev/null || true)"
  REQUESTS_BEFORE="$(page_requests)"
  rig_start_program "$program"
}
stop() {
  rig_stop_program
  rig_wait 60 no_program_window
}
requests_since_start() { echo $(( $(page_requests) - REQUESTS_BEFORE )); }
form_shown_since() { [ "$(grep -cF '"event": "form-shown"' "$RIG_LOGS/server.jsonl" 2>/dev/null || true)" -gt "$FORMS_BEFORE" ]; }
settle_last_opened() {
  /usr/bin/python3 - "$(rig_settings_file)" "$application" <<'PY'
import json, sys
path = sys.argv[1]
settings = json.load(open(path))
settings["lastOpenedUrl"] = sys.argv[2]
json.dump(settings, open(path, "w"), indent=2)
PY
}

finish() {
  local status=$?
  rig_stop_program
  if [ "$status" -ne 0 ] || [ "$RIG_FAILURES" -gt 0 ]; then
    [ -z "$RIG_STOPPED_AT" ] || echo "stopped early at $RIG_STOPPED_AT"
    echo "--- log of the last start"; start_lines | grep -v Shortcut
    for output in "$RIG_LOGS"/program-*.err; do echo "--- $(basename "$output")"; cat "$output"; done
    echo "$RIG_FAILURES failed"
  fi
}
trap finish EXIT

rig_set update-release none

# --- A first sign-in, through the portal's form; no application chosen yet, so nothing is
# made ahead. The session is saved, and the next start is a returning user's.
start
sign_in_from_welcome
fill_in_portal_form
check "the first sign-in reaches the applications page" rig_wait 60 logged "[LoginWebview] Apps page reached - login complete"
check "the cookies are saved" rig_wait 60 logged "Saved 1 cookies to: "
check "the picker is offered" rig_wait 60 logged "[Login] Applications offered: "
check "the environment is saved for the next start" \
  rig_wait 30 bash -c "jq -e '.environmentUrl == \"https://portal.velk.example/Apps\"' '$(rig_settings_file)' >/dev/null"
check "nothing was made ahead without an application" not_logged "[TabWebview] Made the first tab ahead"
stop
settle_last_opened

# --- The returning user: the tab is made at the start and loads once the session proves
# good; the home page's first tab takes it, and shows the application.
start
check "returning: the first tab is made ahead" rig_wait 60 logged "[TabWebview] Made the first tab ahead for $application"
check "returning: it loads once the sign-in has reached the applications page" \
  rig_wait 60 logged "[TabWebview] Signed in: the first tab made ahead loads"
check "returning: the home page opens" rig_wait 60 logged "[Login] Signed in, going to the home page"
check "returning: its first tab takes the web view made ahead" rig_wait 60 logged "takes the first tab made ahead"
check "returning: the application's page names the window" rig_wait 60 titled "Rig application"
check "returning: the application was asked for once" [ "$(requests_since_start)" = 1 ]
check "returning: no tab web view was made besides" not_logged "[TabWebview] Created tab_"
check "returning: nothing made ahead was closed" not_logged "[TabWebview] Closing the first tab made ahead"
echo "  web processes of the program now: $(web_processes)"
shot returning-user-home
stop

# --- The saved session is gone: the sign-in shows the portal's form, and the application
# is never asked for; what was made ahead is closed.
rm -f "$XDG_CONFIG_HOME/$RIG_APP_ID/saved_cookies.json"
start
check "signed out: the first tab is made ahead all the same" \
  rig_wait 60 logged "[TabWebview] Made the first tab ahead for $application"
check "signed out: the portal's form is shown" rig_wait 60 form_shown_since
check "signed out: what was made ahead is closed" rig_wait 60 logged "[TabWebview] Closing the first tab made ahead, unused: the sign-in shows"
check "signed out: it never loaded the application" not_logged "[TabWebview] Signed in: the first tab made ahead loads"
check "signed out: the application was not asked for" [ "$(requests_since_start)" = 0 ]
shot signed-out-sign-in-form
stop
exit "$((RIG_FAILURES > 0))"
