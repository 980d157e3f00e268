#!/bin/bash
# Shipping: the manual pages render cleanly, `cmake --install` puts every file
# in place, and the Debian package is built as a sponsor builds it: from the
# release tarball (packaging/dist.sh) and debian/, again after a
# non-maintainer upload, a binary-only one and a new maintainer; lintian
# silent at every level, every binary hardened, the same bytes from a build
# elsewhere; installed (dpkg -i into a scratch root), its manual pages are
# found and its autopkgtest tests pass against it.
#   package_test.sh manpage|install|package BUILD_DIR SOURCE_DIR
# They need FRYZJER_VERSION and FAST_LIBDIR in the environment (CTest sets
# them).
set -u
what=$1 build=$2 src=$3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*"; exit 1; }
# What upstream installs, and what the package holds: Debian's documents in
# place of upstream's licence and changelog.
files="usr/bin/fryzjer
usr/bin/fryzjer-check
usr/bin/fryzjer-fast
usr/$FAST_LIBDIR/libfryzjer-fast.so
usr/share/doc/fryzjer/CHANGELOG.md
usr/share/doc/fryzjer/LICENSE
usr/share/doc/fryzjer/why/index.html
usr/share/man/man1/fryzjer-check.1.gz
usr/share/man/man1/fryzjer-fast.1.gz
usr/share/man/man1/fryzjer.1.gz"
packaged="usr/bin/fryzjer
usr/bin/fryzjer-check
usr/bin/fryzjer-fast
usr/$FAST_LIBDIR/libfryzjer-fast.so
usr/share/doc-base/fryzjer.fryzjer-why
usr/share/doc/fryzjer/changelog.Debian.gz
usr/share/doc/fryzjer/changelog.gz
usr/share/doc/fryzjer/copyright
usr/share/doc/fryzjer/why/index.html
usr/share/lintian/overrides/fryzjer
usr/share/man/man1/fryzjer-check.1.gz
usr/share/man/man1/fryzjer-fast.1.gz
usr/share/man/man1/fryzjer.1.gz"
pages='fryzjer fryzjer-check fryzjer-fast'
# The page of the model's counterexamples is made only where spin is.
if ! command -v spin >/dev/null; then
    files=$(grep -v '/why/' <<<"$files")
fi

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
    # The installed pages tell the shop's own numbers and lines, whatever
    # they are now: the build writes them in from its facts.
    eval "$("$FACTS")" || fail "no shop facts"
    page=$(MANWIDTH=4000 man -l "$build/doc/fryzjer.1.gz" 2>/dev/null)
    for want in "One barber process and $CLIENTS client processes" "The shop has $PLACES places" \
        "clients 1 to $FIRST_BURST start at once" "arrives every $PAUSE seconds" "a $HAIRCUT-second haircut" \
        "N: $TEXT_CAME_IN" "N: $TEXT_TURNED_AWAY" "N: $TEXT_IN_CHAIR" "$TEXT_BARBER" "N: $TEXT_LEFT" \
        "$TEXT_CREATE_FAILED" "$TEXT_FORK_FAILED" "$TEXT_WAIT_FAILED" "$TEXT_REMOVE_FAILED"; do
        want=${want%"${want##*[! ]}"} # a blank at a line's end is not shown
        grep -qF -- "$want" <<<"$page" || fail "the installed fryzjer(1) does not say: $want"
    done
    page=$(MANWIDTH=4000 man -l "$build/doc/fryzjer-check.1.gz" 2>/dev/null)
    grep -qF "Never more than $PLACES clients are inside" <<<"$page" ||
        fail "the installed fryzjer-check(1) does not give the shop's $PLACES places"
    got=$(sed -n 's/^## \([^ ]*\) .*/\1/p' "$src/CHANGELOG.md" | head -1)
    [ "$got" = "$FRYZJER_VERSION" ] || fail "CHANGELOG.md's newest entry is '$got', the project $FRYZJER_VERSION"
    ;;
install)
    cmake --install "$build" --prefix "$work/usr" >/dev/null || fail "cmake --install"
    got=$(cd "$work" && find . -type f | sed 's|^\./||' | LC_ALL=C sort)
    [ "$got" = "$files" ] || fail "installed: $got"
    # Upstream's own documents, as they are: not Debian's.
    for f in LICENSE CHANGELOG.md; do
        cmp -s "$work/usr/share/doc/fryzjer/$f" "$src/$f" || fail "the installed $f is not the source's"
    done
    for b in fryzjer fryzjer-check fryzjer-fast; do
        [ -x "$work/usr/bin/$b" ] || fail "$b not executable"
    done
    man_finds "$work/usr/share/man"
    ;;
package)
    for tool in dpkg-buildpackage dpkg-parsechangelog dh dch lintian hardening-check faketime git; do
        command -v $tool >/dev/null || fail "$tool is not installed (tests/packages.txt lists it)"
    done
    git -C "$src" rev-parse --git-dir >/dev/null 2>&1 || fail "$src is not a git checkout: the release tarball is made from one"
    arch=$(dpkg --print-architecture)
    v=$FRYZJER_VERSION
    start=$SECONDS
    step() { echo "[$((SECONDS - start)) s] $*"; }

    # debian/copyright and debian/changelog are the packaging's own, written
    # by hand and with dch; held here, not by the build, to what upstream
    # says: the licence's holder and text, and the upstream version.
    holder=$(sed -n 's/^Copyright (c) //p' "$src/LICENSE")
    got=$(sed -n 's/^Copyright: //p' "$src/debian/copyright")
    [ "$got" = "$holder" ] || fail "debian/copyright names '$got', LICENSE '$holder'"
    want=$(sed '1,/^Copyright (c) /d' "$src/LICENSE" | sed '/./,$!d')
    got=$(awk '/^License: Expat$/ { on = 1; next } on && !/^ / { exit } on' "$src/debian/copyright" |
        sed 's/^ //; s/^\.$//')
    [ "$got" = "$want" ] || fail "debian/copyright's licence is not LICENSE's: $(diff <(echo "$want") <(echo "$got"))"
    got=$(dpkg-parsechangelog -l "$src/debian/changelog" -S Version)
    upstream=${got#*:}
    [ "${upstream%-*}" = "$v" ] || fail "debian/changelog's newest entry is of $got, the project is $v"

    # The checkout's files as they are now (changes not committed, new
    # files not ignored), committed in a repository of their own.
    repo=$work/repo
    mkdir "$repo"
    (cd "$src" && git ls-files -z --cached --others --exclude-standard |
        while IFS= read -r -d '' f; do [ -e "$f" ] && printf '%s\0' "$f"; done |
        tar --null -T - -cf -) | tar -C "$repo" -xf - || fail "cannot copy $src"
    git -C "$repo" init -q && git -C "$repo" add -A &&
        git -C "$repo" -c user.name=t -c user.email=t@localhost commit -qm copy ||
        fail "git in the copy"

    # The release tarball: named for the version, everything of the commit
    # but debian/ under fryzjer-VERSION/, and the same bytes when made
    # again from a clone, elsewhere, under another umask, zone and clock.
    tarball=$("$repo/packaging/dist.sh" "$work" 2>"$work/dist.err") || fail "dist.sh: $(cat "$work/dist.err")"
    [ ! -s "$work/dist.err" ] || fail "dist.sh on a clean checkout: $(cat "$work/dist.err")"
    [ "$tarball" = "$work/fryzjer_$v.orig.tar.gz" ] || fail "dist.sh made $tarball"
    want=$(git -C "$repo" ls-files | grep -v '^debian/' | sed "s|^|fryzjer-$v/|")
    got=$(tar -tzf "$tarball" | grep -v '/$')
    [ "$got" = "$want" ] || fail "the tarball holds: $(diff <(echo "$want") <(echo "$got"))"
    git clone -q "$repo" "$work/clone" || fail "git clone"
    (cd / && umask 077 && TZ=Asia/Tokyo faketime '+3 days' "$work/clone/packaging/dist.sh" "$work/again") \
        >/dev/null 2>&1 || fail "dist.sh in the clone"
    cmp -s "$tarball" "$work/again/fryzjer_$v.orig.tar.gz" || fail "dist.sh gave other bytes in a clone"
    step "release tarball: the same bytes twice"

    # A source tree as a sponsor has it: the tarball unpacked, debian/ in it.
    unpack() { # DIR
        mkdir -p "$1.tmp" && tar -C "$1.tmp" -xzf "$tarball" && mv "$1.tmp/fryzjer-$v" "$1" &&
            rmdir "$1.tmp" && cp -r "$repo/debian" "$1/" || fail "cannot unpack into $1"
    }
    # Each build bounded, none left running when the test ends; timeout
    # heads a process group of its own and hands its signal to all of it.
    # The builds beside others run at most a few minutes each on a busy
    # machine: the bound is far past that, and below the row's own.
    # Only builds not yet waited for are killed: a pid once reaped may be
    # another process's.
    declare -A building
    trap 'exit 143' TERM INT HUP
    trap 'for p in "${building[@]}"; do kill "$p" 2>/dev/null; done; wait; rm -rf "$work"' EXIT
    start_build() { # DIR UMASK LOCALE TZ CLOCK OPTIONS ARGS... (CLOCK: - or faketime's offset)
        local dir=$1 mask=$2 loc=$3 zone=$4 opts=$6 clock=()
        [ "$5" = - ] || clock=(faketime "$5")
        shift 6
        # Nothing of the calling environment reaches the build.
        (cd "$dir" && umask "$mask" &&
            exec env -u MAKEFLAGS -u MFLAGS -u MAKELEVEL -u CFLAGS -u CXXFLAGS -u CPPFLAGS \
                -u LDFLAGS -u LD_PRELOAD -u SOURCE_DATE_EPOCH -u DEB_BUILD_PROFILES \
                LC_ALL="$loc" LANG="$loc" TZ="$zone" DEB_BUILD_OPTIONS="parallel=2 $opts" \
                timeout -k 10 300 "${clock[@]}" dpkg-buildpackage -us -uc "$@") \
            >"$dir.log" 2>&1 &
        building[$dir]=$!
    }
    end_build() { # DIR: waits for the build started there
        local rc=0
        wait "${building[$1]}" || rc=$?
        unset "building[$1]"
        [ "$rc" = 0 ] || fail "dpkg-buildpackage in $1 (status $rc): $(tail -30 "$1.log")"
    }
    build() { start_build "$@"; end_build "$1"; }
    # Moves the files a build made beside DIR into TO, with the tarball
    # that a .dsc among them needs.
    collect() { # DIR TO
        mkdir "$2" && find "$(dirname "$1")" -maxdepth 1 -type f ! -name '*.orig.tar.gz' ! -name '*.log' \
            -exec mv -t "$2" {} + && cp "$tarball" "$2/" || fail "no files from the build in $1"
    }
    # The unit tests ran at build time, and passed.
    tested() { # LOG
        grep -qE '^100% tests passed, 0 tests failed out of [1-9]' "$1" ||
            fail "no unit tests passed in the build: $(grep -A3 'dh_auto_test' "$1" | head -20)"
    }
    # lintian at every level, informational and pedantic included, on
    # FILES in DIR; the output must be the lines of ALLOWED. As root,
    # lintian warns that it runs as root.
    lint() { # DIR ALLOWED FILES...
        local dir=$1 allowed=$2
        shift 2
        (cd "$dir" && lintian --pedantic -I "$@") >"$work/lintian" 2>"$work/lintian.err"
        local rc=$?
        grep -vx 'running with root privileges is not recommended!' "$work/lintian.err" >"$work/lintian.rest"
        [ "$rc" = 0 ] && [ "$(cat "$work/lintian")" = "$allowed" ] && [ ! -s "$work/lintian.rest" ] ||
            fail "lintian on $* (status $rc): $(cat "$work/lintian" "$work/lintian.err")"
    }
    field() { dpkg-deb -f "$1" "$2"; }

    a=$work/a/fryzjer-$v
    unpack "$a"
    cp "$tarball" "$work/a/"
    cp -r "$a" "$work/pristine"
    build "$a" 022 C.UTF-8 UTC - ""
    tested "$a.log"
    collect "$a" "$work/first"
    name=fryzjer_$v-1_$arch
    deb=$work/first/$name.deb
    for f in $name.deb fryzjer-dbgsym_$v-1_$arch.deb fryzjer_$v-1.dsc fryzjer_$v-1.debian.tar.xz $name.changes; do
        [ -f "$work/first/$f" ] || fail "no $f: $(ls "$work/first")"
    done
    step "source and binary packages built; unit tests at build time:" \
        "$(grep -o 'tests passed, .*' "$a.log"), in $(sed -n 's/^Total Test time (real) = *//p' "$a.log")"

    # Meanwhile: the source package just made, unpacked and built
    # elsewhere, 400 days later by its clock, under another umask, locale
    # and zone, and without the tests (nocheck changes no byte)...
    b=$work/b/other/place/src
    mkdir -p "${b%/*}"
    dpkg-source -x "$work/first/fryzjer_$v-1.dsc" "$b" >"$work/dpkg-source" 2>&1 ||
        fail "dpkg-source -x: $(cat "$work/dpkg-source")"
    start_build "$b" 077 C Pacific/Kiritimati "+400 days" nocheck -b -Pnocheck
    # ...and one with a new maintainer, which the changelog need not name.
    c=$work/c/fryzjer-$v
    unpack "$c"
    sed -i 's/^Maintainer: .*/Maintainer: Ola Nowak <ola@example.net>/' "$c/debian/control"
    start_build "$c" 022 C.UTF-8 UTC - "" -b

    # A sponsor's non-maintainer upload in the same tree, source and binary,
    # then a binary-only one as the build daemons make for a rebuild.
    # Neither override is needed past the first upload.
    later='I: fryzjer: unused-override initial-upload-closes-no-bugs  [usr/share/lintian/overrides/fryzjer:3]
N: 0 hints overridden; 1 unused override'
    (cd "$a" && DEBFULLNAME="A Sponsor" DEBEMAIL=sponsor@example.org \
        dch --no-conf --nmu -D unstable "Rebuilt as it was.") >"$work/dch" 2>&1 || fail "dch --nmu: $(cat "$work/dch")"
    build "$a" 022 C.UTF-8 UTC - ""
    tested "$a.log"
    collect "$a" "$work/nmu"
    nmu=$work/nmu/fryzjer_$v-1.1_$arch.deb
    [ -f "$nmu" ] || fail "no package of the non-maintainer upload: $(ls "$work/nmu")"
    [ "$(field "$nmu" Maintainer)" = "$(field "$deb" Maintainer)" ] || fail "the NMU changed the Maintainer"
    dpkg-deb --fsys-tarfile "$nmu" | tar -xOf - ./usr/share/doc/fryzjer/changelog.Debian.gz | gzip -dc |
        sed -n 3p | grep -qx '  \* Non-maintainer upload\.' || fail "the NMU's changelog.Debian.gz"
    lint "$work/nmu" "$later" "${nmu##*/}" "fryzjer_$v-1.1.dsc" "fryzjer_$v-1.1_$arch.changes"
    step "non-maintainer upload $v-1.1 built, lintian: only the unused override"
    (cd "$a" && DEBFULLNAME="A Build Daemon" DEBEMAIL=buildd@example.org \
        dch --no-conf --bin-nmu -D unstable "Rebuilt against the current libraries.") >"$work/dch" 2>&1 ||
        fail "dch --bin-nmu: $(cat "$work/dch")"
    build "$a" 022 C.UTF-8 UTC - "" -b
    tested "$a.log"
    collect "$a" "$work/binnmu"
    binnmu=$work/binnmu/fryzjer_$v-1.1+b1_$arch.deb
    [ -f "$binnmu" ] || fail "no package of the binary-only upload: $(ls "$work/binnmu")"
    [ "$(field "$binnmu" Source)" = "fryzjer ($v-1.1)" ] || fail "the binNMU's Source: $(field "$binnmu" Source)"
    # Its entry in a changelog of the architecture's own: the package's
    # other files stay the same on every architecture, as Multi-Arch wants.
    dpkg-deb -c "$binnmu" | grep -q " ./usr/share/doc/fryzjer/changelog.Debian.$arch.gz$" ||
        fail "the binNMU has no changelog.Debian.$arch.gz"
    lint "$work/binnmu" "$later" "${binnmu##*/}" "fryzjer_$v-1.1+b1_${arch}.changes"
    step "binary-only upload $v-1.1+b1 built, lintian: only the unused override"

    end_build "$c"
    tested "$c.log"
    collect "$c" "$work/maintainer"
    [ "$(field "$work/maintainer/$name.deb" Maintainer)" = "Ola Nowak <ola@example.net>" ] ||
        fail "the new maintainer is not the package's"
    step "built with a new maintainer"
    end_build "$b"
    ! grep -q 'tests passed' "$b.log" || fail "the nocheck build ran the tests"
    collect "$b" "$work/elsewhere"
    for f in $name.deb fryzjer-dbgsym_$v-1_$arch.deb; do
        cmp -s "$work/first/$f" "$work/elsewhere/$f" && continue
        if command -v diffoscope >/dev/null; then
            diffoscope --text - "$work/first/$f" "$work/elsewhere/$f" | head -60
        fi
        fail "$f from $b is not the same bytes as the first build's (diffoscope compares them)"
    done
    step "reproducible: the same bytes from $b"

    # The builds left nothing in the tree once it is cleaned: it is as
    # unpacked, but for the two entries dch added.
    (cd "$a" && debian/rules clean) >"$work/clean" 2>&1 || fail "debian/rules clean: $(cat "$work/clean")"
    left=$(diff -r -x changelog "$work/pristine" "$a" 2>&1)
    [ -z "$left" ] || fail "the builds left in the tree: $left"

    [ "$(field "$deb" Package)" = fryzjer ] || fail "Package field"
    [ "$(field "$deb" Version)" = "$v-1" ] || fail "Version field"
    [ "$(field "$deb" Architecture)" = "$arch" ] || fail "Architecture field"
    depends=$(field "$deb" Depends)
    grep -q 'libc6 (>= ' <<<"$depends" || fail "Depends lacks libc6: $depends"
    got=$(dpkg-deb -c "$deb" | awk '$1 !~ /^d/ { sub(/^\.\//, "", $6); print $6 }' | LC_ALL=C sort)
    [ "$got" = "$packaged" ] || fail "package holds: $got"
    # Nothing for the maintainer scripts to do: the library is private.
    dpkg-deb -e "$deb" "$work/control"
    scripts=$(cd "$work/control" && ls | grep -vx -e control -e md5sums)
    [ -z "$scripts" ] || fail "the package has maintainer scripts: $scripts"
    # The pages are the build's; the changelog is upstream's, the copyright
    # file and the Debian changelog debian/'s.
    dpkg-deb -x "$deb" "$work/pkg"
    doc=$work/pkg/usr/share/doc/fryzjer
    for p in $pages; do
        cmp -s "$work/pkg/usr/share/man/man1/$p.1.gz" "$build/doc/$p.1.gz" ||
            fail "the package's $p.1.gz is not the one the build makes"
    done
    gzip -dc "$doc/changelog.gz" | cmp -s - "$src/CHANGELOG.md" || fail "changelog.gz is not CHANGELOG.md"
    cmp -s "$doc/copyright" "$src/debian/copyright" || fail "copyright is not debian/copyright"
    gzip -dc "$doc/changelog.Debian.gz" | cmp -s - "$src/debian/changelog" ||
        fail "changelog.Debian.gz is not debian/changelog"

    # Silent but for what the overrides keep, each with its reason there.
    lint "$work/first" "" "$name.deb" "fryzjer_$v-1.dsc" "$name.changes"
    step "lintian --pedantic -I: nothing on the .deb, the .dsc and the .changes"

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
    step "hardening-check: passes" $elves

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
    # those of the scratch root. No test is marked flaky or allowed
    # standard error, and superficial is the one restriction this honours.
    control=$work/pristine/debian/tests/control
    tests=$(sed -n 's/^Tests: *//p' "$control")
    [ "$(wc -w <<<"$tests")" -ge 3 ] || fail "debian/tests/control names: $tests"
    other=$(sed -n 's/^Restrictions: *//p' "$control" | tr ', ' '\n\n' | grep -vx -e '' -e superficial)
    [ -z "$other" ] || fail "debian/tests/control restricts: $other"
    for t in $tests; do
        mkdir "$work/t-$t"
        (cd "$work/pristine" && PATH=$root/usr/bin:$PATH AUTOPKGTEST_TMP=$work/t-$t \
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
