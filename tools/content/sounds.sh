#!/bin/sh
# Regenerates the program's own sounds: assets/sound/music/spacefighter.ogg and the seven
# announcer lines assets/sound/voice/voc*.ogg. Needs espeak-ng (tools/setup.sh --content).
# Builds the generator in build-content/ (a release build) and runs it; the output is
# committed, so a normal build never runs it. Two runs give the same files.
set -eu
root=$(cd "$(dirname "$0")/../.." && pwd)
cd "$root"
cmake -S . -B build-content -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBV_TESTS=OFF -DBV_BENCH=OFF >/dev/null
cmake --build build-content --target bv_content_sounds -j "${JOBS:-2}"
build-content/bv_content_sounds "$root/assets"
