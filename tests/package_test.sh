#!/bin/bash
# Shipping: the manual pages render cleanly, `cmake --install` puts every file
# in place, and the Debian package holds them, with the right control fields,
# no maintainer script and no lintian tag; installed from it (dpkg -i into a
# scratch root), its manual pages are found and its fryzjer-fast runs a whole
# shop whose log its fryzjer-check keeps.
#   package_test.sh manpage|install|package BUILD_DIR SOURCE_DIR
# They need FRYZJER_VERSION and FAST_LIBDIR in the environment (CTest sets
# them), the package case SHOPRUN too; it lints the package when lintian is
# installed.
set -u
what=$1 build=$2 src=$3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*"; exit 1; }
files="usr/bin/fryzjer
usr/bin/fryzjer-check
usr/bin/fryzjer-fast
usr/$FAST_LIBDIR/libfryzjer-fast.so
usr/share/doc/fryzjer/changelog.gz
usr/share/doc/fryzjer/copyright
usr/share/man/man1/fryzjer-check.1.gz
usr/share/man/man1/fryzjer-fast.1.gz
usr/share/man/man1/fryzjer.1.gz"
pages='fryzjer fryzjer-check fryzjer-fast'

# Each page is found by name under a manual tree, and is the right one.
man_finds() {
    for p in $pages; do
        got=$(MANWIDTH=80 man -M "$1" "$p" 2>&1 | sed -n '/^NAME/{n;p;q}')
        case "$got" in *"$p - "*) ;; *) fail "man $p under $1: $got" ;; esac
    done
}

case "$what" in
manpage)
    for p in $pages; do
        out=$(groff -ww -man -z "$src/man/$p.1" 2>&1)
        [ -z "$out" ] || fail "groff warns on $p.1: $out"
        out=$(MANWIDTH=80 man --warnings -l "$src/man/$p.1" 2>&1 >/dev/null)
        [ -z "$out" ] || fail "man warns on $p.1: $out"
        # The installed page's footer names the project's version, as
        # --version does; the source names none, the build puts it there.
        got=$(gzip -dc "$build/doc/$p.1.gz" | sed -n 's/^\.TH .* "fryzjer \([^"]*\)" .*/\1/p')
        [ "$got" = "$FRYZJER_VERSION" ] || fail "$p.1.gz is of version '$got', the project $FRYZJER_VERSION"
        grep -q '^\.TH .* "fryzjer" ' "$src/man/$p.1" || fail "$p.1 names a version of its own"
    done
    got=$(sed -n 's/^## \([^ ]*\) .*/\1/p' "$src/CHANGELOG.md" | head -1)
    [ "$got" = "$FRYZJER_VERSION" ] || fail "CHANGELOG.md's newest entry is '$got', the project $FRYZJER_VERSION"
    ;;
install)
    cmake --install "$build" --prefix "$work/usr" >/dev/null || fail "cmake --install"
    got=$(cd "$work" && find . -type f | sed 's|^\./||' | sort)
    [ "$got" = "$files" ] || fail "installed: $got"
    for b in fryzjer fryzjer-check fryzjer-fast; do
        [ -x "$work/usr/bin/$b" ] || fail "$b not executable"
    done
    man_finds "$work/usr/share/man"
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
    # Nothing for the maintainer scripts to do: the library is private.
    dpkg-deb -e "$deb" "$work/control"
    scripts=$(cd "$work/control" && ls | grep -vx -e control -e md5sums)
    [ -z "$scripts" ] || fail "the package has maintainer scripts: $scripts"
    # Not one tag at any level up to pedantic, and no override to hide one.
    if command -v lintian >/dev/null; then
        lintian --pedantic --no-override "$deb" >"$work/lintian" 2>"$work/lintian.err"
        rc=$?
        [ "$rc" = 0 ] && [ ! -s "$work/lintian" ] ||
            fail "lintian (status $rc): $(cat "$work/lintian" "$work/lintian.err")"
        echo "lintian --pedantic: no tag"
    else
        echo "SKIP: lintian is not installed: the package is not linted"
    fi
    # dpkg -i into a root of its own, with a database of its own; the C
    # library and the C++ runtime are the host's, so their dependencies are
    # not known there.
    root=$work/root
    mkdir -p "$root/var/lib/dpkg/info" "$root/var/lib/dpkg/updates"
    : >"$root/var/lib/dpkg/status"
    dpkg --root="$root" --force-depends --force-script-chrootless -i "$deb" >"$work/dpkg" 2>&1 ||
        fail "dpkg -i: $(cat "$work/dpkg")"
    dpkg --root="$root" -s fryzjer 2>/dev/null | grep -qx 'Status: install ok installed' ||
        fail "dpkg does not see the package installed"
    # The installed program links the C library alone.
    needed=$(readelf -d "$root/usr/bin/fryzjer" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p' | tr '\n' ' ')
    [ "$needed" = "libc.so.6 " ] || fail "installed fryzjer needs: $needed"
    man_finds "$root/usr/share/man"
    # A whole fast run as a user starts it, the log kept and checked by the
    # installed check.
    "$SHOPRUN" --shim - --log "$work/log" -- "$root/usr/bin/fryzjer-fast" >"$work/report" ||
        fail "shoprun"
    cat "$work/report"
    grep -qx 'parent=exit_0' "$work/report" || fail "the fast run did not end with 0"
    # The program reaps its children as they end and no shim reports them
    # here: those left to shoprun ended with 0, the strict check below
    # holds every client to its end.
    others=$(grep '^children_' "$work/report" | grep -v '^children_exit_0=')
    [ -z "$others" ] || fail "children ended otherwise than with 0: $others"
    grep -qx 'timed_out=0' "$work/report" || fail "the fast run did not end in time"
    grep -qx 'leftover_sets=0' "$work/report" || fail "sets left"
    grep -qx 'leftover_procs=0' "$work/report" || fail "processes left"
    wall=$(sed -n 's/^wall=//p' "$work/report")
    awk -v w="$wall" 'BEGIN { exit !(w < 120) }' || fail "the fast run took $wall s"
    "$root/usr/bin/fryzjer-check" "$work/log" || fail "the installed check finds the protocol broken"
    dpkg --root="$root" --force-script-chrootless -r fryzjer >"$work/dpkg" 2>&1 || fail "dpkg -r: $(cat "$work/dpkg")"
    left=$(cd "$root" && find usr -type f)
    [ -z "$left" ] || fail "dpkg -r left: $left"
    ;;
*) fail "usage: package_test.sh manpage|install|package BUILD SOURCE" ;;
esac
echo "PASS: $what"
