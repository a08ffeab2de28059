#!/usr/bin/env bash
# Installs what is missing, builds with AddressSanitizer and UndefinedBehaviorSanitizer and runs
# the whole suite through ctest, the replay of every fuzz target's corpus included.
set -euo pipefail
cd "$(dirname "$0")"
./tools/setup.sh
build=${BV_TEST_BUILD_DIR:-build-test}
# Let ccache share results between clones of the tree (paths are made relative to it).
export CCACHE_BASEDIR="$PWD" CCACHE_NOHASHDIR=1
# No test runs a benchmark, and a sanitized one measures nothing: the optimised build makes them.
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBV_SANITIZE=ON -DBV_WERROR=ON -DBV_TESTS=ON -DBV_BENCH=OFF
cmake --build "$build" -j"$(nproc)"
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
cd "$build"
ctest -j"$(nproc)" --output-on-failure --timeout 600
