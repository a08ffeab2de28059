# shellcheck shell=bash
# The first start's setup screens, sourced by tools/screenshots.sh (needs tools/screenshots/drive.sh
# and $synthetic, the synthetic install writer). The program starts on an empty asset folder:
# setup-locate (the folder step), setup-folder (the folder of a synthetic Brimvale install typed
# in), setup-importing (the import with its progress), setup-report (the report); Continue boots
# the game in the same window, whose main menu, after the new player and the tutorial prompt,
# is setup-main-menu. Closing by SIGTERM during an import must end the program within 20 s
# with the asset folder as it was. The short run takes setup-locate only.

setup_folder_field=(266 390)
setup_right_button=(1129 669)  # Import, then Continue

# The end of an import writes logs/import.log before its report is drawn.
setup_imported() { test -e "$drive_data/logs/import.log"; }

setup_pictures() {
  local short="$1" assets="$work/first-start" install="$work/brimvale"
  rm -rf "$assets"
  drive_start setup --assets "$assets" || return 0
  shot setup-locate
  if [ "$short" -eq 1 ]; then drive_stop; return 0; fi
  "$synthetic" "$install" >/dev/null
  click "${setup_folder_field[@]}"
  type_text "$install"
  hover 900 200
  shot setup-folder
  click "${setup_right_button[@]}"
  # A picture begun before the log exists shows the import going on.
  if setup_imported; then
    # A fast machine imports the small synthetic install within a frame or two.
    echo "screenshots: setup-importing: the import ended before a picture could show it" >&2
  else
    BV_SCREENSHOT_SHOT_WAIT=0 shot setup-importing
  fi
  if ! wait_for 600 setup_imported; then
    drive_fail "the import did not end"
    drive_stop
    return 0
  fi
  sleep 1
  shot setup-report
  click "${setup_right_button[@]}"
  if ! wait_for 120 drive_logged "Initializing OpenBV: Client"; then drive_fail "no game after the import"; fi
  sleep 3
  type_text "Ada"
  key Return
  key Down Return
  hover 1100 400
  shot setup-main-menu
  drive_stop
  setup_cancel "$install"
}

# SIGTERM during an import: the program ends soon and the asset folder is as it was.
setup_cancel() {
  local assets="$work/cancelled"
  rm -rf "$assets"
  mkdir -p "$assets/data"
  printf 'the old tree\n' > "$assets/data/old.ron"
  printf '0.4.2\n' > "$assets/.ours-version"
  local before
  before="$(cd "$assets" && find . -type f -exec md5sum {} + | sort)"
  drive_start setup-cancel --assets "$assets" || return 0
  click "${setup_folder_field[@]}"
  type_text "$1"
  click "${setup_right_button[@]}"
  kill -TERM "$drive_pid" 2>/dev/null || true
  if ! wait_for 20 bash -c "! kill -0 $drive_pid 2>/dev/null"; then
    drive_fail "setup-cancel: the program did not end within 20 s of SIGTERM during an import"
  fi
  drive_stop
  # An import that ended before the signal replaced the tree as a finished import does; only a
  # cancelled one must leave it as it was.
  if grep -qs '^result: imported' "$drive_data/logs/import.log"; then
    echo "screenshots: setup-cancel: the import ended before SIGTERM; the cancel was not exercised" >&2
    return 0
  fi
  if [ "$(cd "$assets" && find . -type f -exec md5sum {} + | sort)" != "$before" ] || [ -e "$assets.tmp" ]; then
    drive_fail "setup-cancel: the cancelled import changed the asset folder"
  fi
}
