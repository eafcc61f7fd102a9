#!/usr/bin/env bash
# The single instance of the real program under Xvfb. A second start from a terminal with
# no display hands its deep link to the running instance and ends with 0. A second start
# that a stopped first instance cannot answer ends with a message and a failure status,
# opens no window and leaves the first one's log alone; the first takes later starts again
# once it goes on. A start whose first instance dies during the hand-over runs as the
# instance itself. A program that cannot use its runtime folder runs on its own and says so
# in its log. Needs a display (the test command runs it under Xvfb).
#
#   second_start_test.sh PROGRAM [SCREENSHOT]
set -euo pipefail

program="$1"
screenshot="${2:-}"
source "$(dirname "$0")/common.sh"
pid=""
trap 'if [ -n "$pid" ]; then kill -CONT "$pid" 2>/dev/null; kill "$pid" 2>/dev/null; wait "$pid" 2>/dev/null || true; fi; rm -rf "$home"' EXIT

main_windows() { xdotool search --onlyvisible --name '^VELK QV$' 2>/dev/null | wc -l; }
one_main_window() { [ "$(main_windows)" -eq 1 ]; }
# Runs a second start in the background, bounded; its exit code lands in $home/$1.rc.
second_start() { # name, command...
  local name="$1"; shift
  ( set +e; timeout 30 "$@" >"$home/$name.out" 2>"$home/$name.err"; echo $? >"$home/$name.rc" ) &
}
exit_code() { cat "$home/$1.rc" 2>/dev/null; }
ended() { [ -s "$home/$1.rc" ]; }

"$program" >"$home/first.out" 2>"$home/first.err" &
pid=$!
check "the first instance is up" wait_for 30 logged "[Setup] Updater window pre-created successfully"
check "its main window shows" wait_for 20 one_main_window
if [ -n "$screenshot" ] && one_main_window; then
  sleep 1 # let the page paint before the picture
  import -window root "$screenshot"
fi

# From a terminal without a display.
second_start nodisplay env -u DISPLAY -u XAUTHORITY -u WAYLAND_DISPLAY "$program" "velk-qv-desktop://open/item?token=secret"
check "a second start without a display ends" wait_for 20 ended nodisplay
check "... with exit code 0" [ "$(exit_code nodisplay)" = 0 ]
check "the running instance receives its deep link" wait_for 10 logged "[SingleInstance] Deep link detected: velk-qv-desktop://open/item"
check "the token stays out of the log" bash -c "! grep -q 'token=secret' '$log'"

# The first instance is stopped: it holds the slot but answers no one. Its log is past the
# size limit, so a start that went on to set up logging would delete it.
head -c 60000 /dev/zero | tr '\0' 'x' >>"$log"; echo >>"$log"
kill -STOP "$pid"
second_start stalled "$program" "velk-qv-desktop://while/stopped"
check "a second start the first cannot answer ends" wait_for 25 ended stalled
check "... with a failure status" bash -c "code=\$(cat '$home/stalled.rc'); [ \"\$code\" != 0 ] && [ \"\$code\" != 124 ]"
check "... and says why on standard error" grep -qF "VELK QV is already running and this start ends: The running instance did not take the arguments: it did not answer in time" "$home/stalled.err"
check "it opened no second window" one_main_window
check "the first instance keeps its log" bash -c "[ \$(stat -c %s '$log') -gt 60000 ] && grep -qF '[Setup] Updater window pre-created successfully' '$log'"
kill -CONT "$pid"
check "the first instance goes on" kill -0 "$pid"
second_start again "$program" "velk-qv-desktop://after/stop"
check "... and takes later starts again" wait_for 20 ended again
check "... which end with 0" [ "$(exit_code again)" = 0 ]
check "... with their deep link" wait_for 10 logged "[SingleInstance] Deep link detected: velk-qv-desktop://after/stop"
# The start that gave up came first: by the later one's link, the instance has had it.
check "... without acting on the start that gave up" bash -c "! grep -qF 'velk-qv-desktop://while/stopped' '$log'"

# The first instance dies while a second start hands over to it: the start takes the slot
# that the first has freed and runs as the instance itself, with its own window, and later
# starts hand over to it.
sock="$XDG_RUNTIME_DIR/nl.velk.qv/instance.sock"
queued() { ss -xlH | awk -v p="$sock" '$5 == p && $3 > 0 { found = 1 } END { exit !found }'; }
set_up_lines() { cat "$log" "${log%.log}.1.log" 2>/dev/null | grep -cF "[Setup] Updater window pre-created successfully" || true; }
before="$(set_up_lines)"
kill -STOP "$pid"
"$program" "velk-qv-desktop://after/death" >"$home/takeover.out" 2>"$home/takeover.err" &
takeover=$!
check "a second start waits in the stopped first's queue" wait_for 20 queued
kill -KILL "$pid"; wait "$pid" 2>/dev/null || true
pid="$takeover"
more_set_ups() { [ "$(set_up_lines)" -gt "$before" ]; }
check "the start whose first died sets up as the instance" wait_for 30 more_set_ups
check "... runs on" kill -0 "$takeover"
check "... without giving up on the hand-over" bash -c "! grep -qF 'did not take the arguments' '$home/takeover.err'"
check "... and shows its window" wait_for 20 one_main_window
if [ -n "$screenshot" ] && one_main_window; then
  sleep 1 # let the page paint before the picture
  import -window root "${screenshot%.png}-takeover.png"
fi
second_start next "$program" "velk-qv-desktop://to/takeover"
check "a later start hands over to it" wait_for 20 ended next
check "... and ends with 0" [ "$(exit_code next)" = 0 ]
check "... with its deep link" wait_for 10 logged "[SingleInstance] Deep link detected: velk-qv-desktop://to/takeover"
kill "$pid"; wait "$pid" 2>/dev/null || true; pid=""

# The runtime folder's place is taken by a link: the program cannot use the slot and runs
# on its own, with the reason in its log.
mkdir -p "$home/elsewhere"; rm -rf "$XDG_RUNTIME_DIR/nl.velk.qv"; ln -s "$home/elsewhere" "$XDG_RUNTIME_DIR/nl.velk.qv"
rm -f "$log" "${log%.log}.1.log"
"$program" >"$home/alone.out" 2>"$home/alone.err" &
pid=$!
check "a start without the slot runs" wait_for 30 logged "[Setup] Updater window pre-created successfully"
check "... and its log says why" logged "[runtime::single_instance][ERROR] Failed to claim the single-instance slot: $XDG_RUNTIME_DIR/nl.velk.qv is not a folder"

if [ "$failures" -gt 0 ]; then
  for f in "$home"/*.err; do echo "--- $(basename "$f")"; cat "$f"; done
  echo "--- log"; grep -v '^x*$' "$log" 2>/dev/null | tail -60 || true
  echo "$failures failed"
  exit 1
fi
echo "all checks passed"
