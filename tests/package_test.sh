#!/bin/bash
# Shipping: the manual pages render cleanly, `cmake --install` puts every file
# in place, and the Debian source package builds the package that holds the
# same files: dpkg-buildpackage in a copy of the checkout, not one tag of
# lintian at any level on the .deb, .dsc and .changes, every binary hardened,
# the same bytes from a second build elsewhere, 400 days later by its clock,
# under another umask, locale and time zone; installed from it (dpkg -i into a scratch root), its
# manual pages are found and its autopkgtest tests pass against it.
#   package_test.sh manpage|install|package BUILD_DIR SOURCE_DIR
# They need FRYZJER_VERSION and FAST_LIBDIR in the environment (CTest sets
# them).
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
    for tool in dpkg-buildpackage dh lintian hardening-check faketime git; do
        command -v $tool >/dev/null || fail "$tool is not installed (tests/packages.txt lists it)"
    done
    arch=$(dpkg --print-architecture)
    name=fryzjer_${FRYZJER_VERSION}_$arch
    # Two copies of the checkout in different places, under different
    # names; the first a git repository, to see what a build leaves in it.
    one=$work/one/fryzjer-$FRYZJER_VERSION two=$work/two/other/place/src
    for d in "$one" "$two"; do
        mkdir -p "$d"
        tar -C "$src" --exclude=./.git --exclude='./build*' -cf - . | tar -C "$d" -xf - ||
            fail "cannot copy $src"
    done
    git -C "$one" init -q && git -C "$one" add -A &&
        git -C "$one" -c user.name=t -c user.email=t@localhost commit -qm copy ||
        fail "git in the copy"
    # The second copy's files as an older checkout has them.
    find "$two" -exec touch -h -d '2001-02-03 04:05:06' {} +
    # Nothing of the calling environment reaches the build.
    build_in() { # DIR UMASK LOCALE TZ CLOCK ARGS... (CLOCK: - or faketime's offset)
        local dir=$1 mask=$2 loc=$3 zone=$4 clock=() log=$work/build.${1//\//_}
        [ "$5" = - ] || clock=(faketime "$5")
        shift 5
        (cd "$dir" && umask "$mask" &&
            env -u MAKEFLAGS -u MFLAGS -u MAKELEVEL -u CFLAGS -u CXXFLAGS -u CPPFLAGS -u LDFLAGS \
                -u LD_PRELOAD -u SOURCE_DATE_EPOCH LC_ALL="$loc" LANG="$loc" TZ="$zone" \
                DEB_BUILD_OPTIONS=parallel=2 "${clock[@]}" dpkg-buildpackage -us -uc "$@") \
            >"$log" 2>&1 || { echo "FAIL: dpkg-buildpackage $* in $dir: $(tail -30 "$log")"; return 1; }
    }
    build_in "$one" 022 C.UTF-8 UTC - || exit 1
    mkdir "$work/first"
    find "$work/one" -maxdepth 1 -type f -exec mv -t "$work/first" {} +
    deb=$work/first/$name.deb
    [ -f "$deb" ] || fail "no $name.deb: $(ls "$work/first")"
    for f in fryzjer_$FRYZJER_VERSION.dsc $name.changes; do
        [ -f "$work/first/$f" ] || fail "no $f: $(ls "$work/first")"
    done
    left=$(git -C "$one" status --porcelain)
    [ -z "$left" ] || fail "the build left in the checkout: $left"
    # A second build in the same tree, binary only, as a user builds again;
    # meanwhile one elsewhere, 400 days later by its clock, in another zone
    # and locale. Neither is left running when the other fails.
    build_in "$one" 022 C.UTF-8 UTC - -b &
    again=$!
    build_in "$two" 077 C Pacific/Kiritimati "+400 days" -b
    elsewhere=$?
    wait $again && [ "$elsewhere" = 0 ] || exit 1
    for d in "$work/one" "$work/two/other/place"; do
        for f in $name.deb fryzjer-dbgsym_${FRYZJER_VERSION}_$arch.deb; do
            cmp -s "$work/first/$f" "$d/$f" && continue
            if command -v diffoscope >/dev/null; then
                diffoscope --text - "$work/first/$f" "$d/$f" | head -60
            fi
            fail "$f from $d is not the same bytes as the first build's (diffoscope compares them)"
        done
    done
    echo "reproducible: the same bytes from $one (twice) and from $two"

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
    # The files the package shares with `cmake --install` are the same
    # bytes: the pages, the copyright file and the changelog.
    dpkg-deb -x "$deb" "$work/pkg"
    for f in man/man1/fryzjer.1.gz man/man1/fryzjer-check.1.gz man/man1/fryzjer-fast.1.gz \
             doc/fryzjer/copyright doc/fryzjer/changelog.gz; do
        cmp -s "$work/pkg/usr/share/$f" "$build/doc/${f##*/}" ||
            fail "the package's $f is not the one the build makes"
    done

    # Not one tag at any level, informational and pedantic included, and no
    # override to hide one. As root, lintian warns that it runs as root.
    (cd "$work/first" && lintian --pedantic -I --no-override "$name.deb" \
        "fryzjer_$FRYZJER_VERSION.dsc" "$name.changes") >"$work/lintian" 2>"$work/lintian.err"
    rc=$?
    grep -vx 'running with root privileges is not recommended!' "$work/lintian.err" >"$work/lintian.rest"
    [ "$rc" = 0 ] && [ ! -s "$work/lintian" ] && [ ! -s "$work/lintian.rest" ] ||
        fail "lintian (status $rc): $(cat "$work/lintian" "$work/lintian.err")"
    echo "lintian --pedantic -I: no tag on the .deb, the .dsc and the .changes"

    # Every ELF file of the package built with the distribution's hardening.
    # Control-flow marking needs C start files built for it: where those of
    # the machine have none, no program linked here can carry the mark, so
    # that one check is left out and said so.
    skip=
    if ! readelf -n "$(gcc -print-file-name=Scrt1.o)" 2>/dev/null | grep -q 'x86 feature: IBT, SHSTK'; then
        skip=--nocfprotection
        echo "hardening-check: the C start files have no control-flow marking: not checked"
    fi
    elves=$(cd "$work/pkg" && find . -type f -exec sh -c 'head -c4 "$1" | grep -q ELF' _ {} \; -print | sort)
    [ "$(wc -l <<<"$elves")" = 4 ] || fail "ELF files in the package: $elves"
    (cd "$work/pkg" && hardening-check $skip $elves) >"$work/hardening" 2>&1 ||
        fail "hardening-check: $(cat "$work/hardening")"
    echo "hardening-check: passes" $elves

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
    # The autopkgtest tests, each as autopkgtest runs it: from the source
    # tree, with a scratch directory of its own, and nothing on standard
    # error unless the test allows it; here the installed commands are
    # those of the scratch root.
    tests=$(sed -n 's/^Tests: *//p' "$one/debian/tests/control")
    [ "$(wc -w <<<"$tests")" -ge 3 ] || fail "debian/tests/control names: $tests"
    grep -q 'allow-stderr' "$one/debian/tests/control" && fail "a test allows standard error"
    for t in $tests; do
        mkdir "$work/t-$t"
        (cd "$one" && PATH=$root/usr/bin:$PATH AUTOPKGTEST_TMP=$work/t-$t \
            timeout 300 "debian/tests/$t") >"$work/t-$t.out" 2>"$work/t-$t.err"
        rc=$?
        [ "$rc" = 0 ] && [ ! -s "$work/t-$t.err" ] ||
            fail "autopkgtest $t (status $rc): $(cat "$work/t-$t.out" "$work/t-$t.err")"
        tail -1 "$work/t-$t.out"
    done
    dpkg --root="$root" --force-script-chrootless -r fryzjer >"$work/dpkg" 2>&1 || fail "dpkg -r: $(cat "$work/dpkg")"
    left=$(cd "$root" && find . -path ./var -prune -o -type f -print)
    [ -z "$left" ] || fail "dpkg -r left: $left"
    ;;
*) fail "usage: package_test.sh manpage|install|package BUILD SOURCE" ;;
esac
echo "PASS: $what"
