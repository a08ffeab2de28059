# shellcheck shell=bash
# The first start's setup screens, sourced by tools/screenshots.sh (needs tools/screenshots/drive.sh
# and $synthetic, the synthetic install writer). The program starts on an empty asset folder:
# setup-locate (the folder step), setup-folder (the folder of a large synthetic Brimvale install
# typed in), setup-importing (the import with its progress, taken while the import runs),
# setup-report (the report; the import must have rendered every mission picture); Continue boots
# the game in the same window, whose main menu, after the new player and the tutorial prompt, is
# setup-main-menu. Then an import is stopped twice in
# the middle of its normal maps, once by closing the window (the window manager's close request)
# and once by SIGTERM: each time the program must end within $setup_cancel_limit seconds, leave
# no working folder and the asset folder it replaces byte for byte as it was. The short run
# takes setup-locate only.

setup_folder_field=(266 390)
setup_right_button=(1129 669)  # Import, then Continue
setup_cancel_limit=15

# The end of an import writes logs/import.log before its report is drawn.
setup_imported() { test -e "$drive_data/logs/import.log"; }

# The import into the asset folder $1 is under way: its working tree "$1.tmp" holds a normal map,
# the longest part of an import of the large install, with most of that part still to come.
setup_making_normal_maps() { [ -n "$(find "$1.tmp" -name '*.normal.png' -print -quit 2>/dev/null)" ]; }

# Every file below a folder with the checksum of its bytes.
setup_tree_sums() { (cd "$1" && find . -type f -exec md5sum {} + | sort); }

setup_pictures() {
  local short="$1" assets="$work/first-start" install="$work/brimvale"
  rm -rf "$assets"
  drive_start setup --assets "$assets" || return 0
  shot setup-locate
  if [ "$short" -eq 1 ]; then drive_stop; return 0; fi
  "$synthetic" --large "$install" >/dev/null
  click "${setup_folder_field[@]}"
  type_text "$install"
  hover 900 200
  shot setup-folder
  click "${setup_right_button[@]}"
  if ! wait_for 300 setup_making_normal_maps "$assets"; then
    drive_fail "setup-importing: the import did not reach its normal maps"
  else
    BV_SCREENSHOT_SHOT_WAIT=0 shot setup-importing
    # The picture counts only when the import was still running after it.
    if setup_imported || [ ! -d "$assets.tmp" ]; then
      drive_fail "setup-importing: the import ended before its picture was taken"
    fi
  fi
  if ! wait_for 900 setup_imported; then
    drive_fail "the import did not end"
    drive_stop
    return 0
  fi
  # The import renders every map's picture: none is left to a stand-in.
  if grep -s "not rendered\|placeholder picture" "$drive_data/logs/import.log" >&2; then
    drive_fail "setup: the import did not render every mission picture"
  fi
  sleep 1
  shot setup-report
  click "${setup_right_button[@]}"
  if ! wait_for 120 drive_logged "Initializing OpenBV: Client"; then drive_fail "no game after the import"; fi
  # The game in the window: its new-player dialog, once laid out.
  drive_until screen PlayerSelect 120 setup-main-menu || true
  sleep 1
  drive_drawn 2 60 || true
  type_text "Ada"
  key Return
  key Down Return
  hover 1100 400
  shot setup-main-menu
  drive_stop
  setup_cancel close "$install"
  setup_cancel signal "$install"
}

# setup_cancel close|signal INSTALL: an import of INSTALL over an older asset folder, stopped in
# the middle by closing the window or by SIGTERM.
setup_cancel() {
  local how="$1" install="$2" assets="$work/cancelled-$1"
  rm -rf "$assets" "$assets.tmp" "$assets.old"
  mkdir -p "$assets/data"
  printf 'the old tree\n' > "$assets/data/old.ron"
  printf '0.4.2\n' > "$assets/.ours-version"
  local before
  before="$(setup_tree_sums "$assets")"
  drive_start "setup-cancel-$how" --assets "$assets" || return 0
  click "${setup_folder_field[@]}"
  type_text "$install"
  click "${setup_right_button[@]}"
  if ! wait_for 300 setup_making_normal_maps "$assets"; then
    drive_fail "setup-cancel-$how: the import did not reach its normal maps"
    drive_stop
    return 0
  fi
  local started=$SECONDS pid="$drive_pid"
  if [ "$how" = close ]; then
    "$check" close "$drive_window" || drive_fail "setup-cancel-$how: the window could not be asked to close"
  else
    kill -TERM "$pid" 2>/dev/null || true
  fi
  if wait_for "$setup_cancel_limit" bash -c "! kill -0 $pid 2>/dev/null"; then
    echo "screenshots: setup-cancel-$how: the program ended $(( SECONDS - started )) s after the $how"
  else
    drive_fail "setup-cancel-$how: the program did not end within $setup_cancel_limit s of the $how during an import"
  fi
  drive_stop
  if setup_imported && grep -qs '^result: imported' "$drive_data/logs/import.log"; then
    drive_fail "setup-cancel-$how: the import was not cancelled"
  fi
  if [ "$(setup_tree_sums "$assets")" != "$before" ]; then
    drive_fail "setup-cancel-$how: the cancelled import changed the asset folder"
  fi
  if [ -e "$assets.tmp" ] || [ -e "$assets.old" ]; then
    drive_fail "setup-cancel-$how: the cancelled import left $(basename "$assets").tmp or .old behind"
  fi
}
