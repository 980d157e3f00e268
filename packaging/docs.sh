#!/bin/sh
# The files Debian asks of a package, made from the project's own: the
# copyright file from LICENSE, the changelog from CHANGELOG.md, and the
# manual pages with the version in their footers, compressed as the policy
# wants them (gzip -9, no name or time stamp, so two builds give the same
# bytes). debian/copyright and debian/changelog must be these very files
# (the source package is built from them): it fails when they are not, and
# --update writes them there.
#   docs.sh [--update] SOURCE_DIR OUT_DIR VERSION
set -eu
update=
if [ "${1-}" = --update ]; then update=1; shift; fi
src=$1 out=$2 version=$3
mkdir -p "$out"
# The changelog's signer is the source package's maintainer.
contact=$(sed -n 's/^Maintainer: //p' "$src/debian/control")
[ -n "$contact" ] || { echo "docs.sh: no Maintainer in debian/control" >&2; exit 1; }

# Machine-readable copyright: the holder from the licence's copyright line,
# the rest of the licence as the text of its Expat licence (Debian's name
# for the MIT one).
holder=$(sed -n 's/^Copyright (c) //p' "$src/LICENSE")
[ -n "$holder" ] || { echo "docs.sh: no copyright line in LICENSE" >&2; exit 1; }
{
    echo "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/"
    echo "Upstream-Name: fryzjer"
    echo
    echo "Files: *"
    echo "Copyright: $holder"
    echo "License: Expat"
    sed '1,/^Copyright (c) /d' "$src/LICENSE" | sed '/./,$!d; s/^$/./; s/^/ /'
} >"$out/copyright.new"
mv "$out/copyright.new" "$out/copyright"

# The changelog: each "## VERSION (YYYY-MM-DD)" an entry, each "- item" and
# its indented lines a bullet. The newest entry must be this version.
newest=$(sed -n 's/^## \([^ ]*\) .*/\1/p' "$src/CHANGELOG.md" | head -1)
if [ "$newest" != "$version" ]; then
    echo "docs.sh: CHANGELOG.md's newest entry is '$newest', the project's version $version" >&2
    exit 1
fi
awk -v contact="$contact" '
    function close_entry() {
        if (date == "") return
        cmd = "date -u -R -d " date
        if ((cmd | getline stamp) <= 0) {
            print "docs.sh: CHANGELOG.md: a bad date: " date >"/dev/stderr"
            failed = 1
            exit 1
        }
        close(cmd)
        printf "\n -- %s  %s\n", contact, stamp
    }
    /^## / {
        close_entry()
        if (entries++) print ""
        date = $3; gsub(/[()]/, "", date)
        printf "fryzjer (%s) unstable; urgency=medium\n\n", $2
        next
    }
    date == "" { next }
    /^- / { sub(/^- /, "  * "); print; next }
    /^  [^ ]/ { print "  " $0; next }
    END { if (!failed) close_entry() }
' "$src/CHANGELOG.md" >"$out/changelog"
if [ -n "$update" ]; then
    cp "$out/copyright" "$src/debian/copyright"
    cp "$out/changelog" "$src/debian/changelog"
    exit 0
fi
for f in copyright changelog; do
    cmp -s "$out/$f" "$src/debian/$f" || {
        echo "docs.sh: debian/$f is not the one made from LICENSE and CHANGELOG.md" \
             "for version $version: 'cmake --build BUILD_DIR --target debian-files' remakes it" >&2
        exit 1
    }
done
gzip -9n <"$out/changelog" >"$out/changelog.gz.new"
mv "$out/changelog.gz.new" "$out/changelog.gz"

# The pages' footers get the version here, so that it is written in one place.
for page in fryzjer fryzjer-check fryzjer-fast; do
    sed '1s/^\(\.TH .*\) "fryzjer" /\1 "fryzjer '"$version"'" /' "$src/man/$page.1" | gzip -9n >"$out/$page.1.gz.new"
    mv "$out/$page.1.gz.new" "$out/$page.1.gz"
done
