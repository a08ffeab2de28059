#!/usr/bin/env bash
# Measures what a clean `./test.sh` costs on a small machine: clones the tree into a temporary
# folder, runs its ./test.sh pinned to two cores with the compiler cache off and a fresh build
# folder, then prints the configure, build and test times and the ten slowest translation units.
#
#   tools/build-time.sh [CORES]     CORES is a taskset list, "0,1" unless given
#
# Run it on an otherwise idle machine: the figure is only worth what the machine gives it.
set -euo pipefail
cores=${1:-0,1}
src=$(git -C "$(dirname "$0")/.." rev-parse --show-toplevel)
work=$(mktemp -d "${TMPDIR:-/tmp}/bv-build-time.XXXXXX")
trap 'rm -rf "$work"' EXIT

git clone --quiet --no-hardlinks "$src" "$work/tree"
cd "$work/tree"
echo "build-time: $(git rev-parse --short HEAD) on cores $cores ($(nproc --all) on the machine), cache off"

# Each line of the run gets the time it was printed, so the phases can be told apart afterwards.
export CCACHE_DISABLE=1 BV_TEST_BUILD_DIR=build-time
start=$EPOCHREALTIME
set +e
taskset -c "$cores" ./test.sh 2>&1 | while IFS= read -r line; do
  printf '%s %s\n' "$EPOCHREALTIME" "$line"
done > "$work/run.log"
status=${PIPESTATUS[0]}
set -e
end=$EPOCHREALTIME

# Phase borders: the first ninja step starts the build, ctest's banner starts the tests.
build_at=$(awk '$2 ~ /^\[1\// {print $1; exit}' "$work/run.log")
test_at=$(awk '$2 == "Test" && $3 == "project" {print $1; exit}' "$work/run.log")
minutes() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%5.1f min", (b - a) / 60 }'; }
echo "configure $(minutes "$start" "${build_at:-$end}")"
[ -n "$build_at" ] && echo "build     $(minutes "$build_at" "${test_at:-$end}")"
[ -n "$test_at" ] && echo "test      $(minutes "$test_at" "$end")"
echo "total     $(minutes "$start" "$end")"
tail -n 3 "$work/run.log" | cut -d' ' -f2-
# The whole run's output outlives the clone, for a reader of a failure.
log="${TMPDIR:-/tmp}/build-time.log"
cut -d' ' -f2- "$work/run.log" > "$log"
echo "the run's output: $log"

# .ninja_log: start and end in milliseconds, then the output's mtime and path.
if [ -f build-time/.ninja_log ]; then
  echo "slowest translation units:"
  awk -F'\t' 'NR > 1 && $4 ~ /\.o$/ { printf "%8.1f s  %s\n", ($2 - $1) / 1000, $4 }' build-time/.ninja_log |
    sort -rn | head -n 10
fi
exit "$status"
