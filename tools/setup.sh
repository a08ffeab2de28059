#!/usr/bin/env bash
# Installs every Debian package that the build, the tests and the program need.
# Idempotent: does nothing when all packages are present.
set -euo pipefail

PACKAGES=(
  build-essential cmake ninja-build ccache pkg-config git lld
  libgtest-dev libgmock-dev libbenchmark-dev libfmt-dev libexpected-dev
  clang-14 libclang-rt-14-dev
  nlohmann-json3-dev libicu-dev
  rapidjson-dev
  libsdl2-dev libepoxy-dev libegl-dev libgl-dev libegl-mesa0 libgl1-mesa-dri libvorbis-dev
  libstb-dev zlib1g-dev
  xvfb xauth xdotool x11-apps x11-utils libx11-dev openbox python3 libxtst6
  libdbus-1-dev dbus-daemon
  appstream desktop-file-utils
  file lintian
  fonts-jura
  fonts-league-spartan
  fonts-dejavu-core
)

# Build-time tools of the content generators in tools/content/, installed only with --content;
# their output is committed, so a normal build never needs them.
CONTENT_PACKAGES=(
  espeak-ng
)
if [ "${1:-}" = "--content" ]; then
  PACKAGES+=("${CONTENT_PACKAGES[@]}")
fi

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

if [ "$(id -u)" -ne 0 ]; then
  echo "setup: missing packages: ${missing[*]}" >&2
  echo "setup: run as root (or install them) and try again" >&2
  exit 1
fi

echo "setup: installing ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
apt-get update -qq
apt-get install -y --no-install-recommends "${missing[@]}"
