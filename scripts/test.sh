#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test: a short fuzz run of the readers,
# the C++ tests (headless and, under Xvfb, the real-window ones) and the web interface's
# tests.
source "$(dirname "$0")/lib.sh"
install_dependencies
build
say "Fuzzing the readers for a minute"
"$ROOT/scripts/fuzz.sh" 60
say "C++ tests"
(cd "$BUILD_DIR" && xvfb-run -a -s "-screen 0 1920x1080x24" ctest --output-on-failure -j "$(nproc)")
say "Web interface tests"
(cd "$ROOT/ui" && npx vitest run)
