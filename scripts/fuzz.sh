#!/usr/bin/env bash
# Builds the readers' fuzz target (clang, libFuzzer, AddressSanitizer, UBSan) in a build of
# its own and runs it briefly from the committed seeds. A crash, a sanitizer report or a
# broken round trip fails the run and leaves the input beside the build.
#   scripts/fuzz.sh [SECONDS]   (default 60)
source "$(dirname "$0")/lib.sh"
seconds="${1:-60}"
fuzz_build="$BUILD_DIR/fuzz"
install_debian_packages
if [ ! -f "$fuzz_build/build.ninja" ]; then
  cmake -S "$ROOT/tests/fuzz" -B "$fuzz_build" -G Ninja -DCMAKE_CXX_COMPILER=clang++-16 >/dev/null
fi
cmake --build "$fuzz_build" -- --quiet
# New inputs go into the build's corpus; the committed seeds stay as they are.
mkdir -p "$fuzz_build/corpus"
if ! "$fuzz_build/readers_fuzz" -max_total_time="$seconds" -max_len=65536 -timeout=10 -rss_limit_mb=2048 \
    -print_final_stats=1 -artifact_prefix="$fuzz_build/" "$fuzz_build/corpus" "$ROOT/tests/fuzz/corpus" \
    >"$fuzz_build/last-run.log" 2>&1; then
  tail -n 60 "$fuzz_build/last-run.log" >&2
  say "The readers' fuzz target failed; the input is in $fuzz_build (crash-*, timeout-*, oom-*)."
  exit 1
fi
grep -E '^(Done|stat::number_of_executed_units|stat::new_units_added)' "$fuzz_build/last-run.log" >&2
