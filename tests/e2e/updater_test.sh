#!/usr/bin/env bash
# The updater of the real program, installed as a user installs it, against the rig's
# update host. A bundle of the build goes into a private prefix; releases signed with the
# project's test key (which the tested build trusts) are published on the update host.
# Refused: an archive signed with another key, one signed as an older version (a replay),
# a tampered archive: each shows the updater page's error and leaves `current` alone; a
# release not above the running version and one without an entry for this platform are not
# offered at all. Then the offered update is downloaded with progress, installed as
# versions/0.6.0, `current` switched, the previous version kept, and the program restarts
# from the new version through the launcher. A deep link opened with xdg-open outside any
# desktop environment reaches the running program through the scheme registration.
#
#   updater_test.sh BUILD_DIR [SHOT_DIR]
#
# Exits with 77 (skipped) when BUILD_DIR does not trust the test key (scripts/test.sh
# configures it so).
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
root="$(cd "$here/../.." && pwd)"
build_dir="$(cd "$1" && pwd)"
shots="${2:-}"
test_key="$root/tests/fixtures/updater/test.key"
test_pub="$root/tests/fixtures/updater/test.pub"

trusted="$(sed -n 's/^VELK_UPDATE_PUBKEY:STRING=//p' "$build_dir/CMakeCache.txt")"
if [ "$trusted" != "$(base64 -w0 "$test_pub")" ]; then
  echo "skipped: $build_dir does not trust the test release key (configure it with -DVELK_UPDATE_PUBKEY=\$(base64 -w0 $test_pub))"
  exit 77
fi
. "$here/under_rig.sh" "$@"
[ -z "$shots" ] || mkdir -p "$shots"

running="$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build_dir/CMakeCache.txt")"
newer="0.6.0"
platform="linux-$(uname -m)"
base_url="https://downloads.velk.example/download/desktop-app/qv/release"
prefix="$RIG_DIR/prefix"
log="$(rig_program_log)"
logged() { grep -qF -- "$1" "$log" 2>/dev/null; }
current_is() { [ "$(readlink "$prefix/current")" = "versions/$1" ]; }

# The build's release, made as a release is made, and installed as the first version.
"$root/scripts/make-release.sh" "$build_dir" "$test_key" "$RIG_DIR/release" "$base_url" >/dev/null
payload="$RIG_DIR/release/velk-qv_${running}_${platform}.zip"
"$root/scripts/install-bundle.sh" "$payload" "$running" "$prefix" "$test_pub" >/dev/null
check "the first version is installed in the prefix" current_is "$running"

# publish NAME VERSION [SIGNED_AS] [KEY] [PLATFORM] [tampered]: a release folder NAME on
# the update host that offers VERSION: the build's archive, signed with KEY (the test key)
# under the trusted comment "version:SIGNED_AS" (VERSION), listed for PLATFORM (this one);
# "tampered" changes a byte of the archive after signing.
publish() {
  local name="$1" version="$2" signed_as="${3:-$2}" key="${4:-$test_key}" entry="${5:-$platform}" tamper="${6:-}"
  local folder="$RIG_DIR/releases/$name" archive="velk-qv_${2}_${platform}.zip"
  mkdir -p "$folder"
  cp "$payload" "$folder/$archive"
  minisign -S -s "$key" -m "$folder/$archive" -x "$folder/$archive.minisig" \
    -t "version:$signed_as file:$archive" >/dev/null </dev/null
  if [ "$tamper" = tampered ]; then
    local size; size="$(stat -c %s "$folder/$archive")"
    printf '\x55' | dd of="$folder/$archive" bs=1 seek=$((size / 2)) conv=notrunc status=none
  fi
  python3 - "$folder" "$version" "$entry" "$archive" "$base_url" <<'PY'
import base64, json, sys
folder, version, entry, archive, base_url = sys.argv[1:]
signature = base64.b64encode(open(f"{folder}/{archive}.minisig", "rb").read()).decode()
manifest = {"version": version, "notes": f"Version {version} of the rig.\nWith a second line.",
            "pub_date": "2026-12-01T08:30:00Z",
            "platforms": {entry: {"signature": signature, "url": f"{base_url}/{archive}"}}}
open(f"{folder}/latest.json", "w").write(json.dumps(manifest, indent=2))
PY
  rig_set update-release-folder "$folder"
}

updater_window() { rig_xdotool search --onlyvisible --name '^Update$' | head -n 1; }
updater_shown() { [ -n "$(updater_window)" ]; }
updater_hidden() { ! updater_shown; }

starts=0
no_program_left() { ! rig_running velk-qv; }
started_or_ended() { logged "[Setup] Updater window pre-created successfully" || ! kill -0 "$RIG_PROGRAM_PID" 2>/dev/null; }
manifest_requests() { grep -cF '"target": "/download/desktop-app/qv/release/latest.json"' "$RIG_LOGS/server.jsonl" || true; }
manifest_requests_reach() { [ "$(manifest_requests)" -ge "$1" ]; }
# Starts the installed program through its launcher with a fresh log; waits until both of
# its checks (the main window's at start-up, the updater page's own) have fetched the
# release manifest and had a moment to act on it.
start_installed() { # [CHECKS]: how many checks to wait for (2)
  local before checks="${1:-2}"; before="$(manifest_requests)"
  starts=$((starts + 1))
  [ ! -f "$log" ] || mv "$log" "$RIG_LOGS/velk-qv.before-start-$starts.log"
  # A start while the last one is still on its way out would hand over to it and end.
  rig_wait 60 no_program_left || echo "  a program of the last start is still running"
  local attempt output
  for attempt in 1 2 3; do
    output="$RIG_LOGS/start-$starts.$attempt"
    "$prefix/velk-qv" >"$output.out" 2>"$output.err" &
    RIG_PROGRAM_PID=$!
    rig_wait 60 started_or_ended && logged "[Setup] Updater window pre-created successfully" && break
    # Under a heavy load the display now and then refuses a connection; a user would
    # start again.
    grep -qF "cannot open the display" "$output.err" || break
    echo "  the display refused the program; starting it again"
    rig_program_state "$RIG_PROGRAM_PID"
  done
  logged "[Setup] Updater window pre-created successfully" || { echo "  the program did not start"; rig_program_state "$RIG_PROGRAM_PID"; return 1; }
  rig_wait 60 manifest_requests_reach $((before + checks)) || { echo "  the program did not check"; return 1; }
  sleep 2
}

# in_program CASE ARG...: runs one case, and ends the program it started however it went.
in_program() {
  local status=0
  "$@" || status=$?
  rig_stop_program
  return "$status"
}

# click_in_updater X Y: a click at X, Y of the updater window (450 x 350).
click_in_updater() {
  local window x y
  window="$(updater_window)"
  [ -n "$window" ] || return 1
  eval "$(xdotool getwindowgeometry --shell "$window")"
  x=$((X + $1)) y=$((Y + $2))
  # Without a window manager the main window, shown after its delay, can cover the
  # updater; a user would bring it to the front first.
  rig_xdotool windowraise "$window"
  rig_xdotool mousemove "$x" "$y" click 1
}
# Where the page's buttons are: "update now" in the offered view, "retry" in the error view
# (both the first of a pair of buttons centred under the text).
# A click that lands before the page takes input is lost (the page of a pre-made window
# loads only once it is shown): each is repeated until it acts.
click_update_now() {
  local attempt
  for attempt in 1 2 3 4 5; do
    click_in_updater 170 292
    rig_wait 20 logged "[Updater] Downloading version" && return 0
  done
  return 1
}
click_remind_tomorrow() {
  local attempt
  for attempt in 1 2 3 4 5; do
    click_in_updater 290 292
    rig_wait 20 updater_hidden && return 0
  done
  return 1
}

shot() { # NAME: the screen, once the page has painted
  [ -z "$shots" ] && return 0
  sleep 1
  rig_screenshot "$shots/$1.png"
}

# refused NAME WHY_LOGGED: the offered update is started and refused with WHY_LOGGED; the
# error view shows and the installed version stays current.
refused() {
  local name="$1" why="$2"
  start_installed || return 1
  rig_wait 60 updater_shown || { echo "  the updater window did not show"; return 1; }
  click_update_now || { echo "  the download did not start"; return 1; }
  rig_wait_log 60 "[Updater] Update to version $newer failed: $why" || { echo "  not refused as expected"; return 1; }
  sleep 1
  updater_shown || { echo "  the updater window went away"; return 1; }
  shot "error-$name"
  local ok=0
  current_is "$running" || { echo "  current moved"; ok=1; }
  [ ! -e "$prefix/versions/$newer" ] || { echo "  the refused version was unpacked"; ok=1; }
  return "$ok"
}

# not_offered NAME: the program starts, checks, offers nothing and leaves current alone.
not_offered() {
  start_installed || return 1
  local ok=0
  logged "[Updater] Version" && { echo "  an update was offered"; ok=1; }
  updater_shown && { echo "  the updater window showed"; ok=1; }
  current_is "$running" || { echo "  current moved"; ok=1; }
  return "$ok"
}

# What the program said, when a check failed or a step stopped the test short.
finish() {
  local status=$?
  rig_stop_program
  if [ "$status" -ne 0 ] || [ "$RIG_FAILURES" -gt 0 ]; then
    [ -z "$RIG_STOPPED_AT" ] || echo "stopped early at $RIG_STOPPED_AT"
    for earlier in "$RIG_LOGS"/velk-qv.before-start-*.log; do
      [ -f "$earlier" ] && { echo "--- $(basename "$earlier")"; grep -vF 'zoom indicator' "$earlier"; }
    done
    echo "--- log"; cat "$log" 2>/dev/null || true
    for output in "$RIG_LOGS"/start-*.out "$RIG_LOGS"/start-*.err; do
      [ -s "$output" ] && { echo "--- $(basename "$output")"; cat "$output"; }
    done
    echo "--- browser"; rig_browser_log
    echo "$RIG_FAILURES failed"
  fi
}
trap finish EXIT

minisign -G -W -p "$RIG_DIR/stranger.pub" -s "$RIG_DIR/stranger.key" >/dev/null </dev/null
publish stranger "$newer" "$newer" "$RIG_DIR/stranger.key"
check "an archive signed with another key is refused" in_program refused stranger \
  "The update to version $newer was refused: The file was signed with key"
publish replay "$newer" "0.5.0"
check "an older archive offered as a newer version is refused" in_program refused replay \
  "The update to version $newer was refused: The archive was signed as version 0.5.0, not as the offered version $newer"
publish tampered "$newer" "$newer" "$test_key" "$platform" tampered
check "a tampered archive is refused" in_program refused tampered \
  "The update to version $newer was refused: The file's signature does not hold"
publish same "$running"
check "a release of the running version is not offered" in_program not_offered
publish elsewhere "$newer" "$newer" "$test_key" "windows-x86_64"
check "a release without an entry for this platform is not offered" in_program not_offered

# "Remind me tomorrow" hides the window and keeps the start-up check away.
publish newer "$newer"
settings="$(rig_settings_file)"
reminded() {
  start_installed || return 1
  rig_wait 60 updater_shown || { echo "  the updater window did not show"; return 1; }
  click_remind_tomorrow || { echo "  the window stayed"; return 1; }
  rig_wait 60 grep -q '"updateReminderDismissedAt": "20' "$settings" || { echo "  not stored"; return 1; }
  rig_stop_program
  start_installed 1 || return 1
  sleep 3
  updater_hidden || { echo "  the updater window showed again"; return 1; }
}
check "remind me tomorrow keeps the updater away at the next start" in_program reminded
python3 - "$settings" <<'PY'
import json, sys
config = json.load(open(sys.argv[1]))
config["updateReminderDismissedAt"] = None
json.dump(config, open(sys.argv[1], "w"), indent=2)
PY

# The update: offered at start, downloaded with progress (the host holds the archive at
# half), installed, and the program restarts into it.
rig_set update-archive-hold half
updated() {
  start_installed || return 1
  rig_wait_log 60 "[Updater] Version $newer is available (running $running)" || { echo "  not offered"; return 1; }
  rig_wait 60 updater_shown || { echo "  the updater window did not show"; return 1; }
  shot updater-offered
  click_update_now || { echo "  the download did not start"; return 1; }
  rig_wait_line 60 "$RIG_LOGS/server.jsonl" '"kind": "update-hold"' || { echo "  the download did not start"; return 1; }
  shot updater-progress
  rm -f "$RIG_DIR/settings/update-archive-hold"
  rig_wait_log 60 "[Updater] Installed version $newer in $prefix; version $running kept" || { echo "  not installed"; return 1; }
  # The new version's program is this build under another version's name, so it would be
  # offered the same release again: the host now offers nothing newer.
  rig_set update-release-folder "$RIG_DIR/releases/same"
}
check "the offered update is downloaded and installed" updated
check "... current is switched to it" current_is "$newer"
check "... the previous version is kept" test -x "$prefix/versions/$running/bin/velk-qv"

# The restart replaces the program's image in place: the same process, the new version's
# executable.
runs_new_version() { [ "$(readlink "/proc/$RIG_PROGRAM_PID/exe")" = "$prefix/versions/$newer/bin/velk-qv" ]; }
started_twice() { [ "$(grep -cF "[Setup] Updater window pre-created successfully" "$log")" -ge 2 ]; }
check "... and the program restarts from the new version" rig_wait 60 runs_new_version
check "... up to its windows" rig_wait 60 started_twice
check "... with the launcher registered for the scheme" \
  grep -qxF "Exec=$prefix/velk-qv %u" "$XDG_DATA_HOME/applications/nl.velk.qv-handler.desktop"

# A sign-in answered in the system browser, where no desktop environment runs: xdg-open
# falls back to reading the desktop entries itself, which takes Exec word by word.
authorize="https://sts.velkcloud.example/connect/authorize?client_id=velk-portal&response_type=code"
authorize+="&redirect_uri=velk-qv-desktop%3A%2F%2Fportal.velk.example%2Fsignin-oidc&state=rig-state"
env -u XDG_CURRENT_DESKTOP xdg-open "$authorize" || true
check "the stand-in browser opens the deep link with xdg-open" \
  rig_wait 60 grep -qF '"xdg_open": 0' "$RIG_LOGS/browser.jsonl"
check "the running program receives it" \
  rig_wait_log 60 "[SingleInstance] Deep link detected: velk-qv-desktop://portal.velk.example/signin-oidc"
rig_stop_program

[ "$RIG_FAILURES" -eq 0 ] || exit 1
echo "all checks passed"
