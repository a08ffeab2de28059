#!/usr/bin/env bash
# Regenerates the program's own sounds: assets/sound/music/spacefighter.ogg and the seven
# announcer lines assets/sound/voice/voc*.ogg. Needs espeak-ng (tools/setup.sh --content).
# The output is committed; running this twice gives identical files.
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
build="$root/build-content"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DBV_TESTS=OFF -DBV_BENCH=OFF >/dev/null
cmake --build "$build" --target content_sounds --parallel "${BV_JOBS:-$(nproc)}"
"$build/content_sounds" "$root/assets"
