#!/bin/sh
# The manual pages as installed: the shop's numbers and lines written in
# by MAN_FACTS (the build's man_facts), the version in their footers, and
# compressed with gzip -9n (no name or time stamp, so two builds give the
# same bytes). It also stops the build while CHANGELOG.md's newest entry
# is not this version.
#   docs.sh SOURCE_DIR OUT_DIR VERSION MAN_FACTS
set -eu
src=$1 out=$2 version=$3 facts=$4
mkdir -p "$out"
newest=$(sed -n 's/^## \([^ ]*\) .*/\1/p' "$src/CHANGELOG.md" | head -1)
if [ "$newest" != "$version" ]; then
    echo "docs.sh: CHANGELOG.md's newest entry is '$newest', the project's version $version" >&2
    exit 1
fi
# The pages' footers get the version here, so that it is written in one place.
for page in fryzjer fryzjer-check fryzjer-fast; do
    "$facts" "$src/man/$page.1" "$out/$page.1"
    sed -i '1s/^\(\.TH .*\) "fryzjer" /\1 "fryzjer '"$version"'" /' "$out/$page.1"
    gzip -9n <"$out/$page.1" >"$out/$page.1.gz.new"
    mv "$out/$page.1.gz.new" "$out/$page.1.gz"
done
