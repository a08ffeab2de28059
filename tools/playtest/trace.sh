# shellcheck shell=bash
# Reading the game's play trace (BV_PLAY_TRACE, docs/development.md), sourced by
# tools/playtest.sh after tools/screenshots/drive.sh. `play_start NAME [ARGS]` starts the program
# as `drive_start` does with its trace in $work/NAME.trace; the other functions read the last
# line of that trace. Every wait follows the trace (frames under Mesa can take seconds on a busy
# machine), never a fixed sleep alone.

play_trace=""
play_step=""     # the step being checked, for the messages
play_passed=()

# Cheap frames (the plain look, the game view drawn at half size): under Mesa a frame of the full
# look takes seconds on a busy machine, and the game runs at most eight ticks a frame.
play_settings="    graphics: GraphicsSettings(hdr: false, normal_maps: false, ssao: 0, shadows: 0,
                               dynamic_lights: false, glass_jar: false),"

play_start() {
  play_trace="$work/$1.trace"
  rm -f "$play_trace"
  local drive_more_settings="${drive_more_settings:-}
$play_settings" drive_more_video="        render_scale: 0.5,"
  BV_PLAY_TRACE="$play_trace" drive_start "$@"
}

# settled FIELD [SECONDS]: the field's value once three frames in a row agree on it (within a
# hundredth); the last value when SECONDS (default 120) pass first.
settled() {
  local limit=$(( ${2:-120} * 5 )) last="" same=0 frame="" now f
  for _ in $(seq "$limit"); do
    f="$(field frame)"
    if [ "$f" != "$frame" ]; then
      frame="$f"
      now="$(field "$1")"
      if [ -n "$last" ] && awk "BEGIN { d = $now - $last; exit !(d < 0.01 && d > -0.01) }"; then
        same=$((same + 1))
      else
        same=0
      fi
      last="$now"
      if [ $same -ge 2 ]; then break; fi
    fi
    sleep 0.2
  done
  echo "$last"
}

# The last whole line of the trace. The game writes a line at a time, but a reader can catch one
# half written (the file grows a page at a time), which holds only its first fields: that one is
# not read until it is whole.
trace_line() {
  local text
  # (The dot keeps the last line break, which $(...) would drop.)
  text="$(tail -n 2 "$play_trace" 2>/dev/null; echo .)"
  text="${text%.}"
  if [[ "$text" == *$'\n' ]]; then
    text="${text%$'\n'}"
    printf '%s\n' "${text##*$'\n'}"
  elif [[ "$text" == *$'\n'* ]]; then
    printf '%s\n' "${text%%$'\n'*}"
  fi
}

# field NAME [LINE]: the value of NAME in LINE (default: the last line); empty when absent.
field() {
  local line="${2-$(trace_line)}"
  sed -n "s/.*\\b$1=\\([^ ]*\\).*/\\1/p" <<<"$line"
}

# trace_is NAME VALUE: the last line has NAME=VALUE.
trace_is() { [ "$(field "$1")" = "$2" ]; }

# trace_test AWK-CONDITION: the condition holds for the last line's fields (awk variables named
# after the fields, numbers where they are numbers), e.g. trace_test 'slide == 3'.
trace_test() {
  local line; line="$(trace_line)"
  [ -n "$line" ] || return 1
  awk "BEGIN { $(trace_awk_vars "$line") exit !($1) }" </dev/null 2>/dev/null
}

# The fields that hold texts: compared as texts even when they read like numbers (a solo score
# "0000100" is not 100).
trace_texts=" size screen canvas turn phase weapon score "

# The fields of LINE as awk assignments (texts, and values that are not numbers, quoted).
trace_awk_vars() {
  local word name value out=""
  for word in $1; do
    name="${word%%=*}"; value="${word#*=}"
    if [[ "$trace_texts" != *" $name "* && "$value" =~ ^-?[0-9]+(\.[0-9]+)?$ ]]; then out+="$name = $value; "
    else out+="$name = \"$value\"; "; fi
  done
  printf '%s' "$out"
}

# trace_lines: the number of whole lines in the trace, to read what came after with trace_since.
trace_lines() { wc -l <"$play_trace"; }
# trace_since N: the whole lines after the first N.
trace_since() { head -n "$(trace_lines)" "$play_trace" | tail -n +$(($1 + 1)); }


# wait_trace SECONDS AWK-CONDITION: polls the trace until the condition holds.
wait_trace() { wait_for "$1" trace_test "$2"; }

# trace_frames N: waits until the game has drawn N more frames (60 s at most).
trace_frames() {
  local from; from="$(field frame)"
  wait_trace 60 "frame >= ${from:-0} + $1" || true
}

play_fail() {
  drive_fail "$play_step: $*"
  echo "  last trace line: $(trace_line)" >&2
}

play_pass() {
  play_passed+=("$play_step")
  echo "playtest: ok: $play_step${1:+ ($1)}"
}

# check STEP SECONDS AWK-CONDITION [DETAIL]: one step that passes when the trace comes to hold
# the condition within SECONDS.
check() {
  play_step="$1"
  if wait_trace "$2" "$3"; then play_pass "${4:-}"; return 0; fi
  play_fail "the trace did not come to hold: $3"
  return 1
}

# while_alive SECONDS AWK-CONDITION: waits until the condition holds or the player's tank is no
# longer in play (destroyed, or the round over); true when the condition came with the tank in
# play. A check on a destroyed tank gives up at once instead of waiting out its limit.
while_alive() {
  wait_trace "$1" "($2) || phase != \"play\"" || return 1
  trace_test "phase == \"play\" && ($2)"
}

# hold KEY SECONDS-LIMIT AWK-CONDITION: holds KEY down until the condition holds (or the limit
# passes, or the tank leaves play), then lets it go. True when the condition came.
hold() {
  local key="$1" limit="$2" cond="$3" ok=1
  xdotool keydown "$key"
  if while_alive "$limit" "$cond"; then ok=0; fi
  xdotool keyup "$key"
  return $ok
}
