# shellcheck shell=bash
# The menu screens in the program's window, driven by real keys and clicks (sourced by
# tools/screenshots.sh after drive.sh). Each run starts the program on a fresh data folder;
# positions are those of the screens' layouts on the 1280 x 720 canvas.

# Chrome: the five tabs and Quit.
tab_play=(406 55); tab_players=(662 55); tab_options=(801 55); tab_help=(923 55); top_quit=(1184 54)
# The bottom row's buttons: left (Back, New player) and right (Apply, Launch, Accept).
bottom_left=(140 669); bottom_right=(1130 669)
# The tutorial prompt's Skip.
prompt_skip=(656 477)
# The Garage tab.
tab_garage=(534 55)
# Main menu plates.
mode_solo=(250 189); mode_quick=(250 304); mode_custom=(250 419); mode_online=(250 534)

# Two mods in the data folder, so the Mods tab lists something.
menus_mods() {
  mkdir -p "$1/mods/autumn_colours/terrain" "$1/mods/louder_guns/sound"
  cat > "$1/mods/autumn_colours/mod.ron" <<'RON'
ModFile(name: "Autumn colours", version: "1.2", author: "Screenshot script",
        description: "Browner grass and orange trees on every green map.", affects_gameplay: false)
RON
  printf 'notes\n' > "$1/mods/autumn_colours/terrain/notes.txt"
  cat > "$1/mods/louder_guns/mod.ron" <<'RON'
ModFile(name: "Louder guns", version: "0.3", author: "Screenshot script",
        description: "Every shot sounds twice as loud.")
RON
  printf 'notes\n' > "$1/mods/louder_guns/sound/notes.txt"
}

# tutorial_shot SLIDE PICTURE: the tutorial's slide SLIDE once the window shows it, whole (its
# fade-in played out). The slide show turns by itself after a slide's rest: a picture during
# which it moved on is taken again from the slide before.
tutorial_shot() {
  local slide="$1" picture="$2" _
  for _ in 1 2 3; do
    drive_until slide "$slide" 120 "$picture" || return 1
    sleep 0.5
    shot "$picture" || return 1
    if drive_shows slide "$slide"; then return 0; fi
    key Left
  done
  drive_fail "$picture: the slide show turned on before slide $slide could be pictured"
  return 1
}

# The first start: the new-player dialog, the tutorial prompt, the slides, the main menu, the
# Garage with its turning tank, the quit question, player select with its dialogs, help and credits, every options tab.
menus_first_start() {
  local drive_prepare=menus_mods
  drive_start menus || return 0
  type_text "Ada"
  shot new-player
  key Return
  shot tutorial-prompt
  key Return
  tutorial_shot 1 tutorial-1
  key Right; key Right; key Right
  tutorial_shot 4 tutorial-4
  key Right; key Right; key Right; key Right
  tutorial_shot 8 tutorial-8
  click "${bottom_left[@]}"
  hover 1100 400
  shot main-menu
  # The Garage's tank turns: its picture follows a frame after the screen's first.
  click "${tab_garage[@]}"
  hover 1100 650
  drive_drawn 3 60 || true
  shot garage
  click "${tab_play[@]}"
  click "${top_quit[@]}"
  shot quit-confirm
  click 692 448
  click "${tab_players[@]}"
  click "${bottom_left[@]}"
  type_text "Bea"
  key Return
  # The prompt comes once per new player; Skip this time.
  click "${prompt_skip[@]}"
  click "${tab_players[@]}"
  hover 1100 620
  shot player-select
  click 360 669
  shot player-delete
  key Escape
  click "${tab_help[@]}"
  shot help
  click 270 150
  shot credits
  click "${tab_options[@]}"
  shot options-display
  local name x
  for pair in graphics:233 sound:352 controls:468 game-data:608 mods:734; do
    name="${pair%%:*}"; x="${pair##*:}"
    click "$x" 150
    shot "options-$name"
  done
  drive_stop
}

# The in-game menus open one frame after the frame that read the key, and a game frame under
# Mesa on a busy machine takes seconds: two more frames before the picture.
in_game_menu_wait() { drive_drawn 2 60 || true; }

# From the solo campaign screen: its first level launched (the loading screen, the level in play)
# and the pause menu over it. The loading screen is in the window before the rules server's load
# begins (loading-start) and stays while the scene is built (loading): the load is held at both
# points for the pictures, as long as a slow machine would take there.
menus_solo_level() {
  load_hold load scene
  click_only "${bottom_right[@]}"
  if load_held load; then shot loading-start || true; fi
  load_release load
  if load_held scene; then shot loading || true; fi
  load_release scene
  drive_in_game solo
  shot solo-level
  game_key Escape
  in_game_menu_wait
  shot pause
}

# The solo campaign: its screen, the high scores, and its first level.
menus_solo() {
  drive_start solo || return 0
  type_text "Ada"
  key Return
  click "${prompt_skip[@]}"
  click "${mode_solo[@]}"
  hover 1100 620
  shot solo
  click 865 671
  shot high-scores
  # OK, back on the campaign screen.
  click 1140 671
  menus_solo_level
  drive_stop
}

# A custom game of one minute on an own map, and its round results.
menus_round() {
  # The round is timed in game ticks, at most eight a frame: cheap frames keep a minute of play
  # near a minute of waiting under Mesa.
  local drive_more_settings="    graphics: GraphicsSettings(hdr: false, normal_maps: false, ssao: 0, shadows: 0,
                               dynamic_lights: false, glass_jar: false),"
  drive_start round || return 0
  type_text "Ada"
  key Return
  click "${prompt_skip[@]}"
  click "${mode_custom[@]}"
  # The Neverending Stream, the fifth map of the table.
  click 170 355
  for _ in 1 2 3 4 5 6; do click 575 450; done
  shot custom-one-minute
  click "${bottom_right[@]}"
  drive_in_game round
  shot custom-game
  # A minute of play; longer on a busy machine, where frames are slow and ticks are dropped.
  if ! wait_for 1800 drive_logged "MISSION RESET"; then drive_fail "round: the round did not end"; fi
  if drive_until phase results 120 results; then drive_drawn 2 60 || true; fi
  shot results
  drive_stop
}

# A hosted game (a listen server, so its players may vote): the pause menu with its vote entry
# and the map vote. (A vote may be called only minutes into a game: no vote is called here.)
menus_vote() {
  # A hosted game stored before: on an own map, on a port of its own (a game server of another
  # run on this machine is no trouble), neither forwarded on the router nor listed online.
  local drive_more_settings
  drive_more_settings="    host: HostSettings(mission: \"missions/bv1_5.ron\", minutes: 15),
    net: NetSettings(port_mapping: false),
    server: ServerSettings(port: $(( 29000 + RANDOM % 1000 )), display_on_master: \"Never\",
                           map_rotation: [\"bv1_5\", \"bv2_5\", \"bv3_5\"]),"
  drive_start vote || return 0
  type_text "Ada"
  key Return
  click "${prompt_skip[@]}"
  click "${mode_online[@]}"
  click 195 150
  shot host
  click "${bottom_right[@]}"
  drive_in_game vote
  game_key Escape
  in_game_menu_wait
  shot pause-hosted
  # "Vote for a map", the second of six entries.
  game_click 640 277
  shot vote-map
  drive_stop
}

# The short run of the test: the new-player dialog, the main menu, the options and help, then
# the solo campaign's first level and its pause menu.
menus_short() {
  drive_start menus-short || return 0
  type_text "Ada"
  shot new-player
  key Return
  click "${prompt_skip[@]}"
  shot main-menu
  click "${tab_options[@]}"
  shot options-display
  click "${tab_help[@]}"
  shot help
  click "${tab_play[@]}"
  click "${mode_solo[@]}"
  hover 1100 620
  menus_solo_level
  drive_stop
}

menus_all() {
  menus_first_start
  menus_solo
  menus_round
  menus_vote
}
