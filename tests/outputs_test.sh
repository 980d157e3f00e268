#!/bin/bash
# The check's outputs held byte for byte: each log of a set (small logs of
# the ways a run goes, odd input, whole runs saved in outputs/, and logs
# past the picture's bounds) through each mode, its verdict, status and
# picture against the digests in outputs/sums, made by a build known good.
#   outputs_test.sh          compare (CHECK names fryzjer-check, FACTS shopfacts)
#   outputs_test.sh --make   print the digests of this CHECK's outputs
# A picture of a log past one of its bounds (a row's marks, the places)
# may change with the way it is folded: of those logs a picture that says
# what it leaves out is held to saying so, any other byte for byte.
set -u
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*"; exit 1; }
[ -n "${FACTS:-}" ] || fail "FACTS must name shopfacts"
eval "$("$FACTS")" || fail "no shop facts"
# shellcheck source=tests/harness/lib.sh
. "$here/harness/lib.sh"


# name | --clients | words (or a file of outputs/, or a command)
short="1i 1c B 2i 3i 4i 5i 6t 7t 1l 2c B 8i 2l 3c B 3l 4c B 4l 5c B 5l 8c B 8l"
LOGS=(
    "short|8|$short"
    "lost|8|${short/3c B 3l/3c 3l}"
    "late|8|${short/3c B 3l/3c 3l B}"
    "late_past_chair|8|${short/3c B 3l 4c B/3c 3l 4c B B}"
    "six_inside|8|1i 2i 3i 4i 5i 6i 1c B 1l 2c B 2l 3c B 3l 4c B 4l 5c B 5l 6c B 6l 7i 8i 8c B 8l 7c B 7l"
    "killed_in_chair|6|1i 1c B 2i 3i 4i 5i 6t 1l 2c B 3c B 3l 4c B 4l 5c B 5l"
    "goodbye_no_chair|3|1i 1c B 1l 2i 2l 3i 3c B 3l"
    "foreign_and_errors|3|1i 1c B hello<&> 1l 2e 2r Blad_podczas 4i"
    "empty|1|"
    "nobody_served|6|1t 2i 3i 4t"
    "long_broken_late|71|$(in_turn 70) 71l"
    "second_barber|4|1i 1c B B 1l 2i 3i 2c B 2l 3c 3l B"
    "after_empty_chair|8|1i 1c B 1l 2i 2c B 2l 3i 3c B 3l"
    "clean_run|1000|@clean.log.gz"
    "fork_failed|1000|@fork_failed.log.gz"
    "killed_seated|1000|@killed_seated.log.gz"
    "stopped|1000|@stopped.log.gz"
    "crlf_and_torn|3|!log_words '1i 1c B 1l 2i 2c' | sed 's/\$/\r/'; printf '2: %s' \"\${TEXT_LEFT%%,*}\""
    "long_line|2|!log_words '1i 1c B 1l'; head -c 5000 /dev/zero | tr '\\\\0' x; echo; log_words '2t'"
    "numbers|10|!numbers"
    # Past the picture's bounds.
    "bounded:same|1000|!same"
    "bounded:turn|5000|!in_turn_log 5000"
    "bounded:past_exact|40000|!in_turn_log 20000"
    "bounded:joined|4000|!joined"
)
# Numbers with a leading zero, past an int, past --clients; a child line of
# no client, and a client's error line with a blank too many.
numbers() {
    printf '%s\n' "01: $TEXT_CAME_IN" "4294967297: $TEXT_CAME_IN" "11: $TEXT_CAME_IN" \
        "c1: $TEXT_REGISTER_FAILED" "1:  $TEXT_CLIENT_FAILED_0"
}
same() { yes "1: $TEXT_CAME_IN" | head -c 300k; }
# in_turn's log, of more words than an argument holds.
in_turn_log() { in_turn "$1" | log_words; }
# Whole runs joined, each one's clients renumbered past the last.
joined() {
    local f
    for f in clean stopped killed_seated clean; do gzip -dc "$here/outputs/$f.log.gz"; done |
        awk '/^[0-9]+: / { n = $1 + 0; if (n < last) base += 1000; last = n; sub(/^[0-9]+/, n + base) } { print }'
}
MODES=("plain|" "partial|--partial" "svg|--svg" "svg_partial|--partial --svg")

make_log() {
    local words=$1
    case "$words" in
    @*) gzip -dc "$here/outputs/${words#@}" ;;
    !*) eval "${words#!}" ;;
    *) log_words "$words" ;;
    esac
}

digests() {
    local entry name clients words mode mname opts rc
    for entry in "${LOGS[@]}"; do
        IFS='|' read -r name clients words <<<"$entry"
        make_log "$words" >"$work/log"
        [ -s "$work/log" ] || [ "$name" = empty ] || fail "no log made for $name"
        for mode in "${MODES[@]}"; do
            IFS='|' read -r mname opts <<<"$mode"
            rm -f "$work/p.svg"
            local svg=()
            [[ "$opts" == *--svg* ]] && svg=("$work/p.svg")
            # shellcheck disable=SC2086
            "$CHECK" --clients "$clients" $opts "${svg[@]}" "$work/log" >"$work/out" 2>"$work/err"
            rc=$?
            printf '%s %s status %d\n' "$name" "$mname" "$rc"
            printf '%s %s out %s\n' "$name" "$mname" "$(sha256sum <"$work/out" | cut -c1-16)"
            if [ ${#svg[@]} = 1 ]; then
                if [[ "$name" == bounded:* ]]; then
                    grep -q 'are not drawn\|are left out' "$work/p.svg" &&
                        printf '%s %s svg bounded\n' "$name" "$mname" ||
                        printf '%s %s svg %s\n' "$name" "$mname" "$(sha256sum <"$work/p.svg" | cut -c1-16)"
                else
                    printf '%s %s svg %s\n' "$name" "$mname" "$(sha256sum <"$work/p.svg" | cut -c1-16)"
                fi
            fi
            # --live passes every byte through, whatever the log.
            if [ "$mname" = plain ]; then
                "$CHECK" --live --clients "$clients" "$work/log" >"$work/passed" 2>/dev/null
                cmp -s "$work/log" "$work/passed" && printf '%s live passed\n' "$name" ||
                    printf '%s live changed the lines\n' "$name"
            fi
        done
    done
}

[ -n "${CHECK:-}" ] || fail "CHECK must name fryzjer-check"
if [ "${1:-}" = --make ]; then
    digests
    exit 0
fi
digests >"$work/got"
if ! diff "$here/outputs/sums" "$work/got" >"$work/diff"; then
    echo "the outputs that changed (< as they were, > as they are):"
    cat "$work/diff"
    fail "$(grep -c '^>' "$work/diff") outputs differ from outputs/sums"
fi
echo "PASS: $(wc -l <"$work/got") outputs as they were, over ${#LOGS[@]} logs"
