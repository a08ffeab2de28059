# shellcheck shell=bash
# Driving the program's window under Xvfb with real input, sourced by tools/screenshots.sh.
# Needs: $exe (the program), $check (screenshot_check), $tree (an asset tree), $work (a scratch
# folder) and $out (the picture folder). One program runs at a time: `drive_start NAME [ARGS]`
# starts it on a fresh data folder $work/data-NAME and waits for its window; `shot PICTURE`
# writes what the window shows as $out/PICTURE.png; `drive_stop` ends it. Positions for `click`
# are on the menus' 1280 x 720 canvas, which fills the 1280 x 720 window.

drive_pid=""
drive_window=""
drive_data=""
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
drive_start() {
  local name="$1"; shift
  drive_data="$work/data-$name"
  rm -rf "$drive_data"
  mkdir -p "$drive_data"
  drive_settings "$drive_data"
  case " $* " in *" -mission "* | *" --mission "*) drive_player "$drive_data" ;; esac
  if [ -n "${drive_prepare:-}" ]; then "$drive_prepare" "$drive_data"; fi
  # Silent unless the caller sets $drive_sound (the play test's sound part).
  local sound=(--no-sound)
  if [ -n "${drive_sound:-}" ]; then sound=(); fi
  # Sanitizer builds: the GL driver's own allocations are not this program's leaks.
  BV_NO_UPDATE_CHECK=1 ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0" \
    "$exe" --assets "$tree" --data "$drive_data" "${sound[@]}" --quiet "$@" >"$work/$name.log" 2>&1 &
  drive_pid=$!
  drive_window=""
  if wait_for 60 xdotool search --name "OpenBV" >/dev/null 2>&1; then
    drive_window="$(xdotool search --name "OpenBV" | head -n 1)"
  fi
  if [ -z "$drive_window" ]; then
    drive_fail "$name: no window (see below)"
    cat "$work/$name.log" >&2
    drive_stop
    return 1
  fi
  xdotool windowactivate --sync "$drive_window" >/dev/null 2>&1 || true
  xdotool windowfocus --sync "$drive_window" >/dev/null 2>&1 || true
  # The first frames: the menus lay out their fonts and pictures.
  sleep "${BV_SCREENSHOT_SETTLE:-3}"
}

drive_stop() {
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

# Input. Each step waits until the program has shown two new pictures (the frame counter
# changes them too) or a few seconds have passed, so a slow frame never swallows the next step.
pause_a_bit() { sleep 0.3; wait_frames 2 "${BV_SCREENSHOT_STEP_LIMIT:-6}" || true; }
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

# Waits for the game of a run to show: the player has a tank and the mission is lit, then a few
# seconds more for the game to settle.
drive_in_game() {
  if ! wait_for 300 drive_logged "Mission lighting done"; then drive_fail "$1: the game did not start"; fi
  sleep "${BV_SCREENSHOT_WAIT:-4}"
  wait_frames 2 90 || true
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

# Input to a running game: then two new frames (the first may predate the input).
game_key() { key "$@"; wait_frames 2 30 || true; }
game_click() { click "$@"; wait_frames 2 30 || true; }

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

# capture_before TEXT PICTURE [SECONDS] [optional]: the last picture the window showed before
# the console log came to hold TEXT (taken every tenth of a second until then), kept as
# $work/PICTURE.xwd for `keep_capture`. Nothing waits in between, so two captures can follow one
# load closely. With "optional", a TEXT that came before any picture could be taken (a fast
# machine outran the capture) is only noted: the run goes on without that picture.
capture_before() {
  local text="$1" picture="$2" limit=$(( ${3:-300} * 10 )) optional="${4:-}" have=0
  rm -f "$work/$picture.xwd"
  for _ in $(seq "$limit"); do
    if ! drive_alive; then break; fi
    if xwd -silent -id "$drive_window" >"$work/$picture.next" 2>/dev/null; then
      # Looked for after the picture was taken: a picture from before the line.
      if drive_logged "$text"; then break; fi
      mv "$work/$picture.next" "$work/$picture.xwd"
      have=1
    elif drive_logged "$text"; then
      break
    fi
    sleep 0.1
  done
  rm -f "$work/$picture.next"
  if ! drive_logged "$text"; then
    drive_fail "$picture: the console log did not come to hold \"$text\""
  elif [ $have -eq 0 ] && [ "$optional" = optional ]; then
    echo "screenshots: $picture: the window showed nothing before \"$text\"; left out" >&2
    return 0
  elif [ $have -eq 0 ]; then
    drive_fail "$picture: no picture before \"$text\""
  else
    return 0
  fi
  rm -f "$work/$picture.xwd"
  return 1
}

# keep_capture PICTURE: the picture of `capture_before` as $out/PICTURE.png.
keep_capture() {
  [ -f "$work/$1.xwd" ] || return 1
  keep_picture "$work/$1.xwd" "$1" && return 0
  drive_fail "$1: $(cat "$work/$1.err")"
  return 1
}

# shot_before TEXT PICTURE [SECONDS]: `capture_before`, then the picture as $out/PICTURE.png.
shot_before() {
  capture_before "$@" && keep_capture "$2"
}
