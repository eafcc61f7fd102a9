#!/usr/bin/env bash
# The saved session of the real program under the rig, with a stand-in secret store that
# can hold its answers (tests/helpers/held_secrets.py): a keyring prompt that nobody
# answers holds neither the sign-in nor the save for good; a sealed cookie file outlives
# a store that is locked or not there yet, and comes back once it is; and a cookie file
# that cannot be read is kept, never taken for a signed-in session, never replaced by an
# empty one, and kept beside the next session's file.
#
#   saved_cookies_test.sh PROGRAM [SCREENSHOT_FOLDER]
set -euo pipefail

. "$(dirname "${BASH_SOURCE[0]}")/under_rig.sh" "$@"
. "$here/main_window.sh"
RIG_HOMES="$(find "$RIG_DIR" -maxdepth 1 -name 'home-*' | wc -l)"

program="$1"
shots="${2:-$RIG_DIR/shots}"
mkdir -p "$shots"

log() { rig_program_log; }
logged() { grep -qF -- "$1" "$(log)" 2>/dev/null; }
logged_times() { grep -cF -- "$1" "$(log)" 2>/dev/null || true; }
# TEXT has been logged more often than BEFORE times.
logged_since() { [ "$(logged_times "$2")" -gt "$1" ]; }
cookie_file() { printf '%s\n' "$XDG_CONFIG_HOME/$RIG_APP_ID/saved_cookies.json"; }
shot() { sleep 1; rig_screenshot "$shots/$1.png"; }
sealed() { head -c 8 "$(cookie_file)" | grep -qa SEALED; }

# No update on offer: its window would take the keys meant for the portal's form.
rig_set update-release none

# The stand-in secret store; "hold" locks it and holds its prompts.
secrets="$RIG_DIR/secrets"
mkdir -p "$secrets"
SECRETS_PID=""
start_secrets() {
  rm -f "$secrets/ready"
  /usr/bin/python3 "$here/../helpers/held_secrets.py" "$secrets/hold" "$secrets/record" "$secrets/ready" \
    "$secrets/state.json" 2>>"$RIG_LOGS/held-secrets.err" &
  SECRETS_PID=$!
  rig_wait 20 test -f "$secrets/ready"
}
stop_secrets() { [ -z "$SECRETS_PID" ] || { kill "$SECRETS_PID"; wait "$SECRETS_PID" 2>/dev/null || true; SECRETS_PID=""; }; }
hold_secrets() { touch "$secrets/hold"; }
release_secrets() { rm -f "$secrets/hold"; }
recorded() { grep -qxF -- "$1" "$secrets/record" 2>/dev/null; }

# Markers of one start: counted before it, so that a check sees this start's lines only.
mark() {
  APPS_BEFORE="$(logged_times "[LoginWebview] Apps page reached - login complete")"
  APP_BEFORE="$(logged_times "[LoginWebview] Kanto app reached")"
  HOME_BEFORE="$(logged_times "[Login] Signed in, going to the home page")"
  KEPT_BEFORE="$(logged_times "Saved cookies not restored, ")"
  RESTORED_BEFORE="$(logged_times "Restored ")"
  FORMS_BEFORE="$(grep -cF '"event": "form-shown"' "$RIG_LOGS/server.jsonl" 2>/dev/null || true)"
  RIG_FORMS_FILLED="$FORMS_BEFORE"
}
form_shown_since() { [ "$(grep -cF '"event": "form-shown"' "$RIG_LOGS/server.jsonl" 2>/dev/null || true)" -gt "$FORMS_BEFORE" ]; }
not_signed_in() { # what
  check "$1: the restore failure is logged" rig_wait 60 logged_since "$KEPT_BEFORE" "Saved cookies not restored, "
  check "$1: the portal's sign-in form is shown" rig_wait 60 form_shown_since
  check "$1: the sign-in form is not taken for the applications page" \
    bash -c "[ \"\$(grep -cF '[LoginWebview] Apps page reached' '$(log)')\" = $APPS_BEFORE ]"
  check "$1: nor for an application" bash -c "[ \"\$(grep -cF '[LoginWebview] Kanto app reached' '$(log)')\" = $APP_BEFORE ]"
  check "$1: the home page does not open" bash -c "[ \"\$(grep -cF '[Login] Signed in, going to the home page' '$(log)')\" = $HOME_BEFORE ]"
}
start() { mark; rig_start_program "$program"; }
no_program_window() { ! rig_xdotool search --onlyvisible --name '^VELK QV' >/dev/null 2>&1; }
stop() {
  rig_stop_program
  rig_wait 60 no_program_window
}
settle_last_opened() {
  /usr/bin/python3 - "$(rig_settings_file)" <<'PY'
import json, sys
path = sys.argv[1]
settings = json.load(open(path))
settings["lastOpenedUrl"] = "https://cluster.velk.example"
json.dump(settings, open(path, "w"), indent=2)
PY
}

finish() {
  local status=$?
  rig_stop_program
  stop_secrets
  if [ "$status" -ne 0 ] || [ "$RIG_FAILURES" -gt 0 ]; then
    [ -z "$RIG_STOPPED_AT" ] || echo "stopped early at $RIG_STOPPED_AT"
    echo "--- log"; grep -v Shortcut "$(log)" 2>/dev/null || true
    for output in "$RIG_LOGS"/program-*.err; do echo "--- $(basename "$output")"; cat "$output"; done
    echo "--- secret store"; cat "$secrets/record" "$RIG_LOGS/held-secrets.err" 2>/dev/null || true
    echo "$RIG_FAILURES failed"
  fi
}
trap finish EXIT

# --- A first sign-in while the keyring asks for a password for a new keyring and nobody
# answers: the save gives up on it in time, writes the cookies as it does without a store,
# and the sign-in goes on to the picker.
start_secrets
hold_secrets
start
sign_in_from_welcome
fill_in_portal_form
check "the portal's applications page is reached" rig_wait 60 logged "[LoginWebview] Apps page reached - login complete"
check "the store is asked for a new keyring, which waits" rig_wait 30 recorded "held new-keyring"
check "the save stops waiting for it" rig_wait 40 logged "the secret store did not answer within 15 s"
check "... and dismisses its prompt" rig_wait 10 recorded "dismissed new-keyring"
check "the cookies are saved as without a store" rig_wait 30 logged "Saved 1 cookies to: "
check "... as plain JSON for this user only" \
  bash -c "head -c 1 '$(cookie_file)' | grep -qF '[' && [ \"\$(stat -c %a '$(cookie_file)')\" = 600 ]"
check "the sign-in goes on to the picker" rig_wait 60 logged "[Login] Applications offered: "
shot keyring-unanswered-picker
stop
settle_last_opened

# --- The store answers: the next start restores the session and seals the file.
release_secrets
start
check "the saved session is restored" rig_wait 60 logged_since "$RESTORED_BEFORE" "Restored 1 cookies"
check "the start goes home" rig_wait 60 logged_since "$HOME_BEFORE" "[Login] Signed in, going to the home page"
check "the cookie file is sealed now" rig_wait 60 sealed
stop
cp "$(cookie_file)" "$RIG_DIR/sealed-session"

# --- A start on login while the keyring is locked and its unlock prompt unanswered: the
# sealed session is neither opened nor replaced, and the sign-in does not hang.
hold_secrets
start
check "locked: the unlock prompt waits" rig_wait 60 recorded "held unlock"
not_signed_in "locked"
shot locked-keyring-sign-in-form
fill_in_portal_form
check "locked: a new sign-in reaches the applications page" rig_wait 60 logged_since "$APPS_BEFORE" "Apps page reached"
check "locked: its save refuses to put plain text in place of the sealed file" \
  rig_wait 60 logged "Failed to write cookies: the saved cookies are sealed and no secret store answers"
check "locked: the sign-in goes home all the same" rig_wait 60 logged_since "$HOME_BEFORE" "[Login] Signed in, going to the home page"
check "locked: the sealed file is as it was" cmp -s "$(cookie_file)" "$RIG_DIR/sealed-session"
stop

# --- A start before the keyring is there at all: the same, and once it is, the session
# that was sealed comes back.
release_secrets
stop_secrets
start
not_signed_in "no store yet"
check "no store yet: the sealed file is as it was" cmp -s "$(cookie_file)" "$RIG_DIR/sealed-session"
stop
start_secrets
start
check "with the store back the sealed session is restored" rig_wait 60 logged_since "$RESTORED_BEFORE" "Restored 1 cookies"
check "... and the start goes home" rig_wait 60 logged_since "$HOME_BEFORE" "[Login] Signed in, going to the home page"
shot store-back-home
stop

# --- Cookie files that cannot be read: each is kept as it is.
folder="$XDG_CONFIG_HOME/$RIG_APP_ID"
make_case() { # name
  rm -rf "$(cookie_file)"
  case "$1" in
    empty) : >"$(cookie_file)" ;;
    truncated) head -c 40 "$RIG_DIR/sealed-session" >"$(cookie_file)" ;;
    binary) head -c 512 /dev/urandom | tr -d '[{' >"$(cookie_file)" ;;
    wrong-type) printf '{"name": "velk_session"}' >"$(cookie_file)" ;;
    folder) mkdir -p "$(cookie_file)/inside" ;;
    dangling-link) ln -s "$folder/gone.json" "$(cookie_file)" ;;
    # As root every file can be read: a FIFO without a writer stands in for one that
    # cannot, and would hold a reader that waits on it.
    unreadable) mkfifo "$(cookie_file)" ;;
    endless) ln -s /dev/zero "$(cookie_file)" ;;
  esac
}
describe() { stat -c '%F %s' "$(cookie_file)" 2>/dev/null || echo missing; [ ! -f "$(cookie_file)" ] || sha256sum <"$(cookie_file)"; }
for name in empty truncated binary wrong-type folder dangling-link unreadable endless; do
  make_case "$name"
  before="$(describe)"
  start
  not_signed_in "$name"
  check "$name: the file is as it was" [ "$(describe)" = "$before" ]
  if [ "$name" = truncated ]; then
    kept_content="$(sha256sum <"$(cookie_file)")"
    fill_in_portal_form
    check "$name: a new sign-in is saved" rig_wait 60 logged "Saved 1 cookies to: "
    check "$name: ... and the unreadable file is kept beside it" \
      rig_wait 30 bash -c "[ \"\$(cat '$folder'/saved_cookies.json.unreadable-* | sha256sum)\" = '$kept_content' ]"
    shot unreadable-file-signed-in-again
  fi
  stop
done
check "no temporary file is left" bash -c "! ls '$folder' | grep -E '\\.[0-9]+-[0-9]+\\.tmp$'"
exit "$((RIG_FAILURES > 0))"
