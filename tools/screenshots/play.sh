# shellcheck shell=bash
# Playing in the program's window (sourced by tools/screenshots.sh after drive.sh):
#   practice       target practice started from the tutorial's last slide, with its welcome
#                  message whole over the held game
#   practice-play  the practice once OK has answered the message
#   death          the player's tank destroyed by bots: the game stays on screen under the
#                  "press SPACE" print
# The death is seen in the game's state trace (BV_PLAY_TRACE, "phase=dead"); a program that
# writes no trace leaves the picture out with a note.

# Target practice from the tutorial's last slide.
play_practice() {
  drive_start practice || return 0
  type_text "Ada"
  key Return
  # The tutorial prompt's first choice: the tutorial.
  key Return
  drive_until slide 1 120 practice || { drive_stop; return 0; }
  # More presses than slides: Right does nothing on the last one.
  local _
  for _ in 1 2 3 4 5 6 7 8 9; do key Right; done
  drive_until slide 8 120 practice || { drive_stop; return 0; }
  # "Target practice" on the last slide.
  key Return
  drive_in_game practice
  in_game_menu_wait
  shot practice
  game_key Return
  shot practice-play
  drive_stop
}

# The trace of the running program says the player's tank is a wreck.
play_dead() { grep -q " phase=dead " "$1" 2>/dev/null; }

# A light tank that stands still in a custom game on an own map, with the custom game's bots,
# until they destroy it. (A game started by the -mission argument has no bots: the bots of the
# settings file come into a game only through the custom game screen.)
play_death() {
  local drive_more_settings="    player: PlayerSettings(tank: 0),
    graphics: GraphicsSettings(hdr: false, normal_maps: false, ssao: 0, shadows: 0,
                               dynamic_lights: false, glass_jar: false),"
  local BV_PLAY_TRACE="$work/death.trace"
  export BV_PLAY_TRACE
  drive_start death || return 0
  type_text "Ada"
  key Return
  click "${prompt_skip[@]}"
  click "${mode_custom[@]}"
  # The Neverending Stream, the fifth map of the table.
  click 170 355
  click "${bottom_right[@]}"
  drive_in_game death
  if [ ! -s "$BV_PLAY_TRACE" ]; then
    echo "screenshots: death: the program writes no play trace; left out" >&2
  elif wait_for "${BV_SCREENSHOT_DEATH_WAIT:-900}" play_dead "$BV_PLAY_TRACE"; then
    drive_drawn 2 60 || true
    shot death
  else
    drive_fail "death: the bots did not destroy the player's tank"
  fi
  drive_stop
}

play_pictures() {
  play_practice
  play_death
}
