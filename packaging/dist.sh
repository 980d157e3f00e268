#!/bin/sh
# The release tarball, fryzjer_VERSION.orig.tar.gz, made from a commit of
# the checkout (HEAD unless named) with git archive: every file git has,
# but debian/, under fryzjer-VERSION/. The same commit gives the same bytes
# wherever and whenever it is made: git archive writes the files in the
# tree's order, each with the commit's time, and the modes are set here
# rather than by the local tar.umask; gzip -n stores no name or time.
#   dist.sh [OUT_DIR [COMMIT]]
set -eu
out=${1:-.} commit=${2:-HEAD}
here=$(cd "$(dirname "$0")/.." && pwd)
git -C "$here" rev-parse --verify -q "$commit^{commit}" >/dev/null ||
    { echo "dist.sh: $commit is not a commit of $here" >&2; exit 1; }
version=$(git -C "$here" show "$commit:CMakeLists.txt" |
    sed -n 's/^project(fryzjer VERSION \([^ )]*\).*/\1/p')
[ -n "$version" ] || { echo "dist.sh: no version in project() of CMakeLists.txt" >&2; exit 1; }
if [ "$commit" = HEAD ] && [ -n "$(git -C "$here" status --porcelain --untracked-files=no)" ]; then
    echo "dist.sh: note: changes not committed are not in the tarball" >&2
fi
mkdir -p "$out"
tarball=$out/fryzjer_$version.orig.tar.gz
git -C "$here" -c tar.umask=022 archive --format=tar --prefix="fryzjer-$version/" "$commit" \
    -- . ':(exclude)debian' | gzip -9n >"$tarball.new"
mv "$tarball.new" "$tarball"
echo "$tarball"
