#!/usr/bin/env bash
# The rig's stand-ins of the desktop: the default browser records what it is given, the
# notification service records each call, the secret store is there only when asked for,
# and a drag from the drop source delivers its files as URIs.
#
#   services_test.sh
set -euo pipefail

rig="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"

if [ -z "${RIG_DIR:-}" ]; then
  "$rig/with-rig" --keyring bash "$0" with-keyring && with=0 || with=$?
  "$rig/with-rig" bash "$0" without-keyring && without=0 || without=$?
  [ "$with" -eq 0 ] && [ "$without" -eq 0 ] && { echo "all checks passed"; exit 0; }
  exit 1
fi
. "$RIG_ROOT/rig.sh"

secrets_owned() {
  gdbus call --session --dest org.freedesktop.DBus --object-path /org/freedesktop/DBus \
    --method org.freedesktop.DBus.NameHasOwner org.freedesktop.secrets | grep -q true
}

if [ "$1" = without-keyring ]; then
  no_secrets() { ! secrets_owned; }
  check "without --keyring no Secret Service is on the bus" no_secrets
  check "without --keyring a secret cannot be stored" bash -c '! printf x | secret-tool store --label=rig rig check 2>/dev/null'
  exit "$RIG_FAILURES"
fi

xdg-open "https://outside.example/from-a-test?x=1"
check "the default browser records the address" \
  rig_wait_line 10 "$RIG_LOGS/browser.jsonl" '"url": "https://outside.example/from-a-test?x=1"'

# Held, the browser keeps its answer to an authorisation until the knob goes.
authorize="https://sts.velkcloud.example/connect/authorize?client_id=velk-portal&response_type=code"
authorize+="&redirect_uri=velk-qv-desktop%3A%2F%2Fportal.velk.example%2Fsignin-oidc&state=rig-hold"
answered() { grep -F '"kind": "open"' "$RIG_LOGS/browser.jsonl" | grep -qF 'state=rig-hold'; }
rig_set browser-hold authorize
xdg-open "$authorize" &
opener=$!
check "a held browser records the hold" rig_wait_line 10 "$RIG_LOGS/browser.jsonl" '"kind": "browser-hold"'
# A moment for an answer that would come at once.
still_held() { sleep 1; ! answered; }
check "... and does not answer while held" still_held
rig_unset browser-hold
check "... then answers once released" rig_wait 10 answered
wait "$opener" 2>/dev/null || true

gdbus call --session --dest org.freedesktop.Notifications --object-path /org/freedesktop/Notifications \
  --method org.freedesktop.Notifications.Notify "VELK QV" 0 "" "Rig title" "Rig body" "[]" "{}" 5000 >/dev/null
check "the notification service records the call" \
  rig_wait_line 5 "$RIG_LOGS/notifications.jsonl" '"summary": "Rig title"'

check "the keyring stores a secret" bash -c 'printf rig-secret | secret-tool store --label=rig rig check'
check "the keyring gives it back" bash -c '[ "$(secret-tool lookup rig check)" = rig-secret ]'

# The update host's release verifies with the test key; the tampered one does not.
fetch_release() { # MODE: the manifest, and the archive and signature it names, into release-MODE/
  local folder="$RIG_DIR/release-$1" url
  mkdir -p "$folder"
  rig_set update-release "$1"
  rig_fetch https://downloads.velk.example/download/desktop-app/qv/release/latest.json >"$folder/latest.json" || return 1
  url="$(/usr/bin/python3 -c 'import json, sys; print(json.load(sys.stdin)["platforms"]["linux-x86_64"]["url"])' <"$folder/latest.json")"
  /usr/bin/python3 -c 'import base64, json, sys; sys.stdout.buffer.write(base64.b64decode(json.load(sys.stdin)["platforms"]["linux-x86_64"]["signature"]))' \
    <"$folder/latest.json" >"$folder/archive.minisig"
  rig_fetch "$url" >"$folder/archive"
}
verifies() { minisign -Vq -p "$RIG_ROOT/../fixtures/updater/test.pub" -m "$RIG_DIR/release-$1/archive" -x "$RIG_DIR/release-$1/archive.minisig"; }
release_verifies() { fetch_release "$1" && verifies "$1"; }
tampered_fails() { fetch_release tampered && ! verifies tampered; }
check "the offered release verifies with the test key" release_verifies newer
check "its signature binds the version and the archive" \
  grep -q '^trusted comment: version:0.6.0 file:velk-qv_0.6.0_linux-[a-z0-9_]*\.zip$' "$RIG_DIR/release-newer/archive.minisig"
check "the tampered release does not verify" tampered_fails
check "without an update the manifest offers the current version" \
  bash -c '. "$RIG_ROOT/rig.sh"; rig_set update-release none; rig_fetch https://downloads.velk.example/download/desktop-app/qv/release/latest.json | grep -q "\"version\": \"0.5.1\""'
mkdir -p "$RIG_DIR/made-release"
printf '{"version": "9.9.9"}\n' >"$RIG_DIR/made-release/latest.json"
serves_folder() {
  rig_set update-release-folder "$RIG_DIR/made-release"
  rig_fetch https://downloads.velk.example/download/desktop-app/qv/release/latest.json | grep -q '"9.9.9"'
}
check "a release folder made by make-release.sh is served instead" serves_folder
rm "$RIG_DIR/settings/update-release-folder"

printf 'one\n' >"$RIG_DIR/one.txt"
printf 'two\n' >"$RIG_DIR/two words.txt"
/usr/bin/python3 "$RIG_ROOT/drop_source.py" --target 600 300 "$RIG_DIR/dropped" 2>/dev/null &
target=$!
rig_wait_window 10 '^rig drop target$' >/dev/null
rig_drag_files 700 380 "$RIG_DIR/one.txt" "$RIG_DIR/two words.txt"
check "a drag delivers the files as URIs" \
  rig_wait_line 5 "$RIG_DIR/dropped" "file://$RIG_DIR/two%20words.txt"
check "a drag delivers every file" rig_wait_line 1 "$RIG_DIR/dropped" "file://$RIG_DIR/one.txt"
rig_end "$target"

[ "$RIG_FAILURES" -eq 0 ] || { echo "--- records"; cat "$RIG_LOGS"/*.jsonl "$RIG_DIR/dropped" 2>/dev/null || true; }
exit "$RIG_FAILURES"
