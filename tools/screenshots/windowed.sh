# shellcheck shell=bash
# The start shared by the windowed scripts (tools/screenshots.sh, tools/playtest.sh), sourced
# before anything runs: `windowed_start NAME INNER-VARIABLE PROGRAM... -- ARGS...` checks that the
# built programs and the X tools are there, then, unless INNER-VARIABLE is set, runs the calling
# script again with ARGS inside a virtual display of 1280 x 720 (xvfb-run).
windowed_start() {
  local name="$1" inner="$2" f tool
  shift 2
  while [ $# -gt 0 ] && [ "$1" != "--" ]; do
    if [ ! -x "$1" ]; then echo "$name: $1 is missing (build with -DBV_TESTS=ON)" >&2; exit 1; fi
    shift
  done
  shift
  for tool in xvfb-run xdotool xwd; do
    if ! command -v "$tool" >/dev/null; then echo "$name: $tool is missing (tools/setup.sh installs it)" >&2; exit 1; fi
  done
  if [ -z "${!inner:-}" ]; then
    export "$inner=1"
    exec xvfb-run -a -s "-screen 0 1280x720x24" "$0" "$@"
  fi
}
