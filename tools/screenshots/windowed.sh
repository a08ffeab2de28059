# shellcheck shell=bash
# The start shared by the windowed scripts (tools/screenshots.sh, tools/playtest.sh), sourced
# before anything runs: `windowed_start NAME INNER-VARIABLE PROGRAM... -- ARGS...` checks that the
# built programs and the X tools are there, then, unless INNER-VARIABLE is set, runs the calling
# script again with ARGS inside a virtual display of 1280 x 720 of its own (Xvfb).
windowed_start() {
  local name="$1" inner="$2" tool
  shift 2
  while [ $# -gt 0 ] && [ "$1" != "--" ]; do
    if [ ! -x "$1" ]; then echo "$name: $1 is missing (build with -DBV_TESTS=ON)" >&2; exit 1; fi
    shift
  done
  shift
  for tool in Xvfb xdotool xwd; do
    if ! command -v "$tool" >/dev/null; then echo "$name: $tool is missing (tools/setup.sh installs it)" >&2; exit 1; fi
  done
  [ -z "${!inner:-}" ] || return 0
  export "$inner=1"
  # Xvfb picks a free display number itself and writes it to -displayfd once it accepts
  # clients, so runs started at the same moment never share a display (the number xvfb-run -a
  # guesses from lock files can go to two of them, and one loses its display when the other ends).
  local number_file xvfb status
  number_file="$(mktemp)"
  Xvfb -displayfd 3 -screen 0 1280x720x24 -nolisten tcp 3>"$number_file" >/dev/null 2>&1 &
  xvfb=$!
  trap 'kill "$xvfb" 2>/dev/null || true' EXIT
  while [ ! -s "$number_file" ] && kill -0 "$xvfb" 2>/dev/null; do sleep 0.1; done
  if [ ! -s "$number_file" ]; then
    echo "$name: Xvfb ended before it opened a display" >&2
    rm -f "$number_file"
    exit 1
  fi
  export DISPLAY=":$(head -n 1 "$number_file")"
  rm -f "$number_file"
  set +e
  "$0" "$@"
  status=$?
  kill "$xvfb" 2>/dev/null
  wait "$xvfb" 2>/dev/null
  exit "$status"
}
