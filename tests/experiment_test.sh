#!/bin/bash
# An experiment as a student makes one: a copy of the tree with other
# numbers, edited only where the README says (src/sklep.hpp), built, its
# unit tests, its manual pages and a quick model check run, and a whole
# compressed run that the log check must call kept. The copy goes when the
# test ends.
#   experiment_test.sh SOURCE_DIR [NAME=VALUE...]
set -u
src=$1
shift
[ $# -gt 0 ] || set -- MIEJSCA=3 KLIENCI=200 STRZYZENIE=4
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*"; exit 1; }

copy=$work/fryzjer
mkdir "$copy"
tar -C "$src" --exclude=./.git --exclude='./build*' -cf - . | tar -C "$copy" -xf - ||
    fail "cannot copy $src"
for change in "$@"; do
    name=${change%%=*} value=${change#*=}
    sed -i -E "s/^(static const int $name = )[0-9]+;/\\1$value;/" "$copy/src/sklep.hpp"
    grep -qE "^static const int $name = $value;" "$copy/src/sklep.hpp" ||
        fail "src/sklep.hpp has no number $name"
done
echo "experiment: $*"

# Bounded below the test's own timeout, so the copy is always removed.
timeout 300 cmake -S "$copy" -B "$copy/build" -DFRYZJER_WERROR=ON >"$work/cmake.log" 2>&1 ||
    fail "configure: $(tail -20 "$work/cmake.log")"
timeout 600 cmake --build "$copy/build" -j "$(nproc)" >"$work/build.log" 2>&1 ||
    fail "build: $(tail -20 "$work/build.log")"
timeout 600 ctest --test-dir "$copy/build" -L unit --output-on-failure -j 4 >"$work/unit.log" 2>&1 ||
    fail "unit tests: $(grep -E 'FAIL|Failed|failed' "$work/unit.log" | head -20)"
timeout 120 ctest --test-dir "$copy/build" -R '^manpage$' --output-on-failure >"$work/man.log" 2>&1 ||
    fail "the manual pages: $(grep FAIL "$work/man.log")"
timeout 900 ctest --test-dir "$copy/build" -R '^model\.(tables|cover_full)$' --output-on-failure \
    >"$work/model.log" 2>&1 || fail "model checks: $(tail -30 "$work/model.log")"
grep -qE '2 tests? passed|100% tests passed, 0 tests failed out of 2' "$work/model.log" ||
    fail "the model checks did not both run: $(tail -5 "$work/model.log")"

# A whole run, compressed, in an IPC namespace of its own where one is to
# be had, so that a set it left would be seen.
run() { timeout 300 "$copy/build/stage/bin/fryzjer-fast" >"$work/run.log" 2>"$work/run.err"; }
if [ "$(id -u)" = 0 ] && unshare --ipc true 2>/dev/null; then
    export -f run
    export copy work
    unshare --ipc bash -c 'run; status=$?; [ -z "$(tail -n +2 /proc/sysvipc/sem)" ] || status=99; exit $status'
else
    run
fi
status=$?
[ "$status" != 99 ] || fail "the run left a set behind"
[ "$status" = 0 ] || fail "the run ended with $status: $(head -3 "$work/run.err")"
"$copy/build/fryzjer-check" "$work/run.log" >"$work/verdict"
rc=$?
cat "$work/verdict"
[ "$rc" = 0 ] || [ "$rc" = 3 ] || fail "the log check said $rc"
echo "PASS: experiment"
