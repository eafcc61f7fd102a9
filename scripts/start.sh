#!/usr/bin/env bash
# Installs what is missing, builds, and starts the shell.
source "$(dirname "$0")/lib.sh"
install_dependencies
# The test command's build trusts the tests' release key; the program started here trusts
# only the key of the build settings (none by default), so a build folder shared with the
# tests is set back first.
build -DVELK_UPDATE_PUBKEY=""
if [ -z "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
  say "No display: starting the shell under Xvfb."
  exec xvfb-run -a -s "-screen 0 1920x1080x24" "$BUILD_DIR/src/velk-qv" "$@"
fi
exec "$BUILD_DIR/src/velk-qv" "$@"
