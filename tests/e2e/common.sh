# Shared by the real-program tests: a home and XDG folders of the run's own, and the
# checks. Sourced, not run; sets $home, $settings and $log.
home="$(mktemp -d)"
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
# In the current file or the previous one that a rotation left.
logged() { grep -qF -- "$1" "$log" "${log%.log}.1.log" 2>/dev/null; }
