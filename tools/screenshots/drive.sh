# shellcheck shell=bash
# Driving the program's window under Xvfb with real input, sourced by tools/screenshots.sh.
# Needs: $exe (the program), $check (screenshot_check), $tree (an asset tree), $work (a scratch
# folder) and $out (the picture folder). One program runs at a time: `drive_start NAME [ARGS]`
# starts it on a fresh data folder $work/data-NAME and waits for its window; `shot PICTURE`
# writes what the window shows as $out/PICTURE.png; `drive_stop` ends it. Positions for `click`
# are on the menus' 1280 x 720 canvas, which fills the 1280 x 720 window. Every wait follows
# what the program shows or writes (its play trace, its console log, its window), with
# generous limits; a fixed sleep only lets an animation timed in wall time play out.

drive_pid=""
drive_window=""
drive_data=""
drive_trace=""   # the running program's play trace (BV_PLAY_TRACE)
drive_hold=""    # its load-hold file (BV_LOAD_HOLD)
drive_hold_from=0
drive_failed=0
drive_pictures=()

wait_for() {  # wait_for SECONDS COMMAND...: polls the command every 0.2 s
  local limit=$(( $1 * 5 )); shift
  for _ in $(seq "$limit"); do
    if "$@"; then return 0; fi
    sleep 0.2
  done
  return 1
}

drive_fail() {
  echo "screenshots: $*" >&2
  drive_failed=1
}

# The settings of a fresh data folder: a 1280 x 720 window (with the video fields in
# $drive_more_video when set), and the sections in $drive_more_settings (RON fields of the
# settings record) when set.
drive_settings() {
  cat > "$1/settings.ron" <<RON
#![enable(implicit_some)]
Settings(
    video: VideoSettings(
        resolution: Resolution(1280, 720, 32),
        shell_resolution: Resolution(1280, 720, 32),
        full_screen: false,
${drive_more_video:-}
    ),
${drive_more_settings:-}
)
RON
}

# One player, "Ada", in a data folder: a mission named on the command line starts at once only
# with a player (without one the New player dialog comes first).
drive_player() {
  cat > "$1/players.ron" <<'RON'
#![enable(implicit_some)]
PlayersFile(
    last_selection: 0,
    players: [
        PlayerRecord(
            name: "Ada",
        ),
    ],
)
RON
}

# drive_start NAME [PROGRAM ARGUMENTS...]: the program on $tree with a fresh data folder (made by
# `drive_settings`, with `drive_player` when the arguments name a mission, then by the caller's
# function $drive_prepare when set), until its window shows.
# Its play trace goes to $BV_PLAY_TRACE when the caller sets it, else to $work/NAME.trace.
drive_start() {
  local name="$1"; shift
  drive_data="$work/data-$name"
  rm -rf "$drive_data"
  mkdir -p "$drive_data"
  drive_settings "$drive_data"
  case " $* " in *" -mission "* | *" --mission "*) drive_player "$drive_data" ;; esac
  if [ -n "${drive_prepare:-}" ]; then "$drive_prepare" "$drive_data"; fi
  drive_trace="${BV_PLAY_TRACE:-$work/$name.trace}"
  drive_hold="$work/$name.hold"
  rm -f "$drive_trace" "$drive_hold"
  # Silent unless the caller sets $drive_sound (the play test's sound part).
  local sound=(--no-sound)
  if [ -n "${drive_sound:-}" ]; then sound=(); fi
  # Sanitizer builds: the GL driver's own allocations are not this program's leaks.
  BV_NO_UPDATE_CHECK=1 BV_PLAY_TRACE="$drive_trace" BV_LOAD_HOLD="$drive_hold" \
    ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0" \
    "$exe" --assets "$tree" --data "$drive_data" "${sound[@]}" --quiet "$@" >"$work/$name.log" 2>&1 &
  drive_pid=$!
  drive_window=""
  if wait_for 120 drive_window_or_end; then
    drive_window="$(xdotool search --name "OpenBV" 2>/dev/null | head -n 1)" || drive_window=""
  fi
  if [ -z "$drive_window" ]; then
    drive_fail "$name: no window (see below)"
    cat "$work/$name.log" >&2
    drive_stop
    return 1
  fi
  xdotool windowactivate --sync "$drive_window" >/dev/null 2>&1 || true
  xdotool windowfocus --sync "$drive_window" >/dev/null 2>&1 || true
  # The first frames: the menus lay out their fonts and pictures, and their openings (timed in
  # wall time) play out.
  sleep "${BV_SCREENSHOT_SETTLE:-3}"
  drive_drawn 2 120 || true
}

# The program's window is up, or the program has ended (then without a window).
drive_window_or_end() {
  if xdotool search --name "OpenBV" >/dev/null 2>&1; then return 0; fi
  if ! drive_alive; then drive_window=""; return 0; fi
  return 1
}

drive_stop() {
  # A load held for a picture goes on; the program ends at the signal anyway.
  if [ -n "$drive_hold" ]; then rm -f "$drive_hold"; fi
  if [ -n "$drive_pid" ] && kill -0 "$drive_pid" 2>/dev/null; then
    kill -TERM "$drive_pid" 2>/dev/null || true
    wait "$drive_pid" 2>/dev/null || true
  fi
  drive_pid=""
  drive_window=""
}

# True while the program runs.
drive_alive() { [ -n "$drive_pid" ] && kill -0 "$drive_pid" 2>/dev/null; }

# The console log of the running program holds TEXT.
drive_logged() { grep -qF -- "$1" "$drive_data/logs/console.log" 2>/dev/null; }

# The number of lines of the play trace so far.
drive_trace_lines() { if [ -f "$drive_trace" ]; then wc -l < "$drive_trace"; else echo 0; fi; }

# The frame number of the trace's line LINE (1 = the first).
drive_trace_frame() { sed -n "$1{s/.* frame=\([0-9]*\) .*/\1/p;q}" "$drive_trace" 2>/dev/null; }

# The trace's last frame number is at least N, or the program has ended.
drive_trace_reached() {
  local last
  last="$(tail -n 1 "$drive_trace" 2>/dev/null | sed -n 's/.* frame=\([0-9]*\) .*/\1/p')"
  [ -n "$last" ] && [ "$last" -ge "$1" ] && return 0
  ! drive_alive
}

# The trace has more than N lines, or the program has ended.
drive_trace_past() { [ "$(drive_trace_lines)" -gt "$1" ] || ! drive_alive; }

# drive_shows NAME VALUE: the trace's last line has NAME=VALUE.
drive_shows() { tail -n 1 "$drive_trace" 2>/dev/null | grep -q " $1=$2\( \|\$\)"; }
drive_shows_or_end() { drive_shows "$1" "$2" || ! drive_alive; }

# drive_until NAME VALUE [SECONDS] [WHAT]: waits until the trace's last line has NAME=VALUE
# (default limit 120 s); fails the run, naming WHAT, when it does not come to.
drive_until() {
  wait_for "${3:-120}" drive_shows_or_end "$1" "$2" || true
  if drive_shows "$1" "$2"; then return 0; fi
  drive_fail "${4:-$1}: the window did not come to show $1=$2 (last: $(tail -n 1 "$drive_trace" 2>/dev/null))"
  return 1
}

# drive_drawn N SECONDS: waits until the window has drawn and shown N frames that began after
# the call, or SECONDS pass: the first trace line written after the call is of a frame under way
# at the call or later (a line follows a frame's showing), and N frames more are drawn after
# it. False when the limit passed or the program ended first. A window that writes no trace
# (the setup screen's) is watched by its pictures instead, a few seconds at most: a screen that
# stands still shows no new picture.
drive_drawn() {
  local want="$1" limit="$2" lines first
  if [ ! -s "$drive_trace" ]; then
    wait_frames "$want" $(( limit < ${BV_SCREENSHOT_STEP_LIMIT:-6} ? limit : ${BV_SCREENSHOT_STEP_LIMIT:-6} ))
    return
  fi
  lines="$(drive_trace_lines)"
  local started=$SECONDS
  wait_for "$limit" drive_trace_past "$lines" || return 1
  first="$(drive_trace_frame $(( lines + 1 )))"
  [ -n "$first" ] || return 1
  wait_for $(( limit - (SECONDS - started) > 1 ? limit - (SECONDS - started) : 1 )) \
    drive_trace_reached $(( first + want )) || return 1
  drive_alive
}

# Input. Each step waits until the program has drawn two frames after it (or up to a limit, for
# a step that starts a long load), so a slow frame never swallows the next step.
pause_a_bit() { sleep 0.3; drive_drawn 2 60 || true; }
click() {  # click X Y [BUTTON]
  # (no --sync: it waits for a move that never comes when the pointer is already there)
  xdotool mousemove "$1" "$2"
  sleep 0.2
  xdotool click "${3:-1}"
  pause_a_bit
}
# A click that does not wait for the window: for a press whose next picture must be taken.
click_only() { xdotool mousemove "$1" "$2"; sleep 0.2; xdotool click 1; }
double_click() { xdotool mousemove "$1" "$2"; sleep 0.2; xdotool click --repeat 2 --delay 80 1; pause_a_bit; }
hover() { xdotool mousemove "$1" "$2"; pause_a_bit; }
key() { xdotool key --delay 120 "$@"; pause_a_bit; }
type_text() { xdotool type --delay 90 "$1"; pause_a_bit; }
wheel_down() { local i; for i in $(seq "$1"); do xdotool click 5; sleep 0.05; done; pause_a_bit; }

# Waits for the game of a run to show: the player has a tank and the mission is lit, the window
# has drawn frames since, then a few seconds more for the game to settle.
drive_in_game() {
  if ! wait_for 300 drive_logged "Mission lighting done"; then drive_fail "$1: the game did not start"; fi
  drive_drawn 2 300 || true
  sleep "${BV_SCREENSHOT_WAIT:-4}"
  drive_drawn 2 120 || true
}

# The window's picture as a checksum (empty when it cannot be read).
window_sum() { xwd -silent -id "$drive_window" 2>/dev/null | md5sum | cut -d' ' -f1; }

# wait_frames N SECONDS: waits until the window has shown N new pictures, or SECONDS have
# passed. A frame of a game can take seconds under Mesa on a busy machine, so input given to a
# running game is seen only after a frame or two.
wait_frames() {
  local want="$1" limit=$(( $2 * 4 )) seen=0 last now
  last="$(window_sum)"
  for _ in $(seq "$limit"); do
    sleep 0.25
    now="$(window_sum)"
    if [ "$now" != "$last" ]; then
      seen=$(( seen + 1 ))
      last="$now"
      if [ "$seen" -ge "$want" ]; then return 0; fi
    fi
  done
  return 1
}

# Input to a running game: then two frames more (an in-game menu opens a frame after the one
# that read the input).
game_key() { key "$@"; drive_drawn 2 60 || true; }
game_click() { click "$@"; drive_drawn 2 60 || true; }

# keep_picture XWD PICTURE: the window dump as $out/PICTURE.png when it is not blank.
keep_picture() {
  if "$check" xwd "$1" "$out/$2.png" 2>"$work/$2.err"; then
    drive_pictures+=("$out/$2.png")
    echo "screenshots: $out/$2.png"
    rm -f "$1"
    return 0
  fi
  rm -f "$1"
  return 1
}

# shot PICTURE: the window as it shows now, as $out/PICTURE.png. A blank window (a frame not
# yet shown) is taken again for a few seconds, then fails.
shot() {
  local picture="$1"
  if ! drive_alive; then
    drive_fail "$picture: the program is not running"
    return 1
  fi
  sleep "${BV_SCREENSHOT_SHOT_WAIT:-0.8}"
  for _ in 1 2 3 4 5; do
    if xwd -silent -id "$drive_window" >"$work/$picture.xwd" 2>/dev/null &&
       keep_picture "$work/$picture.xwd" "$picture"; then
      return 0
    fi
    sleep 1
  done
  drive_fail "$picture: $(cat "$work/$picture.err" 2>/dev/null || echo 'no picture')"
  return 1
}

# A game's load held where a slow machine spends its time (BV_LOAD_HOLD, docs/development.md), so
# its loading screen can be pictured on any machine, fast or slow: `load_hold POINT...` makes
# the program's next load wait at these points ("load": a game chosen in the menus, its loading
# screen shown, before the load; "scene": the load done, before the scene is built, the loading
# screen up); `load_held POINT` waits until the program waits there (a run the program does not
# hold fails); `load_release POINT` lets it go on. The file is replaced whole, never half written.
load_hold() {
  drive_hold_from="$( (wc -l < "$drive_data/logs/console.log") 2>/dev/null || echo 0)"
  printf '%s\n' "$@" > "$drive_hold.next"
  mv "$drive_hold.next" "$drive_hold"
}

# The program has logged its wait at POINT since `load_hold`.
load_holding() {
  awk -v from="$drive_hold_from" -v want="Load hold: $1" 'NR > from && $0 == want { found = 1; exit }
      END { exit !found }' "$drive_data/logs/console.log" 2>/dev/null
}

# The program has logged what comes after POINT since `load_hold`: the mission's load began
# ("load"), the scene was built ("scene").
load_passed() {
  local after="Scene built"
  [ "$1" != load ] || after="*** LOADING MISSION"
  awk -v from="$drive_hold_from" -v want="$after" 'NR > from && index($0, want) { found = 1; exit }
      END { exit !found }' "$drive_data/logs/console.log" 2>/dev/null
}

# A load takes what the machine gives it (minutes for a sanitized build on a busy one): the wait
# ends when the program holds, when it got past the point without holding, or when it ends.
load_held() {  # load_held POINT [SECONDS]
  wait_for "${2:-1200}" load_held_or_end "$1" || true
  if load_holding "$1"; then return 0; fi
  drive_fail "the program's load did not wait at \"$1\" (BV_LOAD_HOLD)$(load_passed "$1" && echo ': it went past it')"
  return 1
}
load_held_or_end() { load_holding "$1" || load_passed "$1" || ! drive_alive; }

load_release() {
  grep -vx -- "$1" "$drive_hold" > "$drive_hold.next" 2>/dev/null || true
  mv "$drive_hold.next" "$drive_hold"
}
