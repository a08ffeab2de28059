#!/usr/bin/env bash
# Installs a build into a temporary prefix and checks what a desktop and a player get from it:
#   tools/install_check.sh BUILD APP_ID
# the program, the desktop entry named after the application id (its icon and window class), the
# icon, the AppStream metainfo (validated with desktop-file-validate and appstreamcli where they
# are installed), the program's own asset files where the installed program finds them, and the
# installed program started from the prefix: its help, an import of a synthetic install and a
# dedicated server on the imported tree, answering its console and shutting down in order.
set -euo pipefail

if [ $# -ne 2 ]; then
  echo "usage: tools/install_check.sh BUILD APP_ID" >&2
  exit 2
fi
build="$(cd "$1" && pwd)"
app="$2"
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
work="$(mktemp -d)"
server=""
cleanup() {
  if [ -n "$server" ] && kill -0 "$server" 2>/dev/null; then kill -KILL "$server" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT
fail() {
  echo "install: $*" >&2
  exit 1
}
# A sanitized build reports leaks at a fatal exit; the checks here are about the install.
export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0"

prefix="$work/prefix"
cmake --install "$build" --prefix "$prefix" >"$work/install.log" || fail "cmake --install failed: $(cat "$work/install.log")"

exe="$prefix/bin/openbv"
desktop="$prefix/share/applications/$app.desktop"
metainfo="$prefix/share/metainfo/$app.metainfo.xml"
icon="$prefix/share/icons/hicolor/256x256/apps/$app.png"
own="$prefix/share/openbv/assets"
[ -x "$exe" ] || fail "bin/openbv is missing"
for f in "$desktop" "$metainfo" "$icon" "$own/missions/catalog.ron" "$own/data/binds.ron"; do
  [ -f "$f" ] || fail "${f#"$prefix"/} is missing"
done

# The desktop entry starts the program, names the icon installed beside it and matches the
# window by the class the window sets; the metainfo names the entry.
grep -qx "Exec=openbv" "$desktop" || fail "the desktop entry does not start openbv"
grep -qx "Icon=$app" "$desktop" || fail "the desktop entry does not name the icon $app"
grep -qx "StartupWMClass=$app" "$desktop" || fail "the desktop entry's window class is not $app"
grep -q "<id>$app</id>" "$metainfo" || fail "the metainfo's id is not $app"
grep -q "<launchable type=\"desktop-id\">$app.desktop</launchable>" "$metainfo" ||
  fail "the metainfo does not name the desktop entry"
# A 256 x 256 PNG: the signature, then the header chunk's width and height.
[ "$(od -An -tx1 -N24 "$icon" | tr -d ' \n')" = "89504e470d0a1a0a0000000d494844520000010000000100" ] ||
  fail "the icon is not a 256 x 256 PNG"

validated=0
if command -v desktop-file-validate >/dev/null; then
  desktop-file-validate "$desktop" || fail "desktop-file-validate refused the desktop entry"
  validated=1
fi
if command -v appstreamcli >/dev/null; then
  appstreamcli validate --no-net "$metainfo" >"$work/appstream.log" 2>&1 ||
    fail "appstreamcli refused the metainfo: $(cat "$work/appstream.log")"
  validated=1
fi
[ "$validated" = 1 ] || fail "neither desktop-file-validate nor appstreamcli is installed (tools/setup.sh)"

# From here on the installed program runs in a folder of its own with a fresh data folder.
cd "$work"
export HOME="$work/home" XDG_DATA_HOME="$work/xdg"
unset BV_ASSETS
mkdir -p "$HOME"

status=0
"$exe" --help >"$work/help.out" 2>"$work/help.err" || status=$?
[ "$status" = 2 ] || fail "openbv --help ended with status $status"
grep -q "^usage: openbv " "$work/help.err" || fail "openbv --help printed no usage: $(cat "$work/help.err")"

# Without an imported tree the program plays from its own installed files and says that they
# hold no game (an imported tree in the source checkout it was built from comes first).
expected="$own"
checkout_tree="$here/gamedata"
if [ -f "$checkout_tree/missions/bv1_1.ron" ] && [ -f "$checkout_tree/data/tanks.ron" ] &&
   [ -f "$checkout_tree/models/tanks/tank01.dts" ]; then
  expected="$checkout_tree"
fi
status=0
"$exe" --dedicated --mission bv1_1 --data "$work/empty-data" </dev/null >"$work/none.out" 2>"$work/none.err" || status=$?
[ "$status" = 1 ] || fail "a dedicated server without game data ended with status $status"
grep -qF "$expected: no game data" "$work/none.err" ||
  fail "a dedicated server without game data did not name $expected: $(cat "$work/none.err")"

# The import writes the installed program's own files and a synthetic install's art.
"$build/synthetic_install" "$work/brimvale" >/dev/null
tree="$work/gamedata"
"$exe" --import "$work/brimvale" --assets "$tree" --data "$work/data" >"$work/import.out" 2>"$work/import.err" ||
  fail "the import failed: $(tail -5 "$work/import.err")"
grep -q "files written to $tree\$" "$work/import.out" || fail "the import said: $(cat "$work/import.out")"

# A dedicated server on the imported tree: listening, answering its console, and shut down in
# order by "quit". It never maps a router port nor registers with a master.
mkdir -p "$work/data"
cat >"$work/data/settings.ron" <<'RON'
#![enable(implicit_some)]
Settings(
    net: NetSettings(port_mapping: false),
    server: ServerSettings(display_on_master: "Never"),
)
RON
mkfifo "$work/console"
"$exe" --dedicated --no-sound --port "$((20000 + RANDOM % 40000))" --assets "$tree" --data "$work/data" \
  --mission bv1_1 <"$work/console" >"$work/server.out" 2>"$work/server.err" &
server=$!
exec 3>"$work/console"
for _ in $(seq 1 600); do
  grep -q "^dedicated server listening on " "$work/server.out" && break
  kill -0 "$server" 2>/dev/null || break
  sleep 0.2
done
grep -q "^dedicated server listening on " "$work/server.out" ||
  fail "the dedicated server did not start: $(cat "$work/server.err" "$work/server.out")"
echo "echo installed" >&3
echo "quit" >&3
exec 3>&-
status=0
wait "$server" || status=$?
server=""
[ "$status" = 0 ] || fail "the dedicated server ended with status $status: $(tail -5 "$work/server.err")"
grep -q "^installed\$" "$work/server.out" || fail "the dedicated server's console did not answer: $(cat "$work/server.out")"
echo "install: $prefix checked"
