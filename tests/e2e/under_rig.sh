# Sourced first by each real-program test, with the test's own arguments: outside a rig it
# runs the test again inside a fresh one (tests/rig/with-rig, given the options in the array
# RIG_WITH, such as --keyring), and inside it loads the rig's helpers. Sets $here, the
# folder of the sourcing test.
here="$(cd "$(dirname "${BASH_SOURCE[1]}")" && pwd)"
if [ -z "${RIG_DIR:-}" ]; then
  exec "$here/../rig/with-rig" "${RIG_WITH[@]}" bash "$0" "$@"
fi
. "$RIG_ROOT/rig.sh"
