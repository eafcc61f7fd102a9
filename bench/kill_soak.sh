#!/usr/bin/env bash
# A kill soak of the real program's saves: signs in once under the rig through the portal's
# form, so that each later start restores the session, reaches the applications page and
# saves its cookies, and writes its settings at start-up; then kills the program (SIGKILL)
# again and again while it writes either (bench/kill_soak.py) and checks after each kill
# that every file parses and holds one of the states written, and that no temporary file
# outlives the next start. Not part of the tests: it takes a while.
#
#   bench/kill_soak.sh [TRIALS] [PROGRAM]     (default 1000 trials of build/src/velk-qv)
#
# The settings folder lies on the disk (under the build folder) rather than in the rig's
# memory, so that a write takes as long as it does for a user.
set -euo pipefail

ROOT="$(cd "$(dirname "$0")/.." && pwd)"
if [ -z "${RIG_DIR:-}" ]; then
  exec "$ROOT/tests/rig/with-rig" bash "$0" "$@"
fi
TRIALS="${1:-1000}"
PROGRAM="${2:-$ROOT/build/src/velk-qv}"
. "$RIG_ROOT/rig.sh"
. "$ROOT/tests/e2e/main_window.sh"
RIG_HOMES="$(find "$RIG_DIR" -maxdepth 1 -name 'home-*' | wc -l)"

soak="$(mktemp -d "$(dirname "$PROGRAM")/kill-soak.XXXXXX")"
trap 'rig_stop_program; rm -rf "$soak"' EXIT
export XDG_CONFIG_HOME="$soak/config"
mkdir -p "$XDG_CONFIG_HOME"
folder="$XDG_CONFIG_HOME/$RIG_APP_ID"

# No update on offer: its window would take the keys meant for the portal's form.
rig_set update-release none
rig_start_program "$PROGRAM"
sign_in_from_welcome
fill_in_portal_form
rig_wait 60 grep -qF "Saved 1 cookies to: " "$(rig_program_log)" || { echo "the first sign-in did not save its cookies" >&2; exit 1; }
# The settings follow within seconds, by the auto-save.
rig_wait 60 grep -qF '"environmentUrl": "https://portal.velk.example/Apps"' "$folder/app-settings.json" ||
  { echo "the first sign-in did not store its environment" >&2; exit 1; }
rig_stop_program
# With an application chosen, each start goes from the restored session straight home.
/usr/bin/python3 - "$folder/app-settings.json" <<'PY'
import json, sys
path = sys.argv[1]
settings = json.load(open(path))
settings["lastOpenedUrl"] = "https://cluster.velk.example"
json.dump(settings, open(path, "w"), indent=2)
PY
/usr/bin/python3 "$ROOT/bench/kill_soak.py" "$PROGRAM" "$folder" "$(rig_program_log)" "$TRIALS"
