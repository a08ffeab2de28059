#!/usr/bin/env bash
# Installs a build into a temporary prefix and checks what a desktop and a player get from it:
#   tools/install_check.sh BUILD APP_ID                      cmake --install into a prefix
#   tools/install_check.sh BUILD APP_ID --package VERSION    the build's Debian package
# the program, the desktop entry named after the application id (its icon and window class), the
# icon, the AppStream metainfo (validated with desktop-file-validate and appstreamcli where they
# are installed), the copyright and changelog files, the program's own asset files where the
# installed program finds them, and the installed program started from the prefix: its help, an
# import of a synthetic install and a dedicated server on the imported tree, answering its
# console and shutting down in order.
# With --package, cpack makes the Debian package of BUILD into a temporary folder; its fields,
# its control files, its stripped program and its dependencies (every library the program links
# named in Depends, and all of Depends installed here) are checked, lintian must find no error,
# and the package is unpacked into a temporary root (never installed) for the checks above.
set -euo pipefail

if [ $# -ne 2 ] && { [ $# -ne 4 ] || [ "$3" != --package ]; }; then
  echo "usage: tools/install_check.sh BUILD APP_ID [--package VERSION]" >&2
  exit 2
fi
build="$(cd "$1" && pwd)"
app="$2"
version="${4:-}"
name="install"
[ -z "$version" ] || name="package"
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
work="$(mktemp -d)"
server=""
cleanup() {
  if [ -n "$server" ] && kill -0 "$server" 2>/dev/null; then kill -KILL "$server" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT
fail() {
  echo "$name: $*" >&2
  exit 1
}
# A sanitized build reports leaks at a fatal exit; the checks here are about the install.
export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0"

# The package that owns a library file, or nothing; the database names a file under /lib or
# /usr/lib as its package ships it, which on a merged /usr may differ from the path found.
owner_of() {
  local path
  for path in "$1" "${1#/usr}" "/usr$1"; do
    dpkg-query -S "$path" 2>/dev/null | sed -n '/^diversion /d; s/^\([^:,]*\)\(:[^:]*\)\?: .*/\1/p' | head -1 | grep . && return
  done
  return 0
}

# Makes the Debian package, checks it as a file and unpacks it into $work/root.
check_package() {
  local arch deb field maintainer depends names lib path owner line
  arch="$(dpkg --print-architecture)"
  # BV_PACKAGE_COMPRESSION packs with another compressor than the build's (a sanitized build's
  # package is never shipped, and xz takes most of the time of making it).
  cpack --config "$build/CPackConfig.cmake" -G DEB -B "$work/deb" \
    ${BV_PACKAGE_COMPRESSION:+-D "CPACK_DEBIAN_COMPRESSION_TYPE=$BV_PACKAGE_COMPRESSION"} >"$work/cpack.log" 2>&1 ||
    fail "cpack failed: $(tail -20 "$work/cpack.log")"
  deb="$work/deb/openbv_${version}_${arch}.deb"
  [ -f "$deb" ] || fail "cpack made no ${deb##*/}: $(cd "$work/deb" && echo *.deb)"

  for field in "Package=openbv" "Version=$version" "Architecture=$arch" "Section=games" "Priority=optional"; do
    [ "$(dpkg-deb -f "$deb" "${field%%=*}")" = "${field#*=}" ] ||
      fail "the package's ${field%%=*} is '$(dpkg-deb -f "$deb" "${field%%=*}")', not '${field#*=}'"
  done
  maintainer="$(dpkg-deb -f "$deb" Maintainer)"
  [[ "$maintainer" =~ ^[^\<]+\ \<[^@\ ]+@[^\>\ ]+\>$ ]] || fail "the package's maintainer is '$maintainer'"
  [ "$(dpkg-deb -f "$deb" Description | wc -l)" -gt 1 ] || fail "the package has no long description"
  # No maintainer scripts and no configuration files: removing the package leaves nothing.
  [ "$(dpkg-deb --ctrl-tarfile "$deb" | tar -t | grep -vx '\./' | sort | tr '\n' ' ')" = "./control ./md5sums " ] ||
    fail "the package's control files are $(dpkg-deb --ctrl-tarfile "$deb" | tar -t | tr '\n' ' ')"

  command -v lintian >/dev/null || fail "lintian is not installed (tools/setup.sh)"
  lintian --fail-on error --tag-display-limit 0 "$deb" >"$work/lintian.log" 2>&1 ||
    fail "lintian finds errors in the package: $(cat "$work/lintian.log")"
  sed 's/^/lintian: /' "$work/lintian.log"

  dpkg-deb -x "$deb" "$work/root"
  exe="$work/root/usr/games/openbv"
  [ -x "$exe" ] || fail "usr/games/openbv is missing"
  if readelf -S "$exe" | grep -q '\.debug_info'; then fail "usr/games/openbv is not stripped"; fi

  # Every library the program links comes from a package that Depends names; all of Depends is
  # installed here, so apt would install nothing else.
  depends="$(dpkg-deb -f "$deb" Depends)"
  names=" $(echo "$depends" | tr ',|' '\n\n' | sed -E 's/\(.*\)//; s/:[a-z0-9]+//; s/ //g' | tr '\n' ' ') "
  while read -r lib; do
    path="$(ldd "$exe" | awk -v lib="$lib" '$1 == lib { print ($2 == "=>" ? $3 : $1) }')"
    [ -n "$path" ] && [ -e "$path" ] || fail "usr/games/openbv links $lib, which is not found"
    owner="$(owner_of "$path")"
    [ -n "$owner" ] || owner="$(owner_of "$(realpath "$path")")"
    [ -n "$owner" ] || fail "no package owns $path, which usr/games/openbv links"
    [[ "$names" == *" $owner "* ]] || fail "usr/games/openbv links $lib of $owner, which Depends does not name: $depends"
  done < <(objdump -p "$exe" | awk '$1 == "NEEDED" { print $2 }')
  apt-get -s -o Debug::NoLocking=1 --no-install-recommends install "$deb" >"$work/apt.log" 2>&1 ||
    fail "apt-get refuses the package: $(cat "$work/apt.log")"
  while read -r line; do
    [[ "$line" == "Inst openbv "* ]] || fail "the package's dependencies are not all installed: $line"
  done < <(grep '^Inst ' "$work/apt.log")

  prefix="$work/root/usr"
  program="games/openbv"
}

if [ -n "$version" ]; then
  check_package
else
  prefix="$work/prefix"
  program="bin/openbv"
  cmake --install "$build" --prefix "$prefix" >"$work/install.log" || fail "cmake --install failed: $(cat "$work/install.log")"
fi

exe="$prefix/$program"
desktop="$prefix/share/applications/$app.desktop"
metainfo="$prefix/share/metainfo/$app.metainfo.xml"
icon="$prefix/share/icons/hicolor/256x256/apps/$app.png"
own="$prefix/share/openbv/assets"
[ -x "$exe" ] || fail "$program is missing"
doc="$prefix/share/doc/openbv"
for f in "$desktop" "$metainfo" "$icon" "$own/missions/catalog.ron" "$own/data/binds.ron" "$doc/copyright" \
         "$doc/changelog.gz"; do
  [ -f "$f" ] || fail "${f#"$prefix"/} is missing"
done
[ -z "$version" ] || [ "$(gzip -dc "$doc/changelog.gz" | sed -n '1s/^openbv (\([^)]*\)).*/\1/p')" = "$version" ] ||
  fail "the changelog's last entry is not of version $version"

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
echo "$name: $prefix checked"
