# Helpers for tests that run under with-rig. Source it: . "$RIG_ROOT/rig.sh"
# (with-rig exports RIG_ROOT, RIG_DIR and the rest; see README.md).

RIG_APP_ID="nl.velk.qv"
RIG_LOGS="${RIG_LOGS:-$RIG_DIR/logs}"
RIG_HOMES=0
RIG_PROGRAM_PID=""
# The step that ended a test early (a command that failed outside a check, under set -e),
# for the test's report: "line N: COMMAND".
RIG_STOPPED_AT=""
set -E
trap 'RIG_STOPPED_AT="line $LINENO: $BASH_COMMAND"' ERR

# A new, empty user: HOME and XDG folders under the run's folder, a Downloads folder, and the
# stand-in browser as the default for http and https. Exported for what starts next.
rig_fresh_home() {
  RIG_HOMES=$((RIG_HOMES + 1))
  local home="$RIG_DIR/home-$RIG_HOMES"
  export HOME="$home"
  export XDG_CONFIG_HOME="$home/.config" XDG_DATA_HOME="$home/.local/share"
  export XDG_STATE_HOME="$home/.local/state" XDG_CACHE_HOME="$home/.cache"
  export XDG_RUNTIME_DIR="$home/run"
  mkdir -p "$XDG_CONFIG_HOME" "$XDG_DATA_HOME/applications" "$XDG_STATE_HOME" "$XDG_CACHE_HOME" "$home/Downloads"
  mkdir -m 0700 -p "$XDG_RUNTIME_DIR"
  printf 'XDG_DOWNLOAD_DIR="$HOME/Downloads"\n' >"$XDG_CONFIG_HOME/user-dirs.dirs"
  cat >"$XDG_DATA_HOME/applications/velk-rig-browser.desktop" <<EOF
[Desktop Entry]
Type=Application
Name=Rig browser
# xdg-open splits Exec at blanks and knows no quotes: the rig keeps its paths free of them.
Exec=$RIG_ROOT/browser.py $RIG_LOGS/browser.jsonl $RIG_DIR/settings %u
MimeType=x-scheme-handler/http;x-scheme-handler/https;text/html;
NoDisplay=true
EOF
  cat >"$XDG_CONFIG_HOME/mimeapps.list" <<EOF
[Default Applications]
x-scheme-handler/http=velk-rig-browser.desktop
x-scheme-handler/https=velk-rig-browser.desktop
text/html=velk-rig-browser.desktop
EOF
}

rig_program_log() { printf '%s\n' "$XDG_STATE_HOME/$RIG_APP_ID/logs/velk-qv.log"; }
rig_settings_file() { printf '%s\n' "$XDG_CONFIG_HOME/$RIG_APP_ID/app-settings.json"; }
rig_downloads() { printf '%s\n' "$HOME/Downloads"; }

# Starts PROGRAM [ARG...] in the background in the current home; its output goes to
# $RIG_LOGS/program-N.out and .err. Sets RIG_PROGRAM_PID.
rig_start_program() {
  "$@" >"$RIG_LOGS/program-$RIG_HOMES.out" 2>"$RIG_LOGS/program-$RIG_HOMES.err" &
  RIG_PROGRAM_PID=$!
}

# Ends the program started last and waits for it; says so when it had ended by itself.
rig_stop_program() {
  [ -n "$RIG_PROGRAM_PID" ] || return 0
  if kill -0 "$RIG_PROGRAM_PID" 2>/dev/null; then
    rig_end "$RIG_PROGRAM_PID"
  else
    local status=0
    wait "$RIG_PROGRAM_PID" 2>/dev/null || status=$?
    echo "  (the program had ended by itself, with status $status)"
  fi
  RIG_PROGRAM_PID=""
}

# rig_program_state PID: for a report, how a program this test started is doing: where its
# threads wait, or how it ended; whether the display answers; what runs in this run.
rig_program_state() {
  local pid="$1" status=0 task
  if kill -0 "$pid" 2>/dev/null; then
    echo "  it runs; its threads wait in:"
    for task in /proc/"$pid"/task/*; do
      echo "    $(cat "$task/comm" 2>/dev/null) $(cat "$task/wchan" 2>/dev/null) ($(cut -d' ' -f3 "$task/stat" 2>/dev/null))"
    done
  else
    wait "$pid" 2>/dev/null || status=$?
    echo "  it ended with status $status"
  fi
  if rig_wayland; then
    timeout 10 swaymsg -t get_version >/dev/null 2>&1 && echo "  the compositor answers" \
      || echo "  the compositor does not answer"
  elif timeout 10 xdpyinfo >/dev/null 2>&1; then
    echo "  the display answers"
  else
    echo "  the display does not answer; its server:"
    local server
    for server in $(pgrep --ns $$ --nslist net -x Xvfb); do
      echo "    $server $(cut -d' ' -f3 /proc/"$server"/stat 2>/dev/null) in $(cat /proc/"$server"/wchan 2>/dev/null)," \
        "$(ls /proc/"$server"/fd 2>/dev/null | wc -l) descriptors"
      { sed 's/^/      /' /proc/"$server"/stack 2>/dev/null | head -8; } || true
    done
  fi
  echo "  running in this run:"
  pgrep --ns $$ --nslist net -a | sed 's/^/    /'
}

# rig_running NAME: a process named NAME runs in this run, that is in its network namespace;
# the programs of other runs on the same machine do not count.
rig_running() { pgrep --ns $$ --nslist net -x "$1" >/dev/null; }

# rig_wait SECONDS COMMAND...: runs COMMAND every 0.1 s until it succeeds.
rig_wait() {
  local limit=$(($1 * 10)) i
  shift
  for ((i = 0; i < limit; i++)); do
    "$@" >/dev/null 2>&1 && return 0
    sleep 0.1
  done
  return 1
}

# rig_wait_line SECONDS FILE TEXT: waits for a line of FILE that holds TEXT (fixed string).
rig_wait_line() { rig_wait "$1" grep -qF -- "$3" "$2"; }
# The program's log: the current file, and the previous one that a rotation left.
rig_wait_log() { local log; log="$(rig_program_log)"; rig_wait "$1" grep -qF -- "$2" "$log" "${log%.log}.1.log"; }

# rig_wait_window SECONDS NAME_REGEX: waits for a visible window so named; prints its id.
rig_wait_window() {
  rig_wait "$1" rig_xdotool search --onlyvisible --name "$2" || return 1
  rig_xdotool search --onlyvisible --name "$2" | head -n 1
}

# The records, one JSON object a line: every request the stand-in hosts answered (and what
# their pages reported), every address the stand-in browser was given, every call of the
# notification service.
rig_server_log() { cat "$RIG_LOGS/server.jsonl" 2>/dev/null || true; }
rig_browser_log() { cat "$RIG_LOGS/browser.jsonl" 2>/dev/null || true; }
rig_notifications() { cat "$RIG_LOGS/notifications.jsonl" 2>/dev/null || true; }

# rig_set NAME VALUE: turns a knob of the stand-in hosts (read on each request).
rig_set() { printf '%s\n' "$2" >"$RIG_DIR/settings/$1"; }
# rig_unset NAME: turns the knob back to its default.
rig_unset() { rm -f "$RIG_DIR/settings/$1"; }

# rig_fetch URL: the body of URL on standard output (fails on an answer other than 2xx).
rig_fetch() {
  /usr/bin/python3 -c 'import sys, urllib.request; sys.stdout.buffer.write(urllib.request.urlopen(sys.argv[1], timeout=20).read())' "$1"
}

# rig_wayland: the run's desktop is Wayland (with-rig --wayland), not Xvfb.
rig_wayland() { [ "${RIG_DESKTOP:-}" = wayland ]; }

# rig_screenshot FILE: the whole screen of the run's display as PNG.
rig_screenshot() { if rig_wayland; then grim "$1"; else import -window root "$1"; fi; }

# rig_shows_ink X Y WIDTH HEIGHT: that region of the screen holds dark pixels (text, the
# strokes of an icon) on its light ground, as a control does once it is drawn there.
rig_shows_ink() {
  local shot="$RIG_DIR/tmp/screen-$BASHPID.png" status=0
  rig_screenshot "$shot" 2>/dev/null || return 1
  [ "$(convert "$shot" -crop "${3}x${4}+${1}+${2}" +repage -colorspace gray -format '%[fx:minima < 0.5]' info:)" = 1 ] \
    || status=1
  rm -f "$shot"
  return "$status"
}

# check NAME COMMAND...: runs one check, counts failures in RIG_FAILURES.
RIG_FAILURES=0
check() {
  local name="$1"
  shift
  if "$@"; then echo "ok: $name"; else echo "FAILED: $name"; RIG_FAILURES=$((RIG_FAILURES + 1)); fi
}

# rig_drag_files X Y FILE...: drags FILEs (as text/uri-list, the way a file manager offers
# them) from a small source window onto the screen point (X, Y), then closes the source.
rig_drag_files() {
  local x="$1" y="$2" source status=0 said
  shift 2
  said="$(mktemp "$RIG_LOGS/drop-source.XXXXXX")"
  /usr/bin/python3 "$RIG_ROOT/drop_source.py" 0 0 "$@" >"$said" 2>>"$RIG_LOGS/drop-source.err" &
  source=$!
  if rig_wait_window 10 '^rig drop source$' >/dev/null && rig_wait 10 grep -qx drawn "$said"; then
    # From the source's centre in steps, since a drag starts only past GTK's threshold and
    # the target answers each motion in turn. No --sync: a move lost under load would
    # leave it waiting for ever.
    rig_xdotool mousemove 120 80 mousedown 1 && sleep 0.1 &&
      rig_xdotool mousemove 130 90 && sleep 0.1 && rig_xdotool mousemove 160 120 && sleep 0.2 &&
      rig_xdotool mousemove "$((x - 10))" "$((y - 10))" && sleep 0.2 &&
      rig_xdotool mousemove "$x" "$y" && sleep 0.3 || status=1
    rig_xdotool mouseup 1 || status=1
    sleep 0.5
  else
    status=1
  fi
  rig_end "$source"
  rm -f "$said"
  return "$status"
}

# rig_xdotool ARG...: xdotool, given at most 5 s; on Wayland the rig's input helper, which
# takes the same commands (with-wayland says which). A window that goes while xdotool walks
# the window tree (a tooltip, say) ends it with an X error, BadWindow, before it has said
# anything: the command is then made again, up to five times.
rig_xdotool() {
  if rig_wayland; then
    timeout 5 "$VELK_WL_INPUT_PROGRAM" "$@"
    return
  fi
  local errors out status attempt
  errors="$(mktemp)"
  for attempt in 1 2 3 4 5; do
    status=0
    out="$(timeout 5 xdotool "$@" 2>"$errors")" || status=$?
    [ "$status" -ne 0 ] && grep -qF BadWindow "$errors" && [ "$attempt" -lt 5 ] || break
  done
  [ -z "$out" ] || printf '%s\n' "$out"
  cat "$errors" >&2
  rm -f "$errors"
  return "$status"
}

# rig_end PID: ends a process this test started, forcibly when it does not end in 2 s.
rig_end() {
  local i
  kill "$1" 2>/dev/null || return 0
  for ((i = 0; i < 20; i++)); do
    kill -0 "$1" 2>/dev/null || break
    sleep 0.1
  done
  kill -KILL "$1" 2>/dev/null || true
  wait "$1" 2>/dev/null || true
}
