#!/usr/bin/env bash
# Installs what is missing, makes a release build and runs openbv with the given arguments.
set -euo pipefail
cd "$(dirname "$0")"
./tools/setup.sh >&2
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBV_TESTS=OFF -DBV_BENCH=OFF >&2
cmake --build build --target openbv -j"$(nproc)" >&2
exec ./build/openbv "$@"
