#!/usr/bin/env bash
# Soak runs: the program's processes left running under load, their resident memory, processor
# share, open descriptors and output watched by bv_soak (tools/soak/), failing on growth after a
# warm-up, an unexpected drop or a fault line:
#   tools/soak.sh [--short] [--minutes M] [--stalls] dedicated|master|window|all OUT
#   dedicated  `openbv --dedicated` with 16 bots and 16 players (client engines as the program
#              builds them, no window) that drive and fire, leave after 30-60 s and join again;
#              60 minutes, memory compared after the first 10
#   master     `openbv --master` with 15,000 game servers heartbeating from loopback addresses
#              and 4 browsers walking the whole list every 15 s; 30 minutes, after the first 5
#   window     the windowed game under Xvfb in a custom game left running (bots playing),
#              its frame times from the play trace: the 95th percentile of the last 5 minutes
#              against the first 5 of the match; 30 minutes
#   all        dedicated and master (side by side)
# `--short` (the ctest) runs dedicated (4 players, 4 bots, 150 s) and master (1,000 servers,
# 100 s). `--minutes` sets the length. `--stalls` stops one player for 1.5 s every 20 s and the
# dedicated server for 2.5 s every 90 s, as machines that hang for a moment; no player may be
# dropped for it. Each run writes its logs, samples and summary.txt under
# OUT/MODE. Everything stays on loopback. The programs come from $BV_BUILD (default: build).
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
short=0
minutes=""
stalls=()
args=("$@")
while [ $# -gt 0 ]; do
  case "$1" in
    --short) short=1; shift ;;
    --minutes) minutes="${2:-}"; shift 2 || true ;;
    --stalls) stalls=(--stall-every 20 --stall-for 1.5 --server-stall-every 90 --server-stall-for 2.5); shift ;;
    *) break ;;
  esac
done
if [ $# -ne 2 ] || [[ " dedicated master window all " != *" $1 "* ]]; then
  echo "usage: tools/soak.sh [--short] [--minutes M] dedicated|master|window|all OUT" >&2
  exit 2
fi
mode="$1"
build="${BV_BUILD:-$here/build}"
exe="$build/openbv"
soak="$build/bv_soak"
for program in "$exe" "$soak"; do
  if [ ! -x "$program" ]; then echo "soak: $program is missing (build with -DBV_TESTS=ON)" >&2; exit 1; fi
done
mkdir -p "$2"
out="$(cd "$2" && pwd)"
# Sanitizer builds: leaks are reported at the end, not while a soak runs; the allocator keeps
# only a small quarantine of freed memory (256 MB by default), or resident memory would climb
# until the quarantine is full and read as growth.
export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0:quarantine_size_mb=4:thread_local_quarantine_size_kb=64"

# The run's length in seconds: --minutes when given, else the default in minutes.
seconds() {  # seconds DEFAULT-MINUTES
  if [ -n "$minutes" ]; then echo $((minutes * 60)); else awk "BEGIN { print $1 * 60 }"; fi
}

soak_dedicated() {
  if [ $short -eq 1 ]; then
    "$soak" dedicated "$exe" "$out/dedicated" --clients 4 --bots 4 --stay 20 40 --seconds "$(seconds 2.5)" \
      --warmup 60 --window 30 --sample-every 2 --growth 0.10 "${stalls[@]}"
  else
    "$soak" dedicated "$exe" "$out/dedicated" --clients 16 --bots 16 --stay 30 60 --seconds "$(seconds 60)" \
      --warmup 600 --window 300 --sample-every 10 "${stalls[@]}"
  fi
}

soak_master() {
  if [ $short -eq 1 ]; then
    "$soak" master "$exe" "$out/master" --servers 1000 --browsers 2 --list-every 5 \
      --seconds "$(seconds 1.7)" --warmup 40 --window 20 --sample-every 2 --growth 0.10
  else
    "$soak" master "$exe" "$out/master" --servers 15000 --browsers 4 --list-every 15 --seconds "$(seconds 30)" \
      --warmup 300 --window 300 --sample-every 10
  fi
}

soak_window() {
  local check="$build/screenshot_check"
  # shellcheck source=tools/screenshots/windowed.sh
  source "$here/tools/screenshots/windowed.sh"
  windowed_start soak BV_SOAK_INNER "$exe" "$check" -- "${args[@]}"
  work="$(mktemp -d)"
  tree="$work/tree"
  # shellcheck source=tools/screenshots/drive.sh
  source "$here/tools/screenshots/drive.sh"
  # shellcheck source=tools/screenshots/menus.sh
  source "$here/tools/screenshots/menus.sh"
  # shellcheck source=tools/playtest/trace.sh
  source "$here/tools/playtest/trace.sh"
  # shellcheck source=tools/playtest/parts.sh
  source "$here/tools/playtest/parts.sh"
  trap 'drive_stop; mkdir -p "$out/window"; cp "$work"/*.trace "$work"/*.log "$out/window/" 2>/dev/null || true; rm -rf "$work"' EXIT
  "$check" tree "$tree"
  # A custom game on the fifth map of the table with its bots, as the play test starts one,
  # left at its own round length: rounds end, show their results and start again.
  play_start window || exit 1
  to_main_menu window
  click_only "${mode_custom[@]}"
  check "window: the custom game screen" 60 'screen == "CustomGame"'
  click 170 355
  click_only "${bottom_right[@]}"
  check "window: the game in play" 600 "$in_game" || exit 1
  "$soak" watch "$drive_pid" "$work/window.log" "$play_trace" "$out/window" --seconds "$(seconds 30)" \
    --warmup 300 --window 300 --sample-every 10 --frame-window 300
}

status=0
case "$mode" in
  dedicated) soak_dedicated || status=$? ;;
  master) soak_master || status=$? ;;
  window) soak_window || status=$? ;;
  all)
    # The two runs share no process or port, so they run side by side.
    soak_master & master_pid=$!
    soak_dedicated || status=$?
    rc=0
    wait "$master_pid" || rc=$?
    if [ $rc -gt $status ]; then status=$rc; fi
    ;;
esac
exit $status
