# shellcheck shell=bash
# The play test's parts (sourced by tools/playtest.sh after drive.sh, menus.sh, net.sh and
# trace.sh). Each starts the program on a fresh data folder, plays, checks the trace and stops it.

# In a game with a tank of the player's own: playing, or already destroyed by the bots (on a
# busy machine a tank can be gone before the trace is read; the controls respawn it first).
in_game='tank > 0 && (phase == "play" || phase == "dead")'

# The tutorial's controls on the 1280 x 720 canvas: the right arrow and "Next".
tutorial_next=(1130 669)

# A new player "Ada" through the first start's dialog, up to the tutorial prompt.
new_player() {
  check "${1}: the new-player dialog" 120 'screen == "PlayerSelect" || screen == "TutorialPrompt"' >/dev/null || true
  xdotool type --delay 90 "Ada"
  xdotool key Return
  check "$1: the tutorial prompt" 60 'screen == "TutorialPrompt"'
}

# new_player, then Skip: the main menu.
to_main_menu() {
  new_player "$1"
  click_only "${prompt_skip[@]}"
  check "$1: the main menu" 60 'screen == "MainMenu"'
}

# press_turns INPUT COMMAND...: runs the command (one key press or click) and checks that it
# turned the tutorial exactly one slide on. The trace names who turns each page ("press" the
# player, "show" the slide show after a slide's five seconds of rest), so a press that does
# nothing fails even though the slide show turns on by itself meanwhile. A press during the
# slide show's own turn turns from the slide being left, so to the same slide.
press_turns() {
  local input="$1"; shift
  local lines frame turned
  lines="$(trace_lines)"
  "$@"
  play_step="tutorial: $input turns one slide on"
  if ! wait_for 60 press_turned "$lines"; then
    play_fail "no page turned by the press; the slides since: $(slides_since "$lines")"
    return
  fi
  # A few frames more: a press that turns two pages shows meanwhile.
  frame="$(field frame)"
  wait_trace 60 "frame >= $frame + 3" || true
  # From the line before the press on: the slide being left when the press turned the page (the
  # slide on show, or the one the slide show was turning from), and each slide the press
  # turned to.
  turned="$(tail -n +"$lines" "$play_trace" | awk '
    { slide = ""; turn = ""
      for (i = 1; i <= NF; i++) { if ($i ~ /^slide=/) slide = substr($i, 7); if ($i ~ /^turn=/) turn = substr($i, 6) } }
    NR > 1 && turn == "press" { if (left == "") left = prev - (prev_turn == "show"); if (slide != last) { to = to " " slide; last = slide } }
    { prev = slide; prev_turn = turn }
    END { print left ":" to }')"
  if [ "$turned" = "${turned%%:*}: $((${turned%%:*} + 1))" ]; then play_pass "slide ${turned/: / -> }"
  else play_fail "the press turned slide ${turned%%:*} to:${turned#*:}"; fi
}

# press_turned LINES: a line after the first LINES says the player turned the page.
press_turned() { trace_since "$1" | grep -q ' turn=press '; }

# slides_since LINES: the slides the lines after the first LINES show, in order, without repeats,
# each with who turned to it.
slides_since() {
  trace_since "$1" | sed -n 's/.* slide=\([0-9]*\) turn=\([a-z-]*\) .*/\1(\2)/p' | uniq | tr '\n' ' '
}

play_tutorial() {
  play_start tutorial || return 0
  new_player tutorial
  xdotool key Return
  check "tutorial: slide 1" 60 'screen == "Tutorial" && slide == 1'
  # Right, then Next, until slide 8: every slide in order, one per input (on a busy machine some
  # slides turn by themselves before the next input arrives).
  local n seen
  for n in 1 2 3 4 5 6 7; do
    if trace_test 'slide >= 8'; then break; fi
    if [ "$n" -le 4 ]; then press_turns Right xdotool key Right
    else press_turns Next click_only "${tutorial_next[@]}"; fi
  done
  play_step="tutorial: all eight slides in order"
  seen="$(sed -n 's/.* slide=\([0-9]*\) .*/\1/p' "$play_trace" | grep -v '^0$' | uniq | tr '\n' ' ')"
  if [ "$seen" = "1 2 3 4 5 6 7 8 " ]; then play_pass; else play_fail "the slides shown: $seen"; fi
  drive_stop
}

# Whose image of the player's tank the controls' checks read: the game's own (""), or on a
# client of a server elsewhere the server's ("server_": the moves arrived and were played there).
tank_view=""

# The hull's travel along its heading at the start of a drive, from the trace's x, y; awk text.
along() { echo "((${tank_view}x - $1) * sin($3 / 57.29578) + (${tank_view}y - $2) * cos($3 / 57.29578))"; }
# The heading's change since H, -180..180, positive clockwise (to the right); awk text.
turned_from() { echo "((${tank_view}heading - $1 + 540) % 360 - 180)"; }

# play_again: set by a part whose level ends when the player's tanks are gone (the campaign gives
# three); the function starts that level again, in a new program. Empty in games that respawn.
play_again=""

# respawn [moving]: a destroyed tank is brought back with Space (a dead tank drives and fires
# nothing). A server takes Space only once the wreck has burnt out: Space again every two
# seconds. With "moving" the new tank is not waited for while it drops onto the ground.
respawn() {
  local n pressed=0 from=$SECONDS frame
  trace_is phase play && return 0
  # The pointer back to the middle of the screen while no turret follows it (turret_to).
  xdotool mousemove 640 360
  frame="$(field frame)"
  # A new tank the bots destroy before it is seen in play (a busy machine reads the trace seconds
  # late) is brought back again.
  for _ in 1 2 3; do
    for n in $(seq 60); do
      # (Only a line that says the tank is back ends the presses: one that cannot be read does not.)
      trace_test 'phase != "dead"' && break
      xdotool key space
      pressed=$((pressed + 1))
      wait_trace 2 'phase != "dead"' || true
    done
    # Between rounds there is no tank to play: the next round's. After a lost level, the menus.
    wait_trace 180 'phase == "play" || phase == "menu" || phase == "dead"' || true
    trace_is phase dead || break
  done
  # Space answers within a frame or two once the wreck may be left: a death view that outlasts
  # every press is told, with what the game drew meanwhile.
  if trace_is phase dead; then
    echo "playtest: the death view stayed through $pressed presses of Space in $((SECONDS - from)) s" \
      "(frames $frame to $(field frame))" >&2
  fi
  if [ -n "$play_again" ] && trace_is phase menu; then
    echo "playtest: the level was lost ($(field screen)): it is played again" >&2
    drive_stop
    "$play_again" || return 0
  fi
  [ "${1:-}" = moving ] || settled z >/dev/null
}

# live_step STEP FUNCTION...: plays one control's check on a living tank. The function is true
# when the control did what it should and sets step_detail (shown on success) or step_fault.
# The bots of a level may destroy the tank at any moment: when the tank was destroyed during the
# check (its id changed or it is dead), it is respawned and the check played again, twelve times
# at most (a busy machine checks slowly, and a level's three tanks can all be lost within one
# check: the level is then played again). A check that cannot measure its control on a tank
# that lived through it (a bot rammed the tank meanwhile) sets step_again and is played again
# the same way. A control that fails on a tank that lived through it undisturbed fails at once.
step_detail=""
step_fault=""
step_again=""
live_step() {
  local step="$1" try tank; shift
  for try in $(seq 12); do
    respawn
    tank="$(field tank)"
    play_step="$step"
    step_detail=""; step_fault=""; step_again=""
    if "$@"; then play_pass "$step_detail"; return 0; fi
    if [ -n "$step_again" ]; then
      echo "playtest: $step: $step_again (try $try): played again" >&2
      continue
    fi
    if trace_test "tank == $tank && phase == \"play\""; then
      play_fail "$step_fault"
      return 1
    fi
    echo "playtest: $step: the tank was destroyed during the check (try $try)" >&2
  done
  play_fail "the tank was destroyed or pushed during each of $try tries ($step_fault)"
  return 1
}

# strayed LINES X Y HEADING: how far the tank strayed from X, Y and HEADING over the trace's lines
# after the first LINES, "METRES DEGREES" (the largest of each), from the same image of the tank
# the controls' checks read.
strayed() {
  trace_since "$1" | awk -v view="$tank_view" -v x0="$2" -v y0="$3" -v h0="$4" '
    { for (i = 1; i <= NF; i++) { n = index($i, "="); f[substr($i, 1, n - 1)] = substr($i, n + 1) }
      if (f[view "x"] == "") next
      dx = f[view "x"] - x0; dy = f[view "y"] - y0; d = sqrt(dx * dx + dy * dy); if (d > dist) dist = d
      t = f[view "heading"] - h0; while (t > 180) t -= 360; while (t < -180) t += 360; if (t < 0) t = -t
      if (t > turn) turn = t }
    END { printf "%.2f %.1f", dist, turn }'
}

# The controls' checks for live_step; each starts from where the tank is.
drives_forward() {
  local x y h len
  x="$(field "${tank_view}x")"; y="$(field "${tank_view}y")"; h="$(field "${tank_view}heading")"; len="$(field tank_length)"
  step_fault="the tank did not drive forward a tank length ($len)"
  hold w 90 "$(along "$x" "$y" "$h") >= $len"
}
drives_back() {
  local x y h len
  x="$(field "${tank_view}x")"; y="$(field "${tank_view}y")"; h="$(field "${tank_view}heading")"; len="$(field tank_length)"
  step_fault="the tank did not drive back half a tank length ($len)"
  hold s 90 "$(along "$x" "$y" "$h") <= -$len / 2"
}
# turns KEY SIGN: KEY turns the hull 15 degrees the way SIGN says (-1 to the left, anticlockwise
# seen from above; 1 to the right). A turn of 15 degrees the other way fails at once. The way it
# turned is read from the trace's lines since the press, the heading followed from line to line:
# a slow poll can see a hull that has turned past 180 degrees (which reads as a turn the other
# way), or one that free aim has swung back after the key was let go.
turns() {
  local key="$1" sign="$2" h0 x0 y0 lines turned metres
  # From a hull at rest: one still swinging from the check before (its key let go late on a busy
  # machine, or free aim turning it back) would be read as turned by this key.
  settled "${tank_view}heading" 30 >/dev/null
  h0="$(field "${tank_view}heading")"
  x0="$(field "${tank_view}x")"; y0="$(field "${tank_view}y")"
  lines="$(trace_lines)"
  step_fault="no turn to the $([ "$sign" -lt 0 ] && echo left || echo right)"
  hold "$key" 60 "$(turned_from "$h0") >= 15 || $(turned_from "$h0") <= -15" || return 1
  turned="$(first_turn "$lines" "$h0")"
  step_detail="$turned degrees"
  step_fault="it turned the other way ($step_detail)"
  awk "BEGIN { exit !($turned * $sign >= 15) }" && return 0
  # A hull turns in place: one that was also shoved a metre was turned by a bot that rammed it.
  read -r metres _ <<<"$(strayed "$lines" "$x0" "$y0" "$h0")"
  if awk "BEGIN { exit !($metres > 1) }"; then step_again="the tank was pushed $metres m during the turn"; fi
  return 1
}

# first_turn LINES H0: the hull's turn from the heading H0 at the first of the trace's lines after
# the first LINES that is 15 degrees or more either way (0 when none is), positive clockwise.
first_turn() {
  trace_since "$1" | awk -v want="${tank_view}heading" -v h="$2" '
    { for (i = 1; i <= NF; i++) { n = index($i, "="); if (substr($i, 1, n - 1) == want) v = substr($i, n + 1) + 0 }
      d = v - h; while (d > 180) d -= 360; while (d < -180) d += 360
      turned += d; h = v
      if (turned >= 15 || turned <= -15) { printf "%.1f", turned; found = 1; exit } }
    END { if (!found) print 0 }'
}
# A click fires: the shots rise and a projectile of the player's shows in the world. A short
# flight (a target close by) can begin and end between two polls: every line since the click
# counts, not only the last.
fires() {
  local shots lines; shots="$(field "${tank_view}shots")"; lines="$(trace_lines)"
  step_fault="no shot"
  xdotool click 1
  while_alive 120 "${tank_view}shots > $shots" || return 1
  step_fault="shots $shots -> $(field "${tank_view}shots") but no projectile of the player's in the world"
  wait_for 10 own_shot_since "$lines" || return 1
  step_detail="${tank_view}shots $shots -> $(field "${tank_view}shots"), in the world $(trace_since "$lines" |
    sed -n 's/.* own_shots=\([0-9]*\) .*/\1/p' | sort -n | tail -n 1)"
}
# own_shot_since LINES: a line after the first LINES shows a projectile of the player's.
own_shot_since() { trace_since "$1" | grep -q ' own_shots=[1-9]'; }

# controls NAME: W, S, A, D, the mouse and a click in a game where the player has a tank.
controls() {
  local name="$1"
  check "$name: the mouse is captured" 30 'captured == 1'
  # A new tank drops onto the ground first.
  settled z >/dev/null
  live_step "$name: W drives forward" drives_forward
  live_step "$name: S drives back" drives_back
  live_step "$name: A turns the hull left" turns a -1
  live_step "$name: D turns the hull right" turns d 1
  aim "$name"
  live_step "$name: a click fires" fires
}

# aim NAME: a mouse move to the right turns the turret to the right (clockwise); a move twice
# as long the other way turns it about twice as far back (the mouse's scale and sensitivity are
# linear). The turret's yaw is read against the hull, and it follows the point the view looks at:
# a hull a bot rams meanwhile (moved or turned) turns it as well, so such a measure is made again
# on a tank left alone.
aim_a=0
aim_tank=""
aim_lines=0
aim_from=""
aim_turns() {
  local t0 t1 turret="${tank_view}turret"
  aim_tank="$(field tank)"
  # From the middle of the turret's reach and of the screen, so no move meets a stop.
  xdotool mousemove 640 360
  centre_turret
  settled "$turret" 30 >/dev/null
  aim_lines="$(trace_lines)"
  aim_from="$(field "${tank_view}x") $(field "${tank_view}y") $(field "${tank_view}heading")"
  t0="$(field "$turret")"
  step_fault="the turret did not turn"
  xdotool mousemove_relative -- 60 0
  while_alive 60 "$turret - $t0 > 0.002 || $t0 - $turret > 0.002" || return 1
  # The turret follows its aim at its own rate: until it rests.
  t1="$(settled "$turret")"
  aim_a="$(awk "BEGIN { print $t1 - $t0 }")"
  aim_left_alone || return 1
  step_detail="60 pixels right: $aim_a"
  step_fault="60 pixels to the right turned the turret left ($aim_a)"
  awk "BEGIN { exit !($aim_a > 0) }"
}
# aim_left_alone: the tank has not moved 0.3 m nor turned 1.5 degrees since the first move began;
# else step_again says how far it was pushed, and the next try starts with the first move.
aim_left_alone() {
  local metres degrees
  # shellcheck disable=SC2086
  read -r metres degrees <<<"$(strayed "$aim_lines" $aim_from)"
  awk "BEGIN { exit !($metres > 0.3 || $degrees > 1.5) }" || return 0
  step_again="the tank was pushed $metres m and turned $degrees degrees during the measure"
  aim_tank=""
  return 1
}
aim_back() {
  local t1 t2 b turret="${tank_view}turret"
  # A tank new since the first move (the old one was destroyed, or pushed) starts with its turret
  # wherever it was left: the first move is made again from the middle.
  if [ "$(field tank)" != "$aim_tank" ]; then aim_turns || return 1; fi
  t1="$(field "$turret")"
  xdotool mousemove_relative -- -120 0
  while_alive 60 "$turret - $t1 > 0.002 || $t1 - $turret > 0.002" || true
  t2="$(settled "$turret")"
  b="$(awk "BEGIN { print $t2 - $t1 }")"
  aim_left_alone || return 1
  step_fault="60 pixels turned it $aim_a, 120 back $b"
  step_detail="120 pixels back: $b"
  awk "BEGIN { r = -($b) / ($aim_a); exit !(r > 1.6 && r < 2.4) }"
}
aim() {
  live_step "$1: a mouse move turns the turret" aim_turns || return 0
  # The proportion is checked by the whole run only.
  [ "${play_short:-0}" -eq 1 ] && return
  live_step "$1: twice the move the other way turns the turret twice as far" aim_back
}

# drive_to BEARING-FIELD SECONDS DONE: drives the hull towards what the bearing field points at,
# in taps, until the awk condition DONE holds: turning in place when it is far off, driving on an
# arc when it is a little off, straight on when it is ahead. A tank that has not moved for three
# taps (against a box or a slope) backs off, then drives on an arc to one side (the other side at
# the next back-off) before it heads for the goal again, so it goes round what held it instead of
# meeting it again. Each tap waits for two new frames, so the next reads its result.
drive_to() {
  local bearing="$1" limit=$(( $2 * 3 )) done="$3" keys tap frame at last="" still=0 dodge="" side=d
  for _ in $(seq "$limit"); do
    trace_test "$done" && return 0
    read -r keys tap at <<<"$(awk "BEGIN { $(trace_awk_vars "$(trace_line)") b = $bearing; a = (b < 0 ? -b : b)
      turn = (b > 0 ? \"d\" : \"a\")
      print (a > 60 ? turn : (a > 10 ? \"w+\" turn : \"w\")), (a > 10 && a < 30 ? 0.15 : 0.3), int(x * 10) \",\" int(y * 10) }")"
    if [ "$at" = "$last" ]; then still=$((still + 1)); else still=0; fi
    last="$at"
    if [ -n "$dodge" ]; then keys="w+$dodge"; tap=0.8; dodge=""; fi
    if [ "$still" -ge 3 ]; then
      keys=s; tap=0.6; still=0; dodge="$side"
      if [ "$side" = d ]; then side=a; else side=d; fi
    fi
    frame="$(field frame)"
    xdotool keydown ${keys//+/ }; sleep "$tap"; xdotool keyup ${keys//+/ }
    wait_trace 3 "frame >= $frame + 2" || true
  done
  trace_test "$done"
}

# turret_to FRACTION [NOWAIT]: the mouse turns the turret to FRACTION of its range (0 over the
# hull's front, positive clockwise), from the turn the aim check measured for 60 pixels, and waits
# until it rests (not with NOWAIT).
turret_to() {
  local px
  px="$(awk "BEGIN { $(trace_awk_vars "$(trace_line)") a = ($aim_a == 0 ? 0.22 : $aim_a) / 60;
                     p = ($1 - turret) / a; if (p > 600) p = 600; if (p < -600) p = -600; printf \"%d\", p }")"
  [ "$px" != 0 ] || return 0
  # The captured game reads the pointer's moves, but the X pointer itself stays where they take
  # it and stops at the screen's edge, which would cut a move short: a move that would meet the
  # edge starts from the middle of the screen (that jump turns the turret too, so it is measured
  # again after it).
  local at; at="$(xdotool getmouselocation --shell | sed -n 's/^X=//p')"
  if [ $((at + px)) -lt 20 ] || [ $((at + px)) -gt 1260 ]; then
    xdotool mousemove 640 360
    settled turret 30 >/dev/null
    turret_to "$@"
    return
  fi
  xdotool mousemove_relative -- "$px" 0
  [ -n "${2:-}" ] || settled turret 30 >/dev/null
}

# centre_turret: the turret back over the hull's front (the aim checks leave it turned).
centre_turret() { turret_to 0; }

# A weapon power-up pad: the tank drives onto it and holds its weapon.
power_up() {
  play_step="$1: a weapon power-up pad changes the weapon"
  if ! trace_test 'pad >= 0'; then play_fail "no weapon pad in the level"; return; fi
  local weapon; weapon="$(field weapon)"
  drive_to pad_bearing 180 "weapon != \"$weapon\" || pad < 0" || true
  if wait_trace 20 "weapon != \"$weapon\""; then play_pass "$weapon -> $(field weapon)"
  else play_fail "the weapon stayed $weapon"; fi
}

# bot_scored KILLS: the player's kills rose above KILLS (a line without them, "-", as while a
# level ends, is no rise; a new round counts from 0 again, which is no rise either).
bot_scored() {
  trace_test "kills != \"-\" && kills > $1"
}

# The view's turn for one pixel of the mouse, from the aim check's measure.
view_dpp() {
  awk "BEGIN { $(trace_awk_vars "$(trace_line)") r = (turret_range > 0 ? turret_range : 25)
    print ($aim_a > 0 ? $aim_a : 0.22) * r / 60 }"
}

# The bots: shot at until the player's kills rise. Each tank is played by tools/playtest/chase.py,
# one process that answers every frame the game draws (aims the view, fires volleys, drives),
# where a tool started per step would cost a busy machine seconds in which the level's bots
# destroy the tank. A destroyed tank is respawned (a lost level played again) and played on. The
# chase gives up after ten minutes once it has played at least six tanks (a slow machine plays
# fewer in ten minutes), at most after fifteen.
shoot_bot() {
  local step="$1: a bot shot at takes damage and dies (the player's kills rise)"
  local kills score health="-" dpp tanks=0 report="" started=$SECONDS left status
  kills="$(field kills)"; score="$(field score)"
  play_step="$step"
  if [ "$kills" = - ]; then play_fail "the trace holds no kills of the player"; return 1; fi
  dpp="$(view_dpp)"
  while :; do
    if bot_scored "$kills"; then break; fi
    left=$((started + 600 - SECONDS))
    if [ $left -le 0 ]; then
      [ $tanks -lt 6 ] || break
      left=$((started + 900 - SECONDS))
      [ $left -gt 0 ] || break
    fi
    # A new round (or a level played again) counts from 0 again: the rise is counted from there.
    if trace_test "kills != \"-\" && kills < $kills"; then kills="$(field kills)"; fi
    respawn moving
    # Back in the menus (the game over and not played again): nothing more to shoot at.
    if trace_is phase menu || ! drive_alive; then break; fi
    trace_is phase play || { sleep 1; continue; }
    tanks=$((tanks + 1))
    status=0
    report="$(python3 "$here/tools/playtest/chase.py" "$play_trace" "$kills" "$dpp" "$left" 2>&1)" || status=$?
    health="$(field near_health)"
    echo "playtest: $1: $report"
    # 0: the kills rose, 3: the tank is gone, 4: the time is up; anything else: it could not play.
    if [ $status -ne 0 ] && [ $status -ne 3 ] && [ $status -ne 4 ]; then
      play_fail "the chase could not play (status $status): $report"; return 1
    fi
  done
  # (A level played again sets its own steps meanwhile.)
  play_step="$step"
  if bot_scored "$kills"; then play_pass "kills $kills -> $(field kills), score $score -> $(field score), $tanks tanks, $((SECONDS - started)) s"
  else play_fail "kills stayed $kills, score $score over $tanks tanks in $((SECONDS - started)) s (the nearest bot's health: $health; $report)"; fi
}

# solo_level NAME: a fresh start through the menus into the campaign's first level.
solo_level() {
  play_start "$1" || return 1
  to_main_menu "$1"
  click_only "${mode_solo[@]}"
  check "$1: the campaign screen" 60 'screen == "Solo"'
  click_only "${bottom_right[@]}"
  check "$1: the level in play" 600 "$in_game" || { drive_stop; return 1; }
}

# The campaign's first level again after a game over, in a program of its own.
solo_runs=0
solo_again() {
  solo_runs=$((solo_runs + 1))
  solo_level "solo-$solo_runs"
}

play_solo() {
  solo_level solo || return 0
  # On a slow machine the level's bots can take all three tanks before the checks are done.
  play_again=solo_again
  controls solo
  [ "${play_short:-0}" -eq 0 ] || { play_again=""; drive_stop; return 0; }
  shoot_bot solo
  play_again=""
  drive_stop
}

# The weapon pads: the own arena that has every power-up (the campaign's first level has none).
# (The game argument starts the game at once, before any menu.)
play_powerup() {
  play_start powerup -- -mission poweruptest || return 0
  check "powerup: the arena in play" 600 "$in_game" || { drive_stop; return 0; }
  settled z >/dev/null
  power_up powerup
  drive_stop
}

# The seconds between the trace's first line of the last round results and its first line after them.
results_span() {
  awk '{ for (i = 1; i <= NF; i++) { n = index($i, "="); f[substr($i, 1, n - 1)] = substr($i, n + 1) }
         if (f["phase"] == "results") { if (!on) { on = 1; from = f["t"] } }
         else if (on) { on = 0; span = f["t"] - from } }
       END { print span + 0 }' "$play_trace"
}

# round_clocks: for each round of the trace (its lines in play or dead, up to its results), the
# first clock it showed and the highest, "first/highest" ("-/-" for a round that showed none),
# one round a line.
round_clocks() {
  awk '{ for (i = 1; i <= NF; i++) { n = index($i, "="); f[substr($i, 1, n - 1)] = substr($i, n + 1) }
         if (f["phase"] == "play" || f["phase"] == "dead") {
           if (!on) { on = 1; first = "-"; high = "-" }
           c = f["clock"] + 0
           if (c >= 0) { if (first == "-") first = c; if (high == "-" || c > high) high = c }
         } else if (f["phase"] == "results" && on) { on = 0; print first "/" high } }
       END { if (on) print first "/" high }' "$play_trace"
}

# The death view: the bots destroy the tank (the death view shows), and Space brings a new tank
# into the same round (a player's tank comes back only when asked). Both fail when the round ends
# first. The tank waits for the bots standing still; the bots roam the whole map and may not pass
# by for minutes, so after 90 s it drives at them and fights (tools/playtest/chase.py) until it is
# destroyed.
death_and_space() {
  local tank
  local ended='phase == "dead" || phase == "results" || phase == "menu"'
  xdotool mousemove 640 360
  play_step="custom: the death view shows"
  if ! wait_trace 90 "$ended" && trace_is phase play; then
    echo "playtest: custom: no bot came in 90 s: the tank drives at them"
    echo "playtest: custom: $(python3 "$here/tools/playtest/chase.py" "$play_trace" 1000000 "$(view_dpp)" 600 2>&1)"
  fi
  wait_trace 600 "$ended" || true
  if ! trace_is phase dead; then
    play_fail "the player's tank was not destroyed before the round's end (phase $(field phase))"
    return 1
  fi
  play_pass
  # The server takes Space once the wreck has burnt out: Space every two seconds until then.
  play_step="custom: Space respawns"
  tank="$(grep ' tank=' "$play_trace" | tail -n 1 | sed -n 's/.* tank=\([0-9]*\) .*/\1/p')"
  for _ in $(seq 60); do
    trace_is phase dead || break
    xdotool key space
    wait_trace 2 'phase != "dead"' || true
  done
  if trace_test 'phase == "play"'; then play_pass "tank $tank -> $(field tank)"
  else play_fail "phase $(field phase), tank $(field tank) (was $tank)"; fi
}

play_custom() {
  play_start custom || return 0
  to_main_menu custom
  click_only "${mode_custom[@]}"
  check "custom: the custom game screen" 60 'screen == "CustomGame"'
  # The Neverending Stream, the fifth map of the table, for five minutes: the controls, a bot
  # destroyed and the death view all come within the first round.
  click 170 355
  for _ in 1 2; do click 575 450; done
  click_only "${bottom_right[@]}"
  check "custom: the game in play" 600 "$in_game" || { drive_stop; return 0; }
  controls custom
  shoot_bot custom
  death_and_space
  check "custom: the round's results" 600 'phase == "results"' || { drive_stop; return 0; }
  check "custom: the next round" 600 'phase == "play" || phase == "dead"' || { drive_stop; return 0; }
  # The results stay up for the server's intermission (3 s), then the next round's loading. The
  # time is the trace's own, from its first line of the results to its first line after them
  # (the script's polls see each change late by a poll's time).
  play_step="custom: the results showed for their whole time"
  local span; span="$(results_span)"
  if awk "BEGIN { exit !($span >= 2.9) }"; then play_pass "$span s"; else play_fail "only $span s"; fi
  # The round clock shows in the round's last 30 seconds only: the first round's clock comes
  # when 30 seconds or fewer are left and never shows more; the next round starts without the
  # last round's 00:00.
  play_step="custom: the round's clock shows its last 30 seconds only"
  local clocks; clocks="$(round_clocks | head -n 1)"
  if [[ "$clocks" =~ ^([0-9]+)/([0-9]+)$ ]] && [ "${BASH_REMATCH[1]}" -le 30 ] && [ "${BASH_REMATCH[1]}" -ge 20 ] &&
     [ "${BASH_REMATCH[2]}" -le 30 ]; then
    play_pass "first $clocks (first/highest)"
  else
    play_fail "the first round's clock, first/highest shown: $clocks"
  fi
  play_step="custom: the next round starts without the last round's clock"
  local next; next="$(awk '/ phase=results /{ r = 1 } r && / phase=(play|dead) / { print; exit }' "$play_trace")"
  if [ "$(field clock "$next")" = -1 ]; then play_pass; else play_fail "its first line: $next"; fi
  drive_stop
}

# The player's game from the server browser: Password Pit, with its password.
join_from_browser() {
  play_start join --master-server "127.0.0.1:$net_master_port" || return 1
  to_main_menu join
  click_only "${mode_online[@]}"
  check "join: the server browser" 60 'screen == "Online"'
  # The first visit asks the master server, then each server it lists: the answers come over the
  # next seconds of the session's ticks, which run only as frames are drawn.
  sleep 4
  drive_drawn 10 120 || true
  click 300 339
  click "${bottom_right[@]}"
  type_text "tread"
  xdotool key Return
  check "join: in the joined game" 600 "$in_game"
}

play_join() {
  if ! net_servers; then net_stop; return 0; fi
  if join_from_browser; then
    # The bots of a running game may destroy the new tank at any moment: the short run (the
    # ctest) checks the join and the capture, the whole run plays the controls too.
    if [ "${play_short:-0}" -eq 1 ]; then
      check "join: the mouse is captured" 30 'captured == 1'
    else
      # The controls are checked on the server's image of the tank, which the snapshots bring:
      # the moves reached the server and it played them. Its scoreboard, which the player's list
      # shows, counts the kill.
      check "join: the server's image of the tank" 60 'server_x != ""'
      tank_view=server_
      controls join
      tank_view=""
      shoot_bot join
      # The pause menu's "Leave game", clicked: the last entry but one, at y 460-479 of the
      # 1280 x 720 canvas whether the menu has five entries or six (with "Vote for a map").
      xdotool key Escape
      check "join: the pause menu" 60 'screen == "Pause"'
      click_only 640 470
      check "join: Leave goes back to the menus" 120 'phase == "menu" && screen != "Pause"'
    fi
  fi
  drive_stop
  local address
  address="$(sed -n 's/^dedicated server listening on .*:\([0-9]*\)$/127.0.0.1:\1/p' "$work/net/arena/out.log" | head -n 1)"
  play_step="join: -- -connect"
  if [ -z "$address" ]; then play_fail "the arena's address is not in its output"; net_stop; return 0; fi
  play_start connect -- -connect "$address" || { net_stop; return 0; }
  # The game argument connects as the program starts: the game takes the window from the first
  # start's name dialog, which is not answered (keys typed into it could reach the game's chat).
  check "join: -- -connect $address" 600 "$in_game"
  # The controls on a server were played through the browser's join above; here the bots of a
  # running game may destroy the new tank at any moment, so only the capture is checked.
  check "connect: the mouse is captured" 30 'captured == 1'
  drive_stop
  net_stop
}

play_practice() {
  play_start practice || return 0
  new_player practice
  xdotool key Return
  check "practice: the tutorial" 60 'screen == "Tutorial" && slide == 1'
  for _ in 1 2 3 4 5 6 7; do xdotool key Right; sleep 0.3; done
  # (A press a slow frame lost is made up by the slide show's own turns, five seconds a slide.)
  check "practice: the last slide" 60 'slide == 8'
  # On the last slide the button reads "Target practice" and starts it (the menus' own tests
  # read the caption that is drawn).
  click_only "${tutorial_next[@]}"
  check "practice: the last slide's button starts target practice (its welcome message)" 600 'screen == "Message"'
  # (Its whole text on the screen is checked by the menus' own tests, which read what is drawn.)
  xdotool key Return
  check "practice: OK starts it" 60 'screen == "game" && phase == "play" && tank > 0' || { drive_stop; return 0; }
  controls practice
  # The targets are tanks that run away: the nearest is chased and shot at until the score rises.
  shoot_bot practice
  drive_stop
}

# Bytes of sound in FILE that are not silence.
sound_bytes() { tr -d '\000' 2>/dev/null <"$1" | wc -c; }
# sound_heard FILE [FROM]: FILE holds sound that is not silence (after its first FROM bytes).
sound_heard() { [ "$(tail -c +"$((${2:-0} + 1))" "$1" 2>/dev/null | tr -d '\000' | wc -c)" -gt 0 ]; }

# A click fires a shot that starts its sound: the shot counts, and its sound (the game's count of
# the player's shots whose sound started) follows it.
shot_sound() {
  local shots sounds
  shots="$(field shots)"; sounds="$(field shot_sounds)"
  step_fault="no shot"
  xdotool click 1
  while_alive 120 "shots > $shots" || return 1
  if ! while_alive 30 "shot_sounds > $sounds"; then
    step_fault="shots $shots -> $(field shots), but no sound started for it (shot_sounds $sounds -> $(field shot_sounds))"
    return 1
  fi
  step_detail="shots $shots -> $(field shots), their sounds $sounds -> $(field shot_sounds)"
}

play_sound() {
  local file="$work/sound.raw" drive_sound=1 size
  export SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE="$file"
  play_start sound || { unset SDL_AUDIODRIVER SDL_DISKAUDIOFILE; return 0; }
  to_main_menu sound
  # The menus play no music (the music starts with a mission): what they play is their buttons'
  # sounds, the tutorial prompt's Skip among them.
  play_step="sound: the menus' sounds reach the output"
  if wait_for 60 sound_heard "$file"; then play_pass "$(stat -c %s "$file") bytes written"
  else play_fail "only silence was written ($(stat -c %s "$file" 2>/dev/null || echo 0) bytes)"; fi
  click_only "${mode_solo[@]}"
  check "sound: the campaign screen" 60 'screen == "Solo"'
  click_only "${bottom_right[@]}"
  if check "sound: the level in play" 600 "$in_game"; then
    check "sound: the mouse is captured" 30 'captured == 1'
    settled z >/dev/null
    size="$(stat -c %s "$file")"
    live_step "sound: a click fires a shot that starts its sound" shot_sound
    play_step="sound: the game's sounds reach the output"
    if wait_for 30 sound_heard "$file" "$size"; then play_pass; else play_fail "silence after the shot"; fi
  fi
  drive_stop
  rm -f "$file"
  drive_sound=""
  play_start silent || { unset SDL_AUDIODRIVER SDL_DISKAUDIOFILE; return 0; }
  to_main_menu silent
  # Longer than the menus' sounds take to start (above, they start with the Skip click).
  sleep 3
  trace_frames 20
  # Without sound the output is never opened: not even silence is written.
  play_step="sound: --no-sound writes nothing"
  if [ ! -s "$file" ]; then play_pass
  else play_fail "$(stat -c %s "$file") bytes written, $(sound_bytes "$file") of them not silence"; fi
  drive_stop
  unset SDL_AUDIODRIVER SDL_DISKAUDIOFILE
}

# The first start (no settings file: full screen asked for, which no window manager carries out
# here) on a screen of its own (tools/screenshots/first_start.sh): the trace reports the size the
# frames are drawn and the menus laid out at, the window's.
window_first_size() {
  check "window $1: the first start's screen" 120 'screen == "PlayerSelect"' || return 0
  check "window $1: frames are drawn at the window's size ($2)" 60 "size == \"$2\""
}
window_fail() { play_step="window: a picture of the first start"; play_fail "$*"; }
wm_running() { xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id'; }

play_window() {
  # With no window manager to carry out the first start's full-screen request, at four screen
  # sizes: the menus are drawn at the window's size, as in a window that asked for that size
  # (the pictures first-start-*.png and their references stay in OUT).
  local first_start_hook=window_first_size
  first_start_sizes play_start window_fail
  # Under a window manager, a window (the settings' 1280 x 720) as large as the screen is fitted
  # below its title bar, so its bottom rows (the menus' Quit) stay on the screen.
  local drive_prepare="" geometry
  command -v openbox >/dev/null || { play_step="window: under a window manager"; play_fail "openbox is missing (tools/setup.sh installs it)"; return 0; }
  openbox >/dev/null 2>&1 &
  local wm=$!
  # The window manager manages windows once it has announced itself on the root window.
  wait_for 60 wm_running || true
  play_start window-wm || { kill "$wm" 2>/dev/null; wait "$wm" 2>/dev/null; return 0; }
  check "window-wm: the first start's screen" 120 'screen == "PlayerSelect"' || true
  local y h info
  info="$(xwininfo -id "$drive_window")"
  y="$(sed -n 's/.*Absolute upper-left Y: *\([0-9-]*\).*/\1/p' <<<"$info")"
  h="$(sed -n 's/.*Height: *\([0-9]*\).*/\1/p' <<<"$info")"
  geometry="$(sed -n 's/.*Width: *\([0-9]*\).*/\1/p' <<<"$info")x$h"
  play_step="window-wm: a screen-sized window fits below its title bar"
  if [ -n "$y" ] && [ -n "$h" ] && [ "$y" -gt 0 ] && [ $((y + h)) -le 720 ]; then play_pass "top $y, height $h"
  else play_fail "top ${y:-?}, height ${h:-?} on a 720-row screen"; fi
  check "window-wm: frames are drawn at the window's size ($geometry)" 60 "size == \"$geometry\""
  drive_stop
  kill "$wm" 2>/dev/null || true
  wait "$wm" 2>/dev/null || true
}

# A mission named on the command line (--mission, and the game argument -mission). On a data
# folder without players the New player dialog shows first and the game starts once a name is
# given; with a player the game starts at once, with no input.
mission_no_player() { rm -f "$1/players.ron"; }
mission_old_player() { cp "$work/data-mission-new/players.ron" "$1/"; }

# mission_new_player NAME ARGS...: a first start with a mission named by ARGS.
mission_new_player() {
  local name="$1"; shift
  local drive_prepare=mission_no_player
  play_start "$name" "$@" || return 1
  check "$name ($*): the New player dialog first" 60 'screen == "PlayerSelect"' || { drive_stop; return 1; }
  shot "$name"
  xdotool type --delay 90 "Ada"
  xdotool key Return
  check "$name ($*): the game starts once the name is given" 600 "$in_game"
  drive_stop
}

play_mission() {
  mission_new_player mission-new --mission bv1_5 || return 0
  mission_new_player mission-new-argument -- -mission bv1_5 || true
  local drive_prepare=mission_old_player
  play_start mission-player --mission bv1_5 || return 0
  check "mission-player (--mission bv1_5): with a player the game starts at once" 600 "$in_game"
  drive_stop
}

# ---- join-link: a dedicated server joined through the link impairer (tools/link_impairer) at
# 120 +- 30 ms each way with 5 % loss both ways. The player drives down and up the slope below
# bv1_5's spawn and clicks the trigger once at a time; then both ends' statistics (--net-stats),
# the server's `status` and the impairer's own count of what it did are compared.

link_dir=""
link_console=""

# link_number TEXT PATTERN: the first number matched by the sed pattern's group in TEXT.
link_number() { sed -n "s/$2/\\1/p" <<<"$1" | head -n 1; }

# The dedicated server with its console on a pipe, and the impairer in front of it; sets
# link_server_port and link_port (the impairer's).
link_servers() {
  link_dir="$work/link"
  mkdir -p "$link_dir"
  cat > "$link_dir/settings.ron" <<RON
#![enable(implicit_some)]
Settings(
    net: NetSettings(port_mapping: false),
    server: ServerSettings(name: "Bad Link", display_on_master: "Never"),
)
RON
  mkfifo "$link_dir/console"
  ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0" \
    "$exe" --dedicated --no-sound --net-stats --port "$(net_some_port)" --assets "$tree" --data "$link_dir" \
    --mission bv1_5 <"$link_dir/console" >"$link_dir/out.log" 2>&1 &
  net_pids+=("$!")
  exec {link_console}>"$link_dir/console"
  play_step="join-link: the dedicated server starts"
  if ! wait_for 120 grep -qs '^dedicated server listening on ' "$link_dir/out.log"; then
    play_fail "$(cat "$link_dir/out.log")"; return 1
  fi
  link_server_port="$(link_number "$(cat "$link_dir/out.log")" '^dedicated server listening on .*:\([0-9]*\)$')"
  # BV_LINK_PROFILE replaces the link (impairer options) to measure others; the checks stay.
  # shellcheck disable=SC2086
  "$build/link_impairer" --server "127.0.0.1:$link_server_port" ${BV_LINK_PROFILE:---delay 120 --jitter 30 --loss 5} \
    --seed 102 --report-every 5 --duration 1500 >"$link_dir/impairer.log" 2>&1 &
  link_impairer_pid=$!
  net_pids+=("$link_impairer_pid")
  play_step="join-link: the link impairer starts"
  if ! wait_for 20 grep -qs '^link_impairer listening on ' "$link_dir/impairer.log"; then
    play_fail "$(cat "$link_dir/impairer.log")"; return 1
  fi
  link_port="$(link_number "$(cat "$link_dir/impairer.log")" '^link_impairer listening on 127.0.0.1:\([0-9]*\) .*')"
  play_pass "server port $link_server_port, impairer port $link_port"
}

# link_runs N: W down the slope in front of the spawn for three seconds and S back up, N times.
link_runs() {
  local n
  for n in $(seq "$1"); do
    respawn
    hold w 3 0 || true
    hold s 3 0 || true
  done
}

# link_clicks N: N single clicks three seconds apart on a living tank; each must fire exactly
# one shot on the server (its count in the snapshots, server_shots, a round trip later).
link_clicks_fired=0
link_clicks_made=0
link_click_faults=""
link_clicks() {
  local n tank shots frame
  for n in $(seq "$1"); do
    respawn
    wait_trace 30 'server_shots != ""' || continue
    tank="$(field tank)"; shots="$(field server_shots)"; frame="$(field frame)"
    xdotool click 1
    # The server's count comes back in a snapshot a round trip later, as frames are drawn (60
    # frames at most, however long they take); a second shot of the same click would follow
    # within the weapon's reload, so a few frames and a second more are read before the count.
    wait_trace 600 "server_shots > $shots || frame >= $frame + 60 || tank != $tank || phase != \"play\"" || true
    trace_frames 5
    sleep 1.5
    trace_test "tank == $tank && phase == \"play\"" || continue
    link_clicks_made=$((link_clicks_made + 1))
    if trace_test "server_shots == $shots + 1"; then
      link_clicks_fired=$((link_clicks_fired + 1))
    else
      link_click_faults+=" click $n: server's shots $shots -> $(field server_shots);"
    fi
  done
}

# The last statistics line of a log matching TEXT.
link_stats() { grep -F -- "$2" "$1" 2>/dev/null | tail -n 1; }

# The mean round trip (ms) of the last twelve statistics lines of a log matching TEXT: a minute
# of the smoothed figure, so the two ends compare their measures, not the moments they print.
link_mean_rtt() {
  grep -F -- "$2" "$1" 2>/dev/null | tail -n 12 | sed -n 's/.*: rtt \([0-9.]*\) ms.*/\1/p' |
    awk '{ s += $1; n++ } END { if (n) printf "%.0f", s / n }'
}

# The server's `status` row of the joined player after the marker line: "ping loss".
link_status_row() { sed -n "/^$1\$/,\$p" "$link_dir/out.log" | grep "IP:127.0.0.1:" | tail -n 1; }
link_has_status_row() { [ -n "$(link_status_row "$1")" ]; }
link_status() {
  local marker="status-$RANDOM"
  echo "echo $marker" >&"$link_console"
  echo "status" >&"$link_console"
  wait_for 20 link_has_status_row "$marker" || true
  awk '{ print $(NF - 1), $NF }' <<<"$(link_status_row "$marker")"
}

# Within: |A - B| <= LIMIT.
link_near() { awk "BEGIN { d = ($1) - ($2); exit !(d <= $3 && d >= -($3)) }"; }

play_join-link() {
  if ! link_servers; then net_stop; return 0; fi
  play_start join-link --net-stats -- -connect "127.0.0.1:$link_port" || { net_stop; return 0; }
  check "join-link: in the game joined through the impairer" 600 "$in_game" || { drive_stop; net_stop; return 0; }
  check "join-link: the mouse is captured" 30 'captured == 1'
  settled z >/dev/null
  local start; start="$(date +%s)"
  link_runs 1
  shot join-link
  link_runs 3
  link_clicks 12
  link_runs 4
  # The loss figures average the last 2048 packets each way: about a minute of play at least.
  while [ $(( $(date +%s) - start )) -lt "${BV_LINK_SECONDS:-100}" ]; do link_runs 1; done
  # Statistics are printed every 5 s; the next lines are taken, then the impairer's count.
  sleep 6
  local client_line server_line prediction status ping loss
  client_line="$(link_stats "$drive_data/logs/console.log" '[net] server ')"
  prediction="$(link_stats "$drive_data/logs/console.log" '[net] prediction:')"
  local server_log="$link_dir/logs/console.log"
  [ -n "$(link_stats "$server_log" '[net] client ')" ] || server_log="$link_dir/out.log"
  local client_mean server_mean
  client_mean="$(link_mean_rtt "$drive_data/logs/console.log" '[net] server ')"
  server_mean="$(link_mean_rtt "$server_log" '[net] client ')"
  server_line="$(link_stats "$server_log" '[net] client ')"
  read -r ping loss <<<"$(link_status)"
  # The server's log and the impairer's, for a reader of a failure.
  cp "$server_log" "$out/join-link.server.log" 2>/dev/null || true
  kill -TERM "$link_impairer_pid" 2>/dev/null || true
  wait "$link_impairer_pid" 2>/dev/null || true
  local report up_n up_d up_e down_n down_d down_e applied up_wn up_wd down_wn down_wd recent
  report="$(grep '^link_impairer done' "$link_dir/impairer.log" | tail -n 1)"
  cp "$link_dir/impairer.log" "$out/join-link.impairer.log" 2>/dev/null || true
  up_n="$(link_number "$report" '.*to-server \([0-9]*\) datagrams.*')"
  up_d="$(link_number "$report" '.*to-server [0-9]* datagrams, \([0-9]*\) dropped.*')"
  up_e="$(link_number "$report" '.*to-server [^;]*, \([0-9]*\) entries.*')"
  down_n="$(link_number "$report" '.*to-client \([0-9]*\) datagrams.*')"
  down_d="$(link_number "$report" '.*to-client [0-9]* datagrams, \([0-9]*\) dropped.*')"
  down_e="$(link_number "$report" '.*to-client [^;]*, \([0-9]*\) entries.*')"
  up_wn="$(link_number "$report" '.*to-server [^;]*newest \([0-9]*\) datagrams.*')"
  up_wd="$(link_number "$report" '.*to-server [^;]*newest [0-9]* datagrams: \([0-9]*\) dropped.*')"
  down_wn="$(link_number "$report" '.*to-client [^;]*newest \([0-9]*\) datagrams.*')"
  down_wd="$(link_number "$report" '.*to-client [^;]*newest [0-9]* datagrams: \([0-9]*\) dropped.*')"
  echo "playtest: join-link: $report"
  echo "playtest: join-link: client: $client_line"
  echo "playtest: join-link: client: $prediction; largest drawn jump $(field drawn_jump) m"
  echo "playtest: join-link: server: $server_line"
  echo "playtest: join-link: status: ping $ping, loss $loss %"
  play_step="join-link: the impairer's count"
  if [ -z "$up_n" ] || [ -z "$down_n" ] || [ "$((up_n + down_n))" -eq 0 ] || [ -z "$up_wn" ] || [ -z "$down_wn" ] ||
     [ "$((up_wn + down_wn))" -eq 0 ]; then
    play_fail "no report: $(tail -n 3 "$link_dir/impairer.log")"; drive_stop; net_stop; return 0
  fi
  applied="$(awk "BEGIN { print 100 * ($up_d + $down_d) / ($up_n + $down_n) }")"
  # The ends' loss figures average their newest 2048 packets each way, about a minute: they are
  # compared with the impairer's drops among its newest datagrams as many each way, so a link
  # whose loss changed during the run (a burst) is judged by the same stretch of it.
  recent="$(awk "BEGIN { print 100 * ($up_wd + $down_wd) / ($up_wn + $down_wn) }")"
  play_pass "$applied % of the datagrams dropped both ways; $recent % of the newest $up_wn and $down_wn"

  play_step="join-link: no correction of the player's tank above 1 m"
  if trace_test 'correction_max != "" && correction_max != "-" && correction_max <= 1.0'; then play_pass "largest $(field correction_max) m"
  else play_fail "largest correction $(field correction_max) m"; fi

  # A snap is what the player sees: the drawn tank jumping between two frames further than its
  # velocity took it (the correction above is the error at an acknowledged move, before the
  # replay and the smoothing).
  play_step="join-link: the player's drawn tank never jumps more than 2 m"
  if trace_test 'drawn_jump != "" && drawn_jump != "-" && drawn_jump <= 2.0'; then play_pass "largest jump $(field drawn_jump) m"
  else play_fail "largest jump $(field drawn_jump) m"; fi

  play_step="join-link: every single click fired one shot"
  if [ "$link_clicks_made" -ge 6 ] && [ "$link_clicks_fired" -eq "$link_clicks_made" ]; then
    play_pass "$link_clicks_fired of $link_clicks_made"
  else play_fail "$link_clicks_fired of $link_clicks_made fired:$link_click_faults"; fi

  local client_loss server_loss server_resends client_resends
  client_loss="$(link_number "$client_line" '.*, loss \([0-9.]*\) %.*')"
  client_resends="$(link_number "$client_line" '.*, resends \([0-9]*\).*')"
  server_loss="$(link_number "$server_line" '.*, loss \([0-9.]*\) %.*')"
  server_resends="$(link_number "$server_line" '.*, resends \([0-9]*\).*')"
  # A frame of several seconds (a machine too busy for the window's program) overflows the
  # client's socket and outlasts what one acknowledgement covers: losses the impairer never saw.
  # The longest gap between trace lines is told with the figures.
  local longest
  longest="$(awk '{ split($1, kv, "="); if (p != "" && kv[2] - p > g) g = kv[2] - p; p = kv[2] } END { printf "%.1f", g }' "$play_trace")"
  play_step="join-link: --net-stats loss within a point of the link's, both ends"
  if [ -n "$client_loss" ] && [ -n "$server_loss" ] && link_near "$client_loss" "$recent" 1 &&
     link_near "$server_loss" "$recent" 1; then play_pass "client $client_loss %, server $server_loss %, link $recent % of the newest datagrams"
  else play_fail "client ${client_loss:-?} %, server ${server_loss:-?} %, link $recent % of the newest datagrams (longest frame $longest s)"; fi
  # `status` shows whole numbers, and the server's own measure of the round trip (its
  # --net-stats). The client's includes the wait for its next frame: a packet waits for it both
  # ways, but the server samples the packet the client got last of a frame's, which waited least.
  # So the two ends' pings agree within 15 % and a frame of the window's program (Mesa is slow).
  # `status` samples the server's measure more recently than the minute's mean: within 15 % and
  # half a frame of it (at a round trip of 30 ms, 15 % alone is less than the frames' jitter).
  local frame_ms
  frame_ms="$(awk 'NR == 1 { for (i = 1; i <= NF; i++) { split($i, kv, "="); if (kv[1] == "t") t0 = kv[2]; if (kv[1] == "frame") f0 = kv[2] } }
    { for (i = 1; i <= NF; i++) { split($i, kv, "="); if (kv[1] == "t") t1 = kv[2]; if (kv[1] == "frame") f1 = kv[2] } }
    END { if (f1 > f0) printf "%.0f", 1000 * (t1 - t0) / (f1 - f0); else print 0 }' "$play_trace")"
  play_step="join-link: status shows the link's loss and the ping both ends measure"
  if [ -n "$loss" ] && [ "$loss" != "-" ] && link_near "$loss" "$recent" 1.5 && [ -n "$client_mean" ] &&
     [ -n "$server_mean" ] && link_near "$ping" "$server_mean" "0.15 * $server_mean + $frame_ms / 2" &&
     link_near "$server_mean" "$client_mean" "0.15 * $client_mean + $frame_ms"; then
    play_pass "ping $ping ms; --net-stats over the last minute: $server_mean ms at the server, $client_mean ms at the client (frames of $frame_ms ms); loss $loss %"
  else
    play_fail "ping ${ping:-?} ms; --net-stats ${server_mean:-?} ms at the server, ${client_mean:-?} ms at the client (frames of $frame_ms ms); loss ${loss:-?} % (link $recent % of the newest datagrams)"
  fi

  # A resend is owed to a loss either way: a reliable entry the impairer dropped, or a datagram
  # of the peer's dropped with the acknowledgement of an entry that did arrive.
  play_step="join-link: resends no more than the losses either way"
  if [ -n "$server_resends" ] && [ -n "$client_resends" ] && [ "$server_resends" -le $((down_e + up_d)) ] &&
     [ "$client_resends" -le $((up_e + down_d)) ]; then
    play_pass "server $server_resends for $down_e entries and $up_d acknowledgements lost, client $client_resends for $up_e and $down_d"
  else
    play_fail "server ${server_resends:-?} resends for $down_e entries and $up_d acknowledgements lost, client ${client_resends:-?} for $up_e and $down_d"
  fi
  drive_stop
  exec {link_console}>&-
  net_stop
}
