#!/usr/bin/env bash
# Installs what is missing, builds the program (the tests are the test command's) and
# starts the shell.
source "$(dirname "$0")/lib.sh"
install_dependencies
# The test command's build trusts the tests' release key; the program started here trusts
# only the key of the build settings (none by default), so a build folder shared with the
# tests is set back first. Without a key the program installs no updates, and its settings
# page says so when asked to check for one.
build_program -DVELK_UPDATE_PUBKEY=""
if [ -z "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
  # No screen to show it on: the shell runs on a virtual one, which the message names.
  exec xvfb-run -a -s "-screen 0 1920x1080x24" bash -c '
    printf "%s\n" "No display: the shell runs under Xvfb on display $DISPLAY, which no screen shows." \
      "To look at it, from another terminal:" \
      "  XAUTHORITY=$XAUTHORITY DISPLAY=$DISPLAY import -window root shot.png" >&2
    exec "$@"' start.sh "$BUILD_DIR/src/velk-qv" "$@"
fi
exec "$BUILD_DIR/src/velk-qv" "$@"
