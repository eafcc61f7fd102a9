#!/usr/bin/env bash
# The real program's log among the stand-ins of tests/rig. A log folder on a read-only mount
# does not keep the program from starting: it runs, shows its window and logs to standard
# error, saying once why. A log left past the size limit by the run before is kept as the
# previous file when the next run begins a new one.
#
#   log_test.sh PROGRAM [SCREENSHOT]
set -euo pipefail

. "$(dirname "${BASH_SOURCE[0]}")/under_rig.sh" "$@"

program="$1"
screenshot="${2:-}"
log="$(rig_program_log)"
logs="$(dirname "$log")"
err() { cat "$RIG_LOGS/program-$RIG_HOMES.err" 2>/dev/null; }
said() { err | grep -qF -- "$1"; }
visible_main() { rig_xdotool search --onlyvisible --name '^VELK QV$' >/dev/null 2>&1; }

finish() {
  local status=$?
  rig_stop_program
  mountpoint -q "$logs" 2>/dev/null && umount "$logs"
  if [ "$status" -ne 0 ] || [ "$RIG_FAILURES" -gt 0 ]; then
    [ -z "$RIG_STOPPED_AT" ] || echo "stopped early at $RIG_STOPPED_AT"
    echo "--- stderr"; cat "$RIG_LOGS"/program-*.err 2>/dev/null || true
    echo "--- log folder"; ls -l "$logs" 2>/dev/null || true
    echo "$RIG_FAILURES failed"
  fi
}
trap finish EXIT

# The log folder is a read-only file system.
mkdir -p "$logs"
mount -t tmpfs -o ro,size=1m tmpfs "$logs"
rig_start_program "$program"
check "a program that cannot write its log still starts" rig_wait 60 visible_main
check "... and sets up as ever" rig_wait 60 said "[Setup] Updater window pre-created successfully"
check "... logging to standard error, which says why" \
  said "[app_lib][ERROR] [Setup] Logging to standard error: failed to open log file $log: Read-only file system"
check "... once" [ "$(err | grep -cF 'Logging to standard error')" -eq 1 ]
if visible_main && [ -n "$screenshot" ]; then
  sleep 1 # let the page paint before the picture
  rig_screenshot "$screenshot"
fi
rig_stop_program
umount "$logs"

# The run before left its log past the limit (a session that crashed, say).
head -c 60000 /dev/zero | tr '\0' 'x' >"$log"
echo >>"$log"
cp "$log" "$RIG_DIR/crashed.log"
rig_start_program "$program"
check "the next run logs to a new file" rig_wait_line 60 "$log" "[Setup] Updater window pre-created successfully"
check "... within the limit" [ "$(stat -c %s "$log")" -le 50000 ]
check "... and keeps the old one whole as the previous" cmp -s "$RIG_DIR/crashed.log" "${log%.log}.1.log"
rig_stop_program

[ "$RIG_FAILURES" -eq 0 ] || exit 1
echo "all checks passed"
