#!/usr/bin/env bash
# scripts/soak.sh ROUNDS [--load]: runs the whole test command (scripts/test.sh) ROUNDS times
# and tells, per test, in how many rounds it failed; with --load the machine is kept busy
# meanwhile, one CPU worker per core (stress-ng, installed when missing), as a machine full
# of other work would. Each round's output is kept in $BUILD_DIR/soak/round-N.log. Fails
# when any round failed.
source "$(dirname "$0")/lib.sh"

usage() { say "Usage: $0 ROUNDS [--load]"; exit 2; }
[ $# -ge 1 ] && [[ "$1" =~ ^[1-9][0-9]*$ ]] || usage
rounds="$1"
shift
load=0
for argument in "$@"; do
  case "$argument" in
    --load) load=1 ;;
    *) usage ;;
  esac
done

out="$BUILD_DIR/soak"
mkdir -p "$out"
rm -f "$out"/round-*.log

load_pid=""
stop_load() {
  [ -n "$load_pid" ] || return 0
  kill "$load_pid" 2>/dev/null || true
  wait "$load_pid" 2>/dev/null || true
  load_pid=""
}
trap stop_load EXIT
if [ "$load" -eq 1 ]; then
  if ! command -v stress-ng >/dev/null; then
    say "Installing stress-ng for the load"
    as_root env DEBIAN_FRONTEND=noninteractive apt-get update -qq
    as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends stress-ng >/dev/null
  fi
  stress-ng --cpu "$(nproc)" --quiet &
  load_pid=$!
  say "Load: stress-ng with $(nproc) CPU workers (process $load_pid)"
fi

# The tests that failed in one round's output: those in ctest's list of failures, each with
# the test cases that failed inside it (a binary of many cases runs as one ctest test), and
# otherwise the step of the test command that stopped it.
failures_of() { # log
  local log="$1"
  awk '
    /^The following tests FAILED:/ { listing = 1; next }
    listing && /^[[:space:]]+[0-9]+ - / {
      sub(/^[[:space:]]+[0-9]+ - /, ""); sub(/ \([^)]*\)$/, ""); print; next
    }
    listing { listing = 0 }
  ' "$log"
}
cases_of() { # log
  grep -oE '^\[  FAILED  \] [A-Za-z0-9_/]+\.[A-Za-z0-9_/.]+' "$1" | awk '{ print $4 }' | sort -u || true
}
last_step_of() { # log
  grep -E '^(Fuzzing the readers|C\+\+ tests|Web interface type check|Web interface tests)' "$1" | tail -n 1 || true
}

declare -A failed=()
declare -A failed_cases=()
failed_rounds=0
for ((round = 1; round <= rounds; round++)); do
  log="$out/round-$round.log"
  started=$SECONDS
  say "Round $round of $rounds (output in $log)"
  status=0
  VELK_BUILD_DIR="$BUILD_DIR" "$ROOT/scripts/test.sh" >"$log" 2>&1 || status=$?
  took=$((SECONDS - started))
  if [ "$status" -eq 0 ]; then
    say "  passed in $((took / 60)) min $((took % 60)) s"
    continue
  fi
  failed_rounds=$((failed_rounds + 1))
  mapfile -t names < <(failures_of "$log")
  if [ ${#names[@]} -eq 0 ]; then
    step="$(last_step_of "$log")"
    names=("test command step: ${step:-build}")
  fi
  for name in "${names[@]}"; do
    failed[$name]=$((${failed[$name]:-0} + 1))
  done
  while read -r name; do
    [ -n "$name" ] && failed_cases[$name]=$((${failed_cases[$name]:-0} + 1))
  done < <(cases_of "$log")
  say "  FAILED (status $status) in $((took / 60)) min $((took % 60)) s: ${names[*]}"
done
stop_load

echo
if [ "$failed_rounds" -eq 0 ]; then
  echo "No test failed in $rounds round(s)$([ "$load" -eq 1 ] && echo " under load")."
  exit 0
fi
echo "Failed in $failed_rounds of $rounds round(s)$([ "$load" -eq 1 ] && echo " under load"):"
for name in "${!failed[@]}"; do
  printf '  %-60s %d of %d\n' "$name" "${failed[$name]}" "$rounds"
done | sort
if [ ${#failed_cases[@]} -gt 0 ]; then
  echo "Test cases among them:"
  for name in "${!failed_cases[@]}"; do
    printf '  %-60s %d of %d\n' "$name" "${failed_cases[$name]}" "$rounds"
  done | sort
fi
exit 1
