#!/usr/bin/env bash
# Pictures of the program as a player sees it, in a real window under Xvfb with Mesa:
#   tools/screenshots.sh [--short] OUT
# For each of the program's own maps (assets/missions/*.ron) the program starts a local game with
# its bots on the map, the script waits until the player has a tank and a few seconds more, presses the screenshot key (Ctrl+P) in the
# window, and the picture the program saves (screenshots/screenshot_00001.png in its data
# directory) becomes OUT/map-<mission>.png. `--short` takes one map. Exits non-zero when a
# picture is missing or blank. The program comes from $BV_BUILD (default: build) and plays on
# an asset tree with the own files and a synthetic install's art, made by screenshot_check.
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
short=0
if [ "${1:-}" = "--short" ]; then short=1; shift; fi
if [ $# -ne 1 ]; then
  echo "usage: tools/screenshots.sh [--short] OUT" >&2
  exit 2
fi
out="$1"
build="${BV_BUILD:-$here/build}"
exe="$build/openbv"
check="$build/screenshot_check"
for f in "$exe" "$check"; do
  if [ ! -x "$f" ]; then echo "screenshots: $f is missing (build with -DBV_TESTS=ON)" >&2; exit 1; fi
done

# Under Xvfb: the script runs itself again inside a virtual display of 1280 x 720.
if [ -z "${BV_SCREENSHOTS_INNER:-}" ]; then
  export BV_SCREENSHOTS_INNER=1
  args=("$out")
  if [ $short -eq 1 ]; then args=(--short "$out"); fi
  exec xvfb-run -a -s "-screen 0 1280x720x24" "$0" "${args[@]}"
fi

mkdir -p "$out"
out="$(cd "$out" && pwd)"
work="$(mktemp -d)"
pid=""
cleanup() {
  if [ -n "$pid" ] && kill -0 "$pid" 2>/dev/null; then kill -TERM "$pid" 2>/dev/null || true; wait "$pid" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT

"$check" tree "$work/tree"

maps=()
for f in "$here"/assets/missions/*.ron; do
  name="$(basename "$f" .ron)"
  [ "$name" = catalog ] && continue
  maps+=("$name")
done
if [ $short -eq 1 ]; then maps=(bv1_5); fi

wait_for() {  # wait_for SECONDS COMMAND...: polls the command every 0.2 s
  local limit=$(( $1 * 5 )); shift
  for _ in $(seq "$limit"); do
    if "$@"; then return 0; fi
    sleep 0.2
  done
  return 1
}

status=0
pictures=()
for map in "${maps[@]}"; do
  data="$work/data-$map"
  mkdir -p "$data"
  # The window at 1280 x 720.
  cat > "$data/settings.ron" <<'RON'
#![enable(implicit_some)]
Settings(
    video: VideoSettings(
        resolution: Resolution(1280, 720, 32),
        shell_resolution: Resolution(1280, 720, 32),
        full_screen: false,
    ),
)
RON
  log="$work/$map.log"
  # Sanitizer builds: the GL driver's own allocations are not this program's leaks.
  ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0" \
  "$exe" --assets "$work/tree" --data "$data" --no-sound --quiet -- -mission "missions/$map.ron" >"$log" 2>&1 &
  pid=$!
  window=""
  if wait_for 60 xdotool search --name "OpenBV" >/dev/null 2>&1; then
    window="$(xdotool search --name "OpenBV" | head -n 1)"
  fi
  if [ -z "$window" ]; then
    echo "screenshots: $map: no window (see below)" >&2
    cat "$log" >&2
    status=1
  else
    # The game loads (the player is given a tank), then the bots drive off for a few seconds.
    if ! wait_for 300 grep -q "Initial Control Object" "$data/logs/console.log"; then
      echo "screenshots: $map: the game did not start" >&2
    fi
    sleep "${BV_SCREENSHOT_WAIT:-4}"
    shot="$data/screenshots/screenshot_00001.png"
    xdotool windowactivate --sync "$window" >/dev/null 2>&1 || true
    xdotool key --window "$window" ctrl+p
    if wait_for 90 test -s "$shot"; then
      mv "$shot" "$out/map-$map.png"
      pictures+=("$out/map-$map.png")
      echo "screenshots: $out/map-$map.png"
    else
      echo "screenshots: $map: no picture was saved" >&2
      grep -i "screenshot\|graphics\|error" "$data/logs/console.log" >&2 || true
      status=1
    fi
  fi
  kill -TERM "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
  pid=""
done

if [ ${#pictures[@]} -gt 0 ] && ! "$check" png "${pictures[@]}"; then status=1; fi
if [ ${#pictures[@]} -ne ${#maps[@]} ]; then status=1; fi
exit $status
