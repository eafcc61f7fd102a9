#!/usr/bin/env bash
# The rig itself: a real web view of the program's engine reaches every stand-in host over
# HTTPS under the rig, the rig's certificate is trusted only there (without the bundle the
# load fails on the certificate), and nothing the rig started outlives it.
#
#   smoke_test.sh PROBE [SCREENSHOT]
set -euo pipefail

rig="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
probe="$1"
shot="${2:-}"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

# Each host's main page and the title it has; the last one is in the screenshot.
pages=(
  "https://sts.velkcloud.example/|Token service"
  "https://sts.staging.velkcloud.example/|Token service"
  "https://app.velk.example/|Rig application"
  "https://share.files.velk.example/|Rig application"
  "https://test.velk.example:401/|Rig application"
  "https://outside.example/|Outside host"
  "https://evilvelk.example/|Outside host"
  "https://downloads.velk.example/|Update host"
  "https://portal.velk.example/|Sign in"
)
urls=()
for entry in "${pages[@]}"; do urls+=("${entry%%|*}"); done

failures=0
check() {
  local name="$1"
  shift
  if "$@"; then echo "ok: $name"; else echo "FAILED: $name"; failures=$((failures + 1)); fi
}
# shows URL TITLE: the probe's line for URL has that title.
shows() { grep -F "\"requested\":\"$1\"" "$work/trusted.jsonl" | grep -qF "\"title\":\"$2\""; }
# served RECORD HOST PORT: the server's record holds an https request to HOST on PORT.
served() { grep -F "\"host\": \"$2\"" "$1" | grep -F "\"port\": $3," | grep -qF '"scheme": "https"'; }

# Under the rig. The command also notes every process of the run (they share its network
# namespace) and leaves one stray behind, for the check that the rig ends them all.
shot_args=()
[ -n "$shot" ] && shot_args=(--shot "$shot")
"$rig/with-rig" bash -c '
  sleep 600 &
  readlink /proc/self/ns/net >"$0/net"
  find -L /proc/[0-9]*/ns/net -maxdepth 0 -samefile /proc/self/ns/net 2>/dev/null | cut -d/ -f3 >"$0/pids"
  "$1" "${@:2}" >"$0/trusted.jsonl" 2>"$0/trusted.err"
  status=$?
  cp "$RIG_LOGS/server.jsonl" "$0/server.jsonl"
  exit $status
' "$work" "$probe" "${shot_args[@]}" "${urls[@]}" && probe_status=0 || probe_status=$?

check "the probe reported every page under the rig" test "$probe_status" -eq 0
for entry in "${pages[@]}"; do
  url="${entry%%|*}" title="${entry#*|}"
  host="${url#https://}" host="${host%%[:/]*}"
  port=443
  [[ "$url" == *:401/* ]] && port=401
  check "$url shows \"$title\"" shows "$url" "$title"
  check "$host answered the engine over https on $port" served "$work/server.jsonl" "$host" "$port"
done

# The same page without the rig's bundle: the engine refuses the certificate, and the
# server sees no request.
"$rig/with-rig" --no-trust bash -c '
  "$1" "$2" >"$0/untrusted.jsonl" 2>"$0/untrusted.err"
  cp "$RIG_LOGS/server.jsonl" "$0/untrusted-server.jsonl"
' "$work" "$probe" "https://portal.velk.example/" || true
check "without the rig's bundle the page does not load" bash -c '! grep -qF "\"title\":\"Sign in\"" "$0"' "$work/untrusted.jsonl"
check "without the rig's bundle the engine names a certificate failure" \
  bash -c 'grep -iqE "certificate|TLS" "$0"' "$work/untrusted.jsonl"
check "without the rig's bundle no request reaches the portal" bash -c '! grep -qF "portal.velk.example" "$0"' "$work/untrusted-server.jsonl"

# Nothing of the first run is left: no process of its network namespace lives on.
left=()
while read -r pid; do
  [ "$(readlink "/proc/$pid/ns/net" 2>/dev/null)" = "$(cat "$work/net")" ] && left+=("$pid")
done <"$work/pids"
check "the rig noted its processes" test -s "$work/pids"
check "no process of the rig is left (${left[*]:-none})" test ${#left[@]} -eq 0

if [ "$failures" -gt 0 ]; then
  echo "--- probe under the rig"; cat "$work/trusted.jsonl" "$work/trusted.err" 2>/dev/null || true
  echo "--- probe without the bundle"; cat "$work/untrusted.jsonl" "$work/untrusted.err" 2>/dev/null || true
  echo "$failures failed"
  exit 1
fi
echo "all checks passed"
