#!/usr/bin/env bash
# The shell against a bare WebKitGTK window (the floor), side by side in one run: builds the
# floor and the shell's benchmarks, runs them alternately under Xvfb and prints, for each
# figure, the shell's median, the floor's median and their ratio.
#
#   bench/run.sh [RUNS]          (default 5 runs of each, in turn)
#
# FLOOR_DIR names the floor's sources (default ../shared/floor beside the checkout);
# BUILD_DIR the shell's build tree (default ./build, built with -j3 when out of date;
# BENCH_NO_BUILD=1 takes it as it is); BENCH_DOWNLOAD_MIB the size of the download (200).
# The hosted-page figures run each side in a rig of its own (tests/rig/with-rig, see
# bench/hosted.sh); RIG_KEEP_FAILED=FOLDER keeps a failed side's folder there.
# The machine may be shared and noisy: only the ratios of one run hold.
set -euo pipefail

ROOT="$(cd "$(dirname "$0")/.." && pwd)"
RUNS="${1:-5}"
BUILD_DIR="${BUILD_DIR:-$ROOT/build}"
FLOOR_DIR="${FLOOR_DIR:-}"
if [[ -z "$FLOOR_DIR" ]]; then
  for candidate in "$ROOT/../shared/floor" "$ROOT/../../shared/floor"; do
    [[ -f "$candidate/floor.cpp" ]] && FLOOR_DIR="$candidate" && break
  done
fi
[[ -f "${FLOOR_DIR:-}/floor.cpp" ]] || { echo "the floor's sources were not found; set FLOOR_DIR" >&2; exit 1; }

if [[ -z "${BENCH_INSIDE_XVFB:-}" ]]; then
  if [[ -z "${BENCH_NO_BUILD:-}" ]]; then
    if [[ ! -f "$BUILD_DIR/CMakeCache.txt" ]]; then
      cmake -S "$ROOT" -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
    fi
    cmake --build "$BUILD_DIR" -j3 --target velk-qv velk_gtk_bench velk_bench_launch velk_tab_bench -- --quiet
  fi
  FLOOR_BIN="$BUILD_DIR/bench/floor"
  mkdir -p "$FLOOR_BIN"
  # The shared floor and its memory reader, and the floor of our own for hosted pages.
  for source in "$FLOOR_DIR/floor.cpp" "$FLOOR_DIR/treemem.cpp" "$ROOT/bench/floor_url.cpp"; do
    binary="$FLOOR_BIN/$(basename "$source" .cpp)"
    if [[ ! -x "$binary" || "$source" -nt "$binary" ]]; then
      flags=()
      [[ $source != */treemem.cpp ]] && read -r -a flags <<<"$(pkg-config --cflags --libs webkit2gtk-4.1)"
      g++ -O2 -std=c++2b "$source" -o "$binary" "${flags[@]}"
    fi
  done
  export BENCH_INSIDE_XVFB=1 BUILD_DIR FLOOR_DIR
  exec xvfb-run -a -s "-screen 0 1920x1080x24" "$0" "$RUNS"
fi

FLOOR_BIN="$BUILD_DIR/bench/floor"
SHELL_BIN="$BUILD_DIR/src/velk-qv"
[[ -x "$SHELL_BIN" ]] || SHELL_BIN="$BUILD_DIR/velk-qv"
LAUNCH="$BUILD_DIR/bench/velk_bench_launch"
IPC="$BUILD_DIR/bench/velk_gtk_bench"
TABS="$BUILD_DIR/bench/velk_tab_bench"
DOWNLOAD_BYTES=$((${BENCH_DOWNLOAD_MIB:-200} * 1048576))
WORK="$(mktemp -d)"
trap 'rm -rf "$WORK"' EXIT
export FLOOR_MATCHED=1

# Waits (at most 10 s) until no process of the run with home $1 is left: a program's engine
# processes and its session's services end a moment after the program itself, and the next
# run would otherwise share the machine with them.
wait_for_leftovers() {
  for _ in $(seq 100); do
    grep -lsz "^HOME=$1\$" /proc/[0-9]*/environ >/dev/null || return 0
    sleep 0.1
  done
}

# A new user each time: an empty home and folders, a session bus of its own.
fresh_user() {
  local home="$WORK/home-$RANDOM$RANDOM" status=0
  mkdir -p "$home"
  HOME="$home" XDG_CONFIG_HOME="$home/.config" XDG_DATA_HOME="$home/.local/share" XDG_STATE_HOME="$home/.local/state" \
    XDG_CACHE_HOME="$home/.cache" dbus-run-session -- "$@" || status=$?
  wait_for_leftovers "$home"
  return $status
}

# record FIGURE SIDE VALUE
record() { echo "$1 $2 $3" >>"$WORK/figures"; }

# pick KEY: the number after KEY in the output on stdin
pick() { grep -o "$1 [0-9.]*" | head -1 | awk '{ print $2 }'; }

start_run() {
  local side=$1
  shift
  local out
  out="$(fresh_user "$LAUNCH" --settle 4000 --memory "$FLOOR_BIN/treemem" -- "$@" 2>/dev/null)" || { echo "  $side start failed" >&2; return; }
  record start_ms "$side" "$(pick visible_ms <<<"$out")"
  record cpu_ms "$side" "$(pick cpu_ms <<<"$out")"
  record pss_kb "$side" "$(pick tree_pss_kb <<<"$out")"
  record distinct_kb "$side" "$(pick tree_distinct_kb <<<"$out")"
  # Where it goes: PSS and private memory of the program's own process, the network process
  # and the web processes (summed), from treemem's lines "proc PID NAME pss_kb N ... private_kb N".
  awk -v side="$side" '$1 == "proc" {
      kind = $3 ~ /^WebKitNetwork/ ? "net" : ($3 ~ /^WebKitWebProces/ ? "web" : "ui")
      for (i = 4; i < NF; i += 2) { if ($i == "pss_kb") pss[kind] += $(i + 1); if ($i == "private_kb") priv[kind] += $(i + 1) }
    }
    END { for (k in pss) { print k "_pss_kb", side, pss[k]; print k "_private_kb", side, priv[k] } }' <<<"$out" >>"$WORK/figures"
}

ipc_run() {
  local figure=$1 side=$2
  shift 2
  local out
  out="$(fresh_user "$@" 2>/dev/null)" || { echo "  $side $figure failed" >&2; return; }
  record "$figure" "$side" "$(pick js_mean_us <<<"$out")"
}

# Tabs of one application (the shell only: the floor has no tabs): the tree's distinct pages
# with 1, 5 and 10 tabs of one hosted page.
tab_run() {
  local out count
  out="$(fresh_user "$TABS" "$FLOOR_BIN/treemem" 2>/dev/null)" || { echo "  shell tabs failed" >&2; return; }
  for count in 1 5 10; do
    record "tabs${count}_distinct_kb" shell "$(pick "tabs_${count}_distinct_kb" <<<"$out")"
  done
}

# A hosted page, each side in a rig of its own (a fresh home, session bus, display and
# server): the returning user's start to the page's first frame, then the download.
hosted_run() {
  local side=$1 program=$2 out figure
  out="$("$ROOT/tests/rig/with-rig" --keyring "$ROOT/bench/hosted.sh" "$side" "$program" "$FLOOR_BIN/treemem" \
    "$DOWNLOAD_BYTES" 2>"$WORK/hosted-$side.err")" || { echo "  $side hosted page failed:" >&2; grep -F "  $side: " "$WORK/hosted-$side.err" >&2 || true; }
  for figure in painted_ms page_requested_ms portal_requested_ms download_mib_s download_pss_growth_kb \
    download_ui_growth_kb download_net_growth_kb download_web_growth_kb; do
    record "$figure" "$side" "$(awk -v f="$figure" '$1 == "figure" && $2 == f { print $3 }' <<<"$out")"
  done
}

# One side's runs of every figure; the sides take turns at going first, so that neither is
# always measured right after the other.
shell_runs() {
  start_run shell "$SHELL_BIN"
  ipc_run small_us shell "$IPC" 0 10000 500
  ipc_run large_us shell "$IPC" 1048576 20 3
  tab_run
  hosted_run shell "$SHELL_BIN"
}
floor_runs() {
  start_run floor "$FLOOR_BIN/floor" showonload
  ipc_run small_us floor "$FLOOR_BIN/floor" ipc 0 10000 500
  ipc_run large_us floor "$FLOOR_BIN/floor" ipc 1048576 20 3
  hosted_run floor "$FLOOR_BIN/floor_url"
}

for run in $(seq 1 "$RUNS"); do
  echo "run $run of $RUNS" >&2
  if ((run % 2)); then
    shell_runs
    floor_runs
  else
    floor_runs
    shell_runs
  fi
done

median() { sort -n | awk '{ v[NR] = $1 } END { if (NR == 0) print "-"; else if (NR % 2) print v[(NR + 1) / 2]; else print (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

printf '%-52s %12s %12s %7s %6s\n' figure shell floor ratio goal
show() {
  local figure=$1 label=$2 goal=$3
  local shell floor ratio
  shell="$(awk -v f="$figure" '$1 == f && $2 == "shell" && $3 != "" { print $3 }' "$WORK/figures" | median)"
  floor="$(awk -v f="$figure" '$1 == f && $2 == "floor" && $3 != "" { print $3 }' "$WORK/figures" | median)"
  ratio="$(awk -v s="$shell" -v f="$floor" 'BEGIN { if (f + 0 > 0 && s != "-") printf "%.2f", s / f; else print "-" }')"
  printf '%-52s %12s %12s %7s %6s\n' "$label" "$shell" "$floor" "$ratio" "$goal"
}
show start_ms "start to main window visible (ms)" 1.2
show small_us "invoke round trip, small payload (us)" 1.2
show large_us "invoke round trip, 1 MiB each way (us)" 1.3
show pss_kb "process-tree memory, PSS (kB)" 1.3
show distinct_kb "process-tree memory, distinct pages (kB)" 1.3
show cpu_ms "CPU time until the main window is visible (ms)" 2.0
show tabs1_distinct_kb "distinct pages, 1 tab of one application (kB)" -
show tabs5_distinct_kb "distinct pages, 5 tabs of one application (kB)" -
show tabs10_distinct_kb "distinct pages, 10 tabs of one application (kB)" -
tabs_one="$(awk '$1 == "tabs1_distinct_kb" && $3 != "" { print $3 }' "$WORK/figures" | median)"
tabs_ten="$(awk '$1 == "tabs10_distinct_kb" && $3 != "" { print $3 }' "$WORK/figures" | median)"
printf '%-52s %12s %12s %7s %6s\n' "  10 tabs against 1 tab" "$tabs_ten" "$tabs_one" \
  "$(awk -v s="$tabs_ten" -v f="$tabs_one" 'BEGIN { if (f + 0 > 0 && s != "-") printf "%.2f", s / f; else print "-" }')" 1.3
mib=${BENCH_DOWNLOAD_MIB:-200}
show painted_ms "returning user: start to hosted page painted (ms) *" 1.3
show portal_requested_ms "  on the way: portal's /Apps answered (ms)" -
show page_requested_ms "  on the way: the page answered (ms)" -
show download_mib_s "download of $mib MiB: throughput (MiB/s) **" ">=60"
show download_pss_growth_kb "download of $mib MiB: tree PSS, peak - before (kB) **" "<100MB"
echo "  * shell: signed in as a returning user (saved settings, sealed cookies, secret store), through"
echo "    the portal's applications page to a tab of the page; floor: the bare window loads the page's"
echo "    address itself, no cookies. Painted: the page's second frame callback reached the server."
echo "  ** shell: a download link in the page, the tab script streaming to the native side; floor: the"
echo "    engine's own download of the same link. From the server's answer to the whole file in place;"
echo "    PSS read by treemem and, between its readings, from smaps_rollup. Goals of the shell's own value;"
echo "    a throughput's ratio above 1 is the shell's faster."
echo
echo "where the memory goes (kB, medians):"
show ui_pss_kb "  program process, PSS" -
show ui_private_kb "  program process, private" -
show net_pss_kb "  network process, PSS" -
show net_private_kb "  network process, private" -
show web_pss_kb "  web processes, PSS" -
show web_private_kb "  web processes, private" -
show download_ui_growth_kb "  download, PSS growth of the program process" -
show download_net_growth_kb "  download, PSS growth of the network process" -
show download_web_growth_kb "  download, PSS growth of the web processes" -
