#!/usr/bin/env bash
# The real program under Xvfb, as a user starts it: first start writes the default
# settings and the log, the main window appears once its welcome page asks for it, a
# second start hands its deep link to the first and ends, and a shortcut key in the
# window reaches the recogniser. Needs a display (the test command runs it under Xvfb).
#
#   program_test.sh PROGRAM [SCREENSHOT]
set -euo pipefail

program="$1"
screenshot="${2:-}"
home="$(mktemp -d)"
trap 'kill "$pid" 2>/dev/null || true; wait "$pid" 2>/dev/null || true; rm -rf "$home"' EXIT

export HOME="$home"
export XDG_CONFIG_HOME="$home/config" XDG_STATE_HOME="$home/state" XDG_DATA_HOME="$home/data"
export XDG_CACHE_HOME="$home/cache" XDG_RUNTIME_DIR="$home/run"
mkdir -m 0700 -p "$XDG_RUNTIME_DIR"
settings="$XDG_CONFIG_HOME/nl.velk.qv/app-settings.json"
log="$XDG_STATE_HOME/nl.velk.qv/logs/velk-qv.log"

failures=0
check() { # name, command...
  local name="$1"; shift
  if "$@"; then echo "ok: $name"; else echo "FAILED: $name"; failures=$((failures + 1)); fi
}
wait_for() { # seconds, command...
  local limit=$(( $1 * 10 )); shift
  for ((i = 0; i < limit; i++)); do "$@" 2>/dev/null && return 0; sleep 0.1; done
  return 1
}
logged() { grep -qF -- "$1" "$log" 2>/dev/null; }
visible_main() { xdotool search --onlyvisible --name '^VELK QV$' >/dev/null 2>&1; }

"$program" >"$home/stdout" 2>"$home/stderr" &
pid=$!

check "the log file is written" wait_for 20 logged "[Config] Saving migrated config to disk"
check "the default settings are written" wait_for 10 grep -q '"appVersion": "0.5.1"' "$settings"
check "the deep-link scheme is registered" logged "[DeepLink] Successfully registered deep link schemes"
check "the settings and updater windows are pre-created" wait_for 20 logged "[Setup] Updater window pre-created successfully"
check "the welcome page shows the main window" wait_for 20 visible_main

if visible_main; then
  window="$(xdotool search --onlyvisible --name '^VELK QV$' | head -n 1)"
  sleep 1 # let the page paint before the picture
  [ -n "$screenshot" ] && import -window root "$screenshot"
  xdotool windowactivate --sync "$window" 2>/dev/null || xdotool windowfocus --sync "$window" || true
  xdotool key --clearmodifiers ctrl+t
  check "a shortcut in the window is recognised" wait_for 10 logged "[Shortcut] Keyboard shortcut detected: new-tab"
  # Zoom in reaches the page, which stores the new level in the settings (auto-saved).
  xdotool key --clearmodifiers ctrl+equal
  check "the page acts on a shortcut" wait_for 15 grep -q '"zoomLevel": 1.1,' "$settings"
fi

"$program" "velk-qv-desktop://callback?code=secret" >/dev/null 2>&1 &
second=$!
check "a second start ends after handing over" wait_for 10 bash -c "! kill -0 $second 2>/dev/null"
check "the running instance receives the deep link" wait_for 10 logged "[SingleInstance] Deep link detected: velk-qv-desktop://callback"
check "the query of a deep link stays out of the log" bash -c "! grep -q 'code=secret' '$log'"
check "the first instance is still running" kill -0 "$pid"

if [ "$failures" -gt 0 ]; then
  echo "--- log"; cat "$log" 2>/dev/null || true
  echo "--- stderr"; cat "$home/stderr"
  echo "$failures failed"
  exit 1
fi
echo "all checks passed"
