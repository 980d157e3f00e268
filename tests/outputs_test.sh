#!/bin/bash
# The check's outputs held to what each must show: each log of a set
# (small logs of the ways a run goes, odd input, whole runs saved in
# outputs/, and logs past the picture's bounds) through each mode. Every
# output: its status the one its verdict line names, the same summary with
# --svg as without, "lines:" the log's own count, --live passing every byte;
# a kept log's counts those of its own lines, never more inside than the
# places; a picture's title in step with its summary, and its legend. The
# verdicts themselves where the shop is the one the logs were written for.
#   outputs_test.sh          (CHECK names fryzjer-check, FACTS shopfacts)
#
# The saved runs and the small logs are of the shop of outputs/shop (its
# texts and numbers, as shopfacts printed them when the runs were saved).
# A saved run is read with its lines reworded to the shop's texts of today,
# and with the clients it had; its verdict, and those of the small logs
# (written for that shop's places and burst), are held only while the
# shop's numbers are that shop's: a shop of other numbers may judge the same
# log otherwise, and only what each output must show is held.
set -u
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*"; exit 1; }
[ -n "${FACTS:-}" ] || fail "FACTS must name shopfacts"
eval "$("$FACTS")" || fail "no shop facts"
# shellcheck source=tests/harness/lib.sh
. "$here/harness/lib.sh"
PYTHON=${PYTHON:-python3}
declare -A saved
while IFS='=' read -r k v; do saved[$k]=$(eval "printf '%s' $v"); done <"$here/outputs/shop"
same_shop=1
hand_shop || same_shop=0

# name | --clients | the status strict and --partial, for the shop of
# outputs/shop | words (or a file of outputs/, or a command)
short="1i 1c B 2i 3i 4i 5i 6t 7t 1l 2c B 8i 2l 3c B 3l 4c B 4l 5c B 5l 8c B 8l"
LOGS=(
    "short|8|0|0|$short"
    "lost|8|1|0|${short/3c B 3l/3c 3l}"
    "late|8|3|3|${short/3c B 3l/3c 3l B}"
    "late_past_chair|8|3|3|${short/3c B 3l 4c B/3c 3l 4c B B}"
    "six_inside|8|1|1|1i 2i 3i 4i 5i 6i 1c B 1l 2c B 2l 3c B 3l 4c B 4l 5c B 5l 6c B 6l 7i 8i 8c B 8l 7c B 7l"
    "killed_in_chair|6|1|0|1i 1c B 2i 3i 4i 5i 6t 1l 2c B 3c B 3l 4c B 4l 5c B 5l"
    "goodbye_no_chair|3|1|1|1i 1c B 1l 2i 2l 3i 3c B 3l"
    "foreign_and_errors|3|1|1|1i 1c B hello<&> 1l 2e 2r Blad_podczas 4i"
    "empty|1|1|0|"
    "nobody_served|6|4|0|1t 2i 3i 4t"
    "long_broken_late|71|1|1|$(in_turn 70) 71l"
    "second_barber|4|1|1|1i 1c B B 1l 2i 3i 2c B 2l 3c 3l B"
    "after_empty_chair|8|4|0|1i 1c B 1l 2i 2c B 2l 3i 3c B 3l"
    "clean_run|${saved[CLIENTS]}|0|0|@clean.log.gz"
    "fork_failed|${saved[CLIENTS]}|4|0|@fork_failed.log.gz"
    "killed_seated|${saved[CLIENTS]}|1|0|@killed_seated.log.gz"
    "stopped|${saved[CLIENTS]}|0|0|@stopped.log.gz"
    "crlf_and_torn|3|4|4|!log_words '1i 1c B 1l 2i 2c' | sed 's/\$/\r/'; printf '2: %s' \"\${TEXT_LEFT%%,*}\""
    "long_line|2|1|1|!log_words '1i 1c B 1l'; head -c 5000 /dev/zero | tr '\\\\0' x; echo; log_words '2t'"
    "numbers|10|1|1|!numbers"
    # Past the picture's bounds.
    "bounded:same|1000|1|1|!same"
    "bounded:turn|5000|0|0|!in_turn_log 5000"
    "bounded:past_exact|40000|4|0|!in_turn_log 20000"
    "bounded:joined|$((4 * saved[CLIENTS]))|1|1|!joined"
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
    for f in clean stopped killed_seated clean; do saved_log "$f.log.gz"; done |
        awk -v clients="${saved[CLIENTS]}" '/^[0-9]+: / { n = $1 + 0; if (n < last) base += clients; last = n; sub(/^[0-9]+/, n + base) } { print }'
}
MODES=("plain|" "partial|--partial" "svg|--svg" "svg_partial|--partial --svg")

# A saved run, each of its lines of the shop in today's words: a line
# whose text (after a client's "N: " or a child's "cO: ") is one of
# outputs/shop's is given the text of the same name today.
saved_log() {
    local name map=()
    for name in $TEXT_NAMES; do map+=("${saved[$name]}" "${!name}"); done
    gzip -dc "$here/outputs/$1" | awk '
        BEGIN { for (i = 1; i < ARGC; i += 2) to[ARGV[i]] = ARGV[i + 1]; ARGC = 1 }
        { p = ""; t = $0
          if (match(t, /^c?[0-9]+: /)) { p = substr(t, 1, RLENGTH); t = substr(t, RLENGTH + 1) }
          print (t in to ? p to[t] : $0) }' "${map[@]}"
}

make_log() {
    local words=$1
    case "$words" in
    @*) saved_log "${words#@}" ;;
    !*) eval "${words#!}" ;;
    *) log_words "$words" ;;
    esac
}

# The figure the summary OUT gives after "NAME: ".
figure() { sed -n "s/^$1: \([0-9]*\).*/\1/p" "$2" | head -1; }
# The status of the verdict line of OUT, as the manual gives it.
verdict_status() {
    local v
    v=$(sed -n 's/^protocol: //p' "$1")
    case "$v" in
    kept) echo 0 ;;
    "kept but for late barber lines") echo 3 ;;
    *"where the log ends early") echo 4 ;;
    broken) echo 1 ;;
    *) echo "none" ;;
    esac
}
# Lines of LOG that are exactly a client's line of TEXT.
client_lines() { grep -c -x -F -f <(printf '%s\n' "$1") <(sed -E 's/^[0-9]+: //' "$2"); }

[ -n "${CHECK:-}" ] || fail "CHECK must name fryzjer-check"
failed=0 outputs=0
bad() { echo "FAIL: $*"; failed=$((failed + 1)); }
for entry in "${LOGS[@]}"; do
    IFS='|' read -r name clients strict partial words <<<"$entry"
    make_log "$words" >"$work/log"
    [ -s "$work/log" ] || [ "$name" = empty ] || fail "no log made for $name"
    lines=$(wc -l <"$work/log")
    [ -s "$work/log" ] && [ "$(tail -c 1 "$work/log" | od -An -c | tr -d ' ')" != '\n' ] && lines=$((lines + 1))
    for mode in "plain|" "partial|--partial" "svg|--svg" "svg_partial|--partial --svg"; do
        IFS='|' read -r mname opts <<<"$mode"
        outputs=$((outputs + 1))
        rm -f "$work/p.svg"
        svg=()
        [[ "$opts" == *--svg* ]] && svg=("$work/p.svg")
        # shellcheck disable=SC2086
        "$CHECK" --clients "$clients" $opts "${svg[@]}" "$work/log" >"$work/$mname.out" 2>"$work/err"
        rc=$?
        out=$work/$mname.out
        [ "$rc" = "$(verdict_status "$out")" ] ||
            bad "$name $mname: status $rc, its verdict \"$(sed -n 's/^protocol: //p' "$out")\""
        [ -s "$work/err" ] && bad "$name $mname: on standard error: $(head -3 "$work/err")"
        [ "$(figure lines "$out")" = "$lines" ] || bad "$name $mname: lines: $(figure lines "$out"), the log has $lines"
        want=$([[ "$opts" == *--partial* ]] && echo "$partial" || echo "$strict")
        [ $same_shop = 0 ] || [ "$rc" = "$want" ] || bad "$name $mname: status $rc, where $want was known good"
        # A kept log's counts are those of its own lines.
        if [ "$rc" = 0 ]; then
            [ "$(figure served "$out")" = "$(client_lines "$TEXT_LEFT" "$work/log")" ] || bad "$name $mname: served"
            [ "$(figure 'turned away' "$out")" = "$(client_lines "$TEXT_TURNED_AWAY" "$work/log")" ] ||
                bad "$name $mname: turned away"
            [ "$(figure 'barber lines' "$out")" = "$(grep -cxF -- "$TEXT_BARBER" "$work/log")" ] ||
                bad "$name $mname: barber lines"
            [ "$(figure 'most inside' "$out")" -le "$PLACES" ] || bad "$name $mname: more inside than the places"
        fi
        if [ ${#svg[@]} = 1 ]; then
            # The picture tells nothing the summary does not.
            base=plain
            [ "$mname" = svg_partial ] && base=partial
            cmp -s "$out" "$work/$base.out" || bad "$name $mname: its summary is not that without --svg"
            [ -s "$work/p.svg" ] || { bad "$name $mname: no picture"; continue; }
            "$PYTHON" "$here/harness/svg_check.py" title "$work/p.svg" "$out" >"$work/title" ||
                bad "$name $mname: $(cat "$work/title")"
            "$PYTHON" "$here/harness/svg_check.py" legend "$work/p.svg" >"$work/legend" ||
                bad "$name $mname: $(cat "$work/legend")"
        fi
    done
    # --live passes every byte through, whatever the log.
    "$CHECK" --live --clients "$clients" "$work/log" >"$work/passed" 2>/dev/null
    cmp -s "$work/log" "$work/passed" || bad "$name live: the lines changed"
done
[ "$failed" = 0 ] || fail "$failed findings over $outputs outputs"
[ $same_shop = 1 ] && held="their verdicts as known good" ||
    held="their verdicts left aside: the shop's numbers are not those of outputs/shop"
echo "PASS: $outputs outputs over ${#LOGS[@]} logs, $held"
