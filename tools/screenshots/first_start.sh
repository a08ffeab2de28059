# shellcheck shell=bash
# The first start (no settings file: the game asks for full screen) on screens of several sizes
# with no window manager to carry the request out, sourced by tools/screenshots.sh and
# tools/playtest.sh after drive.sh. `first_start_sizes STARTER FAIL` takes, for each size of
# $first_start_sizes, a picture of the first start's window (the New player dialog over player
# select) as $out/first-start-SIZE.png and one of the same screen in a window of the same size
# that asked for no full screen as $out/first-start-SIZE-reference.png, and checks with
# `screenshot_check menus` that the two are laid out alike: the menus fit the window, tabs and
# Create button included. STARTER starts the program as drive_start does (drive_start, or the
# play test's play_start); FAIL reports a failure. After each start the function named by
# $first_start_hook (when set) runs with the size, the window's geometry and the picture's name.

first_start_sizes=(800x600 1024x768 1280x720 1920x1080)
first_xvfb=""

# first_display SIZE: a display of its own with one screen of SIZE (WxH), no window manager; its
# number in $first_display_number.
first_display() {
  local fifo="$work/xvfb-$1.fd"
  rm -f "$fifo"
  Xvfb -displayfd 3 -screen 0 "${1}x24" -nolisten tcp 3>"$fifo" >/dev/null 2>&1 &
  first_xvfb=$!
  first_display_number=""
  if wait_for 30 test -s "$fifo"; then first_display_number="$(head -n 1 "$fifo")"; fi
  [ -n "$first_display_number" ]
}

first_display_stop() {
  if [ -n "$first_xvfb" ]; then
    kill "$first_xvfb" 2>/dev/null || true
    wait "$first_xvfb" 2>/dev/null || true
  fi
  first_xvfb=""
}

# The first start's data folder: no settings file.
first_start_fresh() { rm -f "$1/settings.ron"; }

# The reference's data folder: a window of $first_reference_size that asked for no full screen.
first_start_windowed() {
  local w="${first_reference_size%x*}" h="${first_reference_size#*x}"
  cat > "$1/settings.ron" <<RON
#![enable(implicit_some)]
Settings(
    video: VideoSettings(
        resolution: Resolution($w, $h, 32),
        shell_resolution: Resolution($w, $h, 32),
        full_screen: false,
    ),
)
RON
}

# first_start_shot STARTER NAME PICTURE PREPARE: the program on a fresh data folder made by
# PREPARE, its window as $out/PICTURE.png once the New player dialog has been drawn; the
# window's geometry in $first_geometry.
first_start_shot() {
  local starter="$1" name="$2" picture="$3" drive_prepare="$4"
  first_geometry=""
  "$starter" "$name" || return 1
  # The dialog opens in the first frames; a few more frames for the fonts and pictures.
  wait_frames 3 60 || true
  first_geometry="$(xwininfo -id "$drive_window" | sed -n 's/.*Width: *\([0-9]*\).*/\1/p')x$(
    xwininfo -id "$drive_window" | sed -n 's/.*Height: *\([0-9]*\).*/\1/p')"
  shot "$picture"
}

first_start_sizes() {
  local starter="$1" fail="$2" size picture
  for size in "${first_start_sizes[@]}"; do
    picture="first-start-$size"
    if ! first_display "$size"; then "$fail" "$picture: no display of $size (Xvfb)"; first_display_stop; continue; fi
    local -x DISPLAY=":$first_display_number"
    if first_start_shot "$starter" "$picture" "$picture" first_start_fresh; then
      if [ -n "${first_start_hook:-}" ]; then "$first_start_hook" "$size" "$first_geometry" "$picture"; fi
      drive_stop
      local first_reference_size="$first_geometry"
      if first_start_shot "$starter" "$picture-reference" "$picture-reference" first_start_windowed; then
        local report
        if report="$("$check" menus "$out/$picture.png" "$out/$picture-reference.png" 2>&1)"; then
          echo "screenshots: $picture: the menus are laid out at the window's size ($first_geometry)"
        else
          "$fail" "$picture (window $first_geometry): ${report//$'\n'/; }"
        fi
      fi
    fi
    drive_stop
    first_display_stop
  done
}
