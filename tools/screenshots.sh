#!/usr/bin/env bash
# Pictures of the program as a player sees it, in a real window under Xvfb with Mesa:
#   tools/screenshots.sh [--short] [--only setup|maps|menus|play|net] OUT
# Setup (tools/screenshots/setup.sh): the first start on an empty asset folder, the setup screen
# in each phase with a synthetic install imported, and the main menu of the game it boots, as
# OUT/setup-*.png.
# Maps: for each of the program's own maps (assets/missions/*.ron) the program starts a local
# game on the map (the -mission argument: no bots), the script waits until the player has a
# tank and a few seconds more, presses the screenshot key (Ctrl+P) in the window, and the
# picture the program saves becomes OUT/map-<mission>.png. Menus (tools/screenshots/menus.sh): the program starts on a
# fresh data folder and the script walks the menu screens with real keys and clicks, writing
# what the window shows as OUT/<screen>.png: the first start's screens (also, without a settings
# file and with no window manager, on screens of four sizes as first-start-<size>.png, each checked
# against a window that asked for its size, tools/screenshots/first_start.sh), the solo campaign with
# the loading screen (before the level's load and before its scene), its first level in play and the pause menu, a one-minute custom game
# played to its round results, and a hosted game's pause menu and map vote. Play
# (tools/screenshots/play.sh): target practice with its welcome message, and the death view of
# a player destroyed by bots. Network
# (tools/screenshots/net.sh): a master server and two dedicated servers on loopback, the server
# browser that lists them, the Host tab, the password dialog and a game joined from the
# browser, as OUT/net-*.png. `--short` takes one map,
# the first setup screen and a few screens of each (of the menus: the first start's, and the
# solo level with its loading screen and pause menu; no round results or map vote; no play).
# Exits non-zero when a picture is missing or blank. The program comes from $BV_BUILD (default:
# build) and plays on an asset tree with the own files and a synthetic install's art, made by
# screenshot_check.
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
short=0
only=""
args=("$@")
while [ $# -gt 0 ]; do
  case "$1" in
    --short) short=1; shift ;;
    --only) only="${2:-}"; shift 2 || true ;;
    *) break ;;
  esac
done
if [ $# -ne 1 ] || { [ -n "$only" ] && [ "$only" != setup ] && [ "$only" != maps ] && [ "$only" != menus ] &&
                      [ "$only" != play ] && [ "$only" != net ]; }; then
  echo "usage: tools/screenshots.sh [--short] [--only setup|maps|menus|play|net] OUT" >&2
  exit 2
fi
out="$1"
build="${BV_BUILD:-$here/build}"
exe="$build/openbv"
check="$build/screenshot_check"
synthetic="$build/synthetic_install"
# shellcheck source=tools/screenshots/windowed.sh
source "$here/tools/screenshots/windowed.sh"
windowed_start screenshots BV_SCREENSHOTS_INNER "$exe" "$check" "$synthetic" -- "${args[@]}"

mkdir -p "$out"
out="$(cd "$out" && pwd)"
work="$(mktemp -d)"
tree="$work/tree"
# shellcheck source=tools/screenshots/drive.sh
source "$here/tools/screenshots/drive.sh"
# shellcheck source=tools/screenshots/setup.sh
source "$here/tools/screenshots/setup.sh"
# shellcheck source=tools/screenshots/menus.sh
source "$here/tools/screenshots/menus.sh"
# shellcheck source=tools/screenshots/play.sh
source "$here/tools/screenshots/play.sh"
# shellcheck source=tools/screenshots/net.sh
source "$here/tools/screenshots/net.sh"
# shellcheck source=tools/screenshots/first_start.sh
source "$here/tools/screenshots/first_start.sh"
cleanup() {
  drive_stop
  first_display_stop
  net_stop
  rm -rf "$work"
}
trap cleanup EXIT

"$check" tree "$tree"

# One own map: a local game on it, and the program's own screenshot of the game.
map_picture() {
  local map="$1"
  drive_start "map-$map" -- -mission "missions/$map.ron" || return 0
  drive_in_game "$map"
  local saved="$drive_data/screenshots/screenshot_00001.png"
  xdotool key --window "$drive_window" ctrl+p
  if wait_for 90 test -s "$saved"; then
    mv "$saved" "$out/map-$map.png"
    if "$check" png "$out/map-$map.png"; then
      drive_pictures+=("$out/map-$map.png")
      echo "screenshots: $out/map-$map.png"
    else
      drive_failed=1
    fi
  else
    drive_fail "$map: no picture was saved"
    grep -i "screenshot\|graphics\|error" "$drive_data/logs/console.log" >&2 || true
  fi
  drive_stop
}

if [ -z "$only" ] || [ "$only" = setup ]; then setup_pictures "$short"; fi
if [ -z "$only" ] || [ "$only" = maps ]; then
  maps=()
  for f in "$here"/assets/missions/*.ron; do
    name="$(basename "$f" .ron)"
    [ "$name" = catalog ] && continue
    maps+=("$name")
  done
  if [ $short -eq 1 ]; then maps=(bv1_5); fi
  for map in "${maps[@]}"; do map_picture "$map"; done
fi
if [ -z "$only" ] || [ "$only" = menus ]; then
  if [ $short -eq 1 ]; then menus_short; else menus_all; first_start_sizes drive_start drive_fail; fi
fi
if { [ -z "$only" ] && [ $short -eq 0 ]; } || [ "$only" = play ]; then play_pictures; fi
if [ -z "$only" ] || [ "$only" = net ]; then net_pictures "$short"; fi

echo "screenshots: ${#drive_pictures[@]} pictures in $out"
exit $drive_failed
