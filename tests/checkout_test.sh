#!/bin/bash
# A checkout in a private directory (mode 0700, as root's home or mktemp -d
# is): the project copied there, built, and its throwaway-user rows run
# from it, which the user cannot reach. The copy goes when the test ends.
#   checkout_test.sh SOURCE_DIR
set -u
src=$1
rows='run\.limit_(closed|user)'
[ "$(id -u)" = 0 ] || { echo "SKIP: the throwaway-user rows need root"; exit 77; }
private=$(mktemp -d)
trap 'rm -rf "$private"' EXIT
chmod 700 "$private"
fail() { echo "FAIL: $*"; exit 1; }

copy=$private/fryzjer
mkdir "$copy"
tar -C "$src" --exclude=./.git --exclude='./build*' -cf - . | tar -C "$copy" -xf - ||
    fail "cannot copy $src"
# Bounded below the test's own timeout, so the copy is always removed.
timeout 300 cmake -S "$copy" -B "$copy/build" >"$private/cmake.log" 2>&1 ||
    fail "configure: $(tail -20 "$private/cmake.log")"
timeout 400 cmake --build "$copy/build" -j "$(nproc)" --target fryzjer shim shoprun tracecheck tracevalidate shopfacts fryzjer-check \
    >"$private/build.log" 2>&1 || fail "build: $(tail -20 "$private/build.log")"
# The test shows something only if the user cannot reach the build itself.
! setpriv --reuid=65534 --regid=65534 --clear-groups test -x "$copy/build/fryzjer" ||
    fail "$copy/build/fryzjer is reachable by another user: $private is not private"

timeout 300 ctest --test-dir "$copy/build" -R "^$rows\$" --output-on-failure >"$private/ctest.log" 2>&1
rc=$?
cat "$private/ctest.log"
[ "$rc" = 0 ] || fail "the rows failed from $copy (status $rc)"
passed=$(grep -cE "Test +#[0-9]+: $rows \.+ +Passed" "$private/ctest.log")
[ "$passed" = 2 ] || fail "$passed of the 2 rows passed (skipped ones count as not passed)"
echo "PASS: checkout"
