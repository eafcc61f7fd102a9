#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test: a short fuzz run of the readers,
# the C++ tests (headless and, under Xvfb, the real-window ones; these and the program's
# shortcut, tab, tab-drag and file-drop runs once more on the rig's headless Wayland desktop, which
# each such test starts for itself), the type check of the web interface, and its tests.
source "$(dirname "$0")/lib.sh"
install_dependencies
# The tested program trusts the project's test release key, so that the end-to-end tests
# can offer it releases they sign themselves; scripts/make-release.sh refuses to release
# such a build. Warnings fail this build.
build -DVELK_WARNINGS_AS_ERRORS=ON -DVELK_UPDATE_PUBKEY="$(base64 -w0 "$ROOT/tests/fixtures/updater/test.pub")"
say "Fuzzing the readers for a minute"
"$ROOT/scripts/fuzz.sh" 60
say "C++ tests"
# Each test passes the first time, loaded machine or not: none is run again to hide a
# failure (scripts/soak.sh tells how often each one fails over many runs).
# -r: no key autorepeat, so that a key whose release comes late on a loaded machine is one press.
(cd "$BUILD_DIR" && xvfb-run -a -s "-screen 0 1920x1080x24 -r" ctest --output-on-failure -j "$(nproc)")
say "Web interface type check"
# Against the build tree's declaration of the native commands' arguments.
(cd "$ROOT/ui" && VELK_GENERATED_DIR="$BUILD_DIR/generated" npm run --silent check)
say "Web interface tests"
# The build tree's generated modules, and its list of the native command names, which the
# tests then require.
(cd "$ROOT/ui" && VELK_GENERATED_DIR="$BUILD_DIR/generated" npx vitest run)
