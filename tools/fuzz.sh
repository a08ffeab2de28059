#!/usr/bin/env bash
# Builds one fuzz target with clang's libFuzzer and the sanitizers, and runs it.
# usage: tools/fuzz.sh TARGET SECONDS
# The committed corpus fuzz/TARGET/corpus is read as seed; new inputs go to build-fuzz/corpus/TARGET.
set -euo pipefail
cd "$(dirname "$0")/.."
if [ $# -ne 2 ]; then
  echo "usage: tools/fuzz.sh TARGET SECONDS" >&2
  exit 2
fi
target=$1
seconds=$2
./tools/setup.sh
CC=clang-14 CXX=clang++-14 cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DBV_FUZZ=ON -DBV_SANITIZE=ON -DBV_TESTS=OFF -DBV_BENCH=OFF
cmake --build build-fuzz --target "fuzz_$target" -j"$(( $(nproc) < 4 ? $(nproc) : 4 ))"
mkdir -p "build-fuzz/corpus/$target"
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
exec "build-fuzz/fuzz/fuzz_$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
  "build-fuzz/corpus/$target" "fuzz/$target/corpus"
