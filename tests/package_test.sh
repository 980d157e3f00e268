#!/bin/bash
# Shipping: the manual page renders cleanly, `cmake --install` puts every file
# in place, and the Debian package holds them, with the right control fields,
# and its installed binary runs a whole shop.
#   package_test.sh manpage|install|package BUILD_DIR SOURCE_DIR
# The package case needs FRYZJER_VERSION, SHIM, SHOPRUN in the environment.
set -u
what=$1 build=$2 src=$3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*"; exit 1; }
files='usr/bin/fryzjer
usr/bin/fryzjer-check
usr/share/man/man1/fryzjer.1'

case "$what" in
manpage)
    out=$(groff -ww -man -z "$src/man/fryzjer.1" 2>&1)
    [ -z "$out" ] || fail "groff warns: $out"
    if command -v man >/dev/null; then
        out=$(MANWIDTH=80 man --warnings -l "$src/man/fryzjer.1" 2>&1 >/dev/null)
        [ -z "$out" ] || fail "man warns: $out"
    fi
    ;;
install)
    cmake --install "$build" --prefix "$work/usr" >/dev/null || fail "cmake --install"
    got=$(cd "$work" && find . -type f | sed 's|^\./||' | sort)
    [ "$got" = "$files" ] || fail "installed: $got"
    [ -x "$work/usr/bin/fryzjer" ] && [ -x "$work/usr/bin/fryzjer-check" ] || fail "not executable"
    ;;
package)
    (cd "$build" && cpack -G DEB -B "$work/out" >/dev/null) || fail "cpack"
    deb=$(ls "$work"/out/*.deb)
    arch=$(dpkg --print-architecture)
    [ "$(basename "$deb")" = "fryzjer_${FRYZJER_VERSION}_$arch.deb" ] || fail "package file $deb"
    [ "$(dpkg-deb -f "$deb" Package)" = fryzjer ] || fail "Package field"
    [ "$(dpkg-deb -f "$deb" Version)" = "$FRYZJER_VERSION" ] || fail "Version field"
    [ "$(dpkg-deb -f "$deb" Architecture)" = "$arch" ] || fail "Architecture field"
    depends=$(dpkg-deb -f "$deb" Depends)
    grep -q 'libc6 (>= ' <<<"$depends" || fail "Depends lacks libc6: $depends"
    got=$(dpkg-deb -c "$deb" | awk '$1 !~ /^d/ { sub(/^\.\//, "", $6); print $6 }' | sort)
    [ "$got" = "$files" ] || fail "package holds: $got"
    dpkg -x "$deb" "$work/root"
    root=$work/root/usr/bin
    # The installed program links the C library alone.
    needed=$(readelf -d "$root/fryzjer" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p' | tr '\n' ' ')
    [ "$needed" = "libc.so.6 " ] || fail "installed fryzjer needs: $needed"
    "$SHOPRUN" --shim "$SHIM" --log "$work/log" -- "$root/fryzjer" >"$work/report" || fail "shoprun"
    cat "$work/report"
    grep -qx 'parent=exit_0' "$work/report" || fail "the installed program did not end with 0"
    grep -qx 'children_exit_0=1001' "$work/report" || fail "its children did not all end with 0"
    grep -qx 'leftover_sets=0' "$work/report" || fail "sets left"
    grep -qx 'leftover_procs=0' "$work/report" || fail "processes left"
    "$root/fryzjer-check" <"$work/log" || fail "the installed check finds the protocol broken"
    ;;
*) fail "usage: package_test.sh manpage|install|package BUILD SOURCE" ;;
esac
echo "PASS: $what"
