#!/usr/bin/env bash
# Plays the game as a player does, in a real window under Xvfb with real keys, clicks and mouse
# moves (xdotool), and checks what happened through the game's own play trace (BV_PLAY_TRACE,
# docs/development.md), not through pictures:
#   tools/playtest.sh [--short] [--only window|tutorial|solo|powerup|custom|join|join-link|practice|sound|mission] OUT
# The parts (tools/playtest/parts.sh):
#   window    with no settings file (full screen, with no window manager to carry it out), on
#             screens of 800 x 600, 1024 x 768, 1280 x 720 and 1920 x 1080: the frames are drawn
#             and the menus laid out at the window's real size (the trace's size; the picture
#             first-start-SIZE.png matches one of a window that asked for that size, tabs and
#             Create button included); under openbox a window as large as the screen is fitted
#             below its title bar
#   tutorial  each Right and each Next turns the page one slide on itself (the trace tells the
#             player's turn from the slide show's own after five seconds), all eight in order
#   solo      the campaign's first level: the mouse is captured; W drives forward at least a
#             tank length and S back; A turns the hull left and D right; a mouse move to the
#             right turns the turret right, twice the move back about twice as far; a click
#             fires (shots rise, a shot is in the world); the nearest bot, shot at, dies (the
#             player's kills rise). A level lost (its three tanks gone) is played again in a
#             new program
#   powerup   the own power-up arena (-mission poweruptest): the tank drives onto a weapon pad
#             and holds its weapon
#   custom    a five-minute custom game: the controls as above, a bot destroyed, the death view
#             and Space within the round, the round's results for their whole time, the round
#             clock first shown with 30 seconds or fewer left and never more, the next round
#             starting without it
#   join      a dedicated server on loopback joined from the server browser: the controls
#             checked on the server's image of the tank (the moves reached it), a bot destroyed
#             counts on the server's scoreboard, the pause menu's Leave goes back to the menus;
#             then `-- -connect` to the same server
#   join-link a dedicated server joined through the link impairer (tools/link_impairer) at
#             120 +- 30 ms with 5 % loss both ways: driving down and up the spawn slope, single
#             clicks; no correction of the player's tank above 1 m, every click fires once on
#             the server, the loss both ends and `status` report within a point of what the
#             impairer dropped, resends no more than the losses either way
#   practice  the tutorial's last button starts target practice: its welcome message, OK, the
#             controls, a running target chased and hit (the player's kills rise)
#   sound     with SDL's file-writing driver the menus' sounds reach the output; a click fires
#             a shot whose sound starts (the trace counts them) and sound follows in the output;
#             with --no-sound nothing is written
#   mission   --mission bv1_5 (and `-- -mission bv1_5`) on a data folder without players: the New
#             player dialog first, the game once a name is given; with a player, the game at once
# `--short` (the ctest) takes the tutorial, the solo level's drive, turn, aim and fire, and the
# join up to the mouse's capture. The program comes from $BV_BUILD (default: build) and plays on an asset tree with the own
# files and a synthetic install's art, made by screenshot_check. Each part's trace and console
# log are kept in OUT. Exits non-zero when a check fails.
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
parts=(window tutorial solo powerup custom join join-link practice sound mission)
if [ $# -ne 1 ] || { [ -n "$only" ] && [[ " ${parts[*]} " != *" $only "* ]]; }; then
  echo "usage: tools/playtest.sh [--short] [--only ${parts[*]// /|}] OUT" >&2
  exit 2
fi
out="$1"
build="${BV_BUILD:-$here/build}"
exe="$build/openbv"
check="$build/screenshot_check"
# shellcheck source=tools/screenshots/windowed.sh
source "$here/tools/screenshots/windowed.sh"
windowed_start playtest BV_PLAYTEST_INNER "$exe" "$check" -- "${args[@]}"

mkdir -p "$out"
out="$(cd "$out" && pwd)"
work="$(mktemp -d)"
tree="$work/tree"
# shellcheck source=tools/screenshots/drive.sh
source "$here/tools/screenshots/drive.sh"
# shellcheck source=tools/screenshots/menus.sh
source "$here/tools/screenshots/menus.sh"
# shellcheck source=tools/screenshots/net.sh
source "$here/tools/screenshots/net.sh"
# shellcheck source=tools/playtest/trace.sh
source "$here/tools/playtest/trace.sh"
# shellcheck source=tools/screenshots/first_start.sh
source "$here/tools/screenshots/first_start.sh"
# shellcheck source=tools/playtest/parts.sh
source "$here/tools/playtest/parts.sh"
cleanup() {
  drive_stop
  first_display_stop
  net_stop
  # What each part's game wrote, for a reader of a failure.
  cp "$work"/*.trace "$out/" 2>/dev/null || true
  local d
  for d in "$work"/data-*; do
    [ -f "$d/logs/console.log" ] && cp "$d/logs/console.log" "$out/${d##*/data-}.console.log"
  done
  rm -rf "$work"
}
trap cleanup EXIT

"$check" tree "$tree"

play_short=$short
if [ $short -eq 1 ]; then
  parts=(tutorial solo join)
fi
if [ -n "$only" ]; then parts=("$only"); fi
# A failed check inside a part is counted and the part goes on (set -e stops nothing in a part).
for part in "${parts[@]}"; do "play_$part" "$short" || true; done

echo "playtest: ${#play_passed[@]} checks passed$([ $drive_failed -ne 0 ] && echo ', some failed (above)')"
exit $drive_failed
