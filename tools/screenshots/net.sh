# shellcheck shell=bash
# The network screens in the program's window (sourced by tools/screenshots.sh after drive.sh).
# A master server and two dedicated servers run on this machine, on ports chosen at run time,
# and talk over loopback: "Loopback Arena", whose name carries control characters, a line break
# and more text than a table row holds, and "Password Pit", which asks for a password. The
# program starts with that master server set, and the script walks it with real keys and clicks:
#   net-browser      the server browser listing both servers
#   net-host         the Host tab of the On-line page
#   net-password     the password dialog with a typed password (masked)
#   net-loading      the loading screen of the joined server's game
#   net-joined       the game of "Password Pit", joined from the browser with its password
# net_stop ends every server it started; screenshots.sh calls it on exit.

net_pids=()
net_master_port=""

net_stop() {
  local p
  for p in "${net_pids[@]}"; do
    if kill -0 "$p" 2>/dev/null; then kill -TERM "$p" 2>/dev/null || true; wait "$p" 2>/dev/null || true; fi
  done
  net_pids=()
}

# A port from 20000 to 59999 chosen at random: the master tries again when it is taken, and a
# dedicated server takes the next free one of ten by itself.
net_some_port() { echo $((20000 + RANDOM % 40000)); }

# The master prints the address it listens on, or stops with the reason.
net_master_up() { grep -q ":$net_master_port\$" "$1" || ! kill -0 "$2" 2>/dev/null; }

# net_start_master LOG: a master server; sets net_master_port.
net_start_master() {
  local log="$1" p _
  for _ in 1 2 3 4 5; do
    net_master_port="$(net_some_port)"
    "$exe" --master --port "$net_master_port" >"$log" 2>&1 &
    p=$!
    net_pids+=("$p")
    if wait_for 10 net_master_up "$log" "$p" && grep -q ":$net_master_port\$" "$log"; then return 0; fi
  done
  drive_fail "net: the master server did not start: $(cat "$log")"
  return 1
}

# net_start_dedicated DIR NAME PASSWORD: a dedicated server on bv1_5 with the data folder DIR,
# until the master server lists it.
net_start_dedicated() {
  local dir="$1" name="$2" password="$3"
  mkdir -p "$dir"
  cat > "$dir/settings.ron" <<RON
#![enable(implicit_some)]
Settings(
    net: NetSettings(port_mapping: false),
    server: ServerSettings(name: "$name", password: "$password", display_on_master: "Always"),
)
RON
  ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0" \
    "$exe" --dedicated --no-sound --quiet --port "$(net_some_port)" --assets "$tree" --data "$dir" \
    --mission bv1_5 --master-server "127.0.0.1:$net_master_port" </dev/null >"$dir/out.log" 2>&1 &
  net_pids+=("$!")
  if ! wait_for 120 grep -qs "^Master server 127.0.0.1:$net_master_port: listed" "$dir/logs/console.log"; then
    drive_fail "net: the master server did not list the dedicated server of $dir"
    cat "$dir/out.log" "$dir/logs/console.log" >&2 2>/dev/null || true
    return 1
  fi
}

# The joined player is still in the game: the program has not seen its link end since the
# server accepted it (the refusal that asked for the password comes before), and the password
# server has not dropped it.
net_still_joined() {
  local server="$work/net/pit/logs/console.log"
  if ! drive_alive || sed -n '/^Connection accepted/,$p' "$drive_data/logs/console.log" | grep -q "^Connection ended" ||
     grep -q "^Client [0-9]* dropped" "$server" 2>/dev/null; then
    drive_fail "net: the player did not stay in the joined game"
    grep -i "connect\|dropped\|timeout" "$drive_data/logs/console.log" "$server" >&2 || true
  fi
}

net_servers() {
  local dir="$work/net"
  mkdir -p "$dir"
  net_start_master "$dir/master.log" || return 1
  net_start_dedicated "$dir/arena" \
    'Loopback Arena\u{1b}[31m\u{7}\u{9b}\nwith a name far longer than any row of the table holds' "" || return 1
  net_start_dedicated "$dir/pit" "Password Pit" "tread" || return 1
}

# The browser (sorted by name: the arena first, the pit second), the Host tab, then the pit
# joined with its password. `--short` takes the browser and the password dialog and ends once
# the server has taken the password; the whole run waits for the game, pictures it once it
# draws, and fails when the player is not in it or either side ended the link.
net_pictures() {
  local short="${1:-0}"
  if ! net_servers; then net_stop; return 0; fi
  drive_start net --master-server "127.0.0.1:$net_master_port" || { net_stop; return 0; }
  type_text "Ada"
  key Return
  # The tutorial prompt of a new player: Skip.
  drive_until screen TutorialPrompt 120 net || true
  click 656 478
  click "${mode_online[@]}"
  # The first visit asks the master server, then each server it lists: the answers come in over
  # the next seconds of the session's ticks, which run only as frames are drawn.
  sleep 4
  drive_drawn 10 120 || true
  hover 600 480
  shot net-browser
  if [ "$short" -eq 0 ]; then
    click 178 150
    hover 600 620
    shot net-host
    click 93 150
  fi
  click 300 339
  click "${bottom_right[@]}"
  type_text "tread"
  shot net-password
  # The whole run pictures the joined game's loading screen, held before its scene is built.
  if [ "$short" -eq 0 ]; then load_hold scene; fi
  key Return
  if ! wait_for 60 drive_logged "Connection accepted"; then
    drive_fail "net: the password server did not take the player"
    grep -i "connect\|password\|refused" "$drive_data/logs/console.log" >&2 || true
  elif [ "$short" -eq 0 ]; then
    if load_held scene; then shot net-loading || true; fi
    load_release scene
    if wait_for 300 drive_logged "Initial Control Object"; then
      # The first frames of a game take seconds under a software renderer.
      drive_drawn 2 300 || true
      sleep "${BV_SCREENSHOT_WAIT:-4}"
      drive_drawn 1 120 || true
      shot net-joined
      net_still_joined
    else
      drive_fail "net: the joined game did not start"
      grep -i "connect\|timeout\|refused" "$drive_data/logs/console.log" >&2 || true
    fi
  fi
  drive_stop
  net_stop
}
