#!/bin/sh
# Checks of the Debian package that `make deb` builds.
#   check_package.sh control|files|lintian|install DEB RELEASE_BUILD_DIR
set -eu
what=$1 deb=$(realpath "$2") build=$3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }
[ -f "$deb" ] || fail "no package at $deb"

case $what in
control)
  dpkg-deb -f "$deb" > "$work/control"
  cat "$work/control"
  field() { sed -n "s/^$1: //p" "$work/control"; }
  [ "$(field Package)" = quelmar ] || fail "Package"
  [ "$(field Section)" = utils ] || fail "Section"
  [ "$(field Architecture)" = "$(dpkg --print-architecture)" ] || fail "Architecture"
  # Depends as dpkg-shlibdeps found them, with the Qt libraries the programs link, and the
  # workbook's library, which is loaded rather than linked.
  for lib in libc6 libstdc++6 libqt6core6 libqt6gui6 libqt6widgets6 libxlsxwriter4; do
    field Depends | tr ',' '\n' | sed 's/^ *//; s/ .*//' | grep -qxF "$lib" ||
      fail "Depends lacks $lib"
  done
  # The web page's server is header-only (Boost): no library of its own to depend on.
  field Depends | grep -q httplib && fail "Depends has cpp-httplib"
  for pkg in fonts-noto-cjk qt6-qpa-plugins; do
    field Recommends | grep -q "$pkg" || fail "Recommends lacks $pkg"
  done
  # A synopsis and an extended description.
  [ "$(grep -c '^ ' "$work/control")" -ge 3 ] || fail "no extended description"
  ;;
files)
  # The package holds what `cmake --install` puts in place, nothing less and
  # nothing more: programs that land later are compared the same way.
  DESTDIR="$work/root" cmake --install "$build" --prefix /usr >/dev/null
  (cd "$work/root" && find . -type f -o -type l | sed 's|^\./|/|' | sort) > "$work/installed"
  dpkg-deb --fsys-tarfile "$deb" | tar -t | sed 's|^\./|/|' | grep -v '/$' | sort > "$work/packaged"
  diff -u "$work/installed" "$work/packaged" || fail "package and install differ"
  cat "$work/packaged"
  # Every executable stripped and hardened.
  dpkg-deb -x "$deb" "$work/pkg"
  for exe in "$work"/pkg/usr/bin/*; do
    name=${exe##*/}
    file -b "$exe" | grep -q 'pie executable.*, stripped$' || fail "$name: not a stripped PIE"
    readelf -lW "$exe" | grep -q GNU_RELRO || fail "$name: no RELRO"
    readelf -dW "$exe" | grep -q 'FLAGS.*BIND_NOW\|FLAGS_1.*NOW' || fail "$name: not bound now"
    [ -f "$work/pkg/usr/share/man/man1/$name.1.gz" ] || fail "$name: no manual page"
  done
  ;;
lintian)
  lintian --fail-on error,warning --info --allow-root "$deb"
  ;;
install)
  # Leaves the machine as it was: apt only simulates, the programs run from
  # a copy of the package's files.
  apt-get install --simulate --no-install-recommends "$deb" > "$work/apt" 2>&1 ||
    { cat "$work/apt"; fail "apt cannot resolve the package's dependencies"; }
  grep -E '^(Inst|Conf) quelmar ' "$work/apt" || { cat "$work/apt"; fail "apt would not install it"; }
  dpkg-deb -x "$deb" "$work/pkg"
  for exe in "$work"/pkg/usr/bin/*; do
    name=${exe##*/}
    out=$(env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "$exe" --version) ||
      fail "$name --version failed"
    echo "$out" | head -n 1 | grep -q "^$name .*$(dpkg-deb -f "$deb" Version)\$" ||
      fail "$name --version: $out"
    echo "$out" | head -n 1
  done
  # The workbook's library is loaded when a workbook is written, not linked: the packaged command
  # still writes one.
  : > "$work/empty.txt"
  "$work/pkg/usr/bin/quelmar-standings" --format xlsx -o "$work/s.xlsx" "$work/empty.txt" ||
    fail "the packaged quelmar-standings wrote no workbook"
  [ "$(head -c 2 "$work/s.xlsx")" = PK ] || fail "the packaged workbook is no zip file"
  # Started with nowhere to show it, the score sheet says so in one line.
  if err=$(env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "$work/pkg/usr/bin/quelmar" 2>&1 >/dev/null); then
    fail "quelmar without a display succeeded"
  fi
  [ "$(printf '%s\n' "$err" | wc -l)" -eq 1 ] && printf '%s\n' "$err" | grep -q display ||
    fail "no-display message: $err"
  echo "$err"
  ;;
*)
  fail "unknown check $what"
  ;;
esac
