#!/bin/bash
# The picture of a run, `fryzjer-check --svg FILE`.
#   svg_test.sh table     small logs, one per way a run can go: the picture
#                         parses as XML, holds one chair bar per client
#                         served, one mark per client turned away and one
#                         per violation on a line, and where it must, each
#                         mark's kind and its extent in lines; the title's
#                         lines each in the colour of what they tell; the
#                         barber follows each barber line on its own; the legend
#                         shows every mark; a hostile log makes a picture
#                         of bounded size; the axis in lines or seconds and
#                         the run's speed; a live view stopped by a signal
#                         still writes it; and the ways FILE can fail
#   svg_test.sh run DIR   a whole compressed run through --live: the picture
#                         agrees with the verdict, stays small and says the
#                         run's speed, and the picture of its saved log (an
#                         axis in lines) shows the barber doing the same; it
#                         is left in DIR/run.svg for the browser test
#   svg_test.sh browser DIR  headless Chromium renders DIR/run.svg on a
#                         larger page: it lays the picture out at its size,
#                         and the screenshot shows it, not blank.
#                         Exits 77 (skipped) where Chromium cannot run.
# Needs CHECK and FACTS (and for run: FRYZJER, SHIM, SHOPRUN, TRACECHECK) in the environment, and
# Debian's python3 with its standard library alone (PYTHON, default
# /usr/bin/python3); CHROMIUM names the browser (default: chromium on PATH).
set -u
PYTHON=${PYTHON:-/usr/bin/python3}
[ -x "$PYTHON" ] || { echo "FAIL: no $PYTHON (Debian's python3 package)"; exit 1; }
mode=${1:?usage: svg_test.sh table|run DIR|browser DIR}
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*"; exit 1; }
counts() { "$PYTHON" "$here/harness/svg_check.py" count "$1" "$2"; }
marks() { "$PYTHON" "$here/harness/svg_check.py" marks "$1" "$2"; }
barber() { "$PYTHON" "$here/harness/svg_check.py" barber "$1" "$2"; }
# The count of a class in the output of counts, 0 where absent.
get() { local v; v=$(grep -m1 "^$2=" <<<"$1" | cut -d= -f2); echo "${v:-0}"; }

eval "$("$FACTS")" || fail "no shop facts"
# The place rows a picture draws at the most: three past the places, where
# a log has broken the rule anyway (tools/svg_parts.hpp).
MOST_ROWS=$((PLACES + 3))
# shellcheck source=tests/harness/lib.sh
. "$here/harness/lib.sh"
# Clients 1 to N each served in turn, each barber line after its client's
# goodbye.
in_turn_late() { local c; for ((c = 1; c <= $1; c++)); do printf '%si %sc %sl B ' $c $c $c; done; }

table() {
    # name | options | log | exit | chair bars (served, unfinished) | marks at the door | violations marked
    # | marks of a kind, each CLASS=FROM-TO,... (bars, in lines of the log) or CLASS=LINE,... exactly
    local short="1i 1c B 2i 3i 4i 5i 6t 7t 1l 2c B 8i 2l 3c B 3l 4c B 4l 5c B 5l 8c B 8l"
    local cases=(
        # the barber cuts from each barber line and goes straight on to the
        # next client, who was waiting; it naps at the start and the end
        "clean short run|--clients 8|$short|0|6 0|2|0|cutting=3-12,12-16,16-19,19-22,22-25,25-26 wait=1-10,4-14,5-17,6-20,7-23,13-26 seat=2-10,11-14,15-17,18-20,21-23,24-26 cut=2-10,11-14,15-17,18-20,21-23,24-26 away=8,9 served=6"
        # one barber line lost (3's) or late: the barber naps through that
        # haircut alone, and the check names it at its line
        "a barber line lost|--clients 8|${short/3c B 3l/3c 3l}|1|6 0|2|1|cutting=3-12,12-14,18-21,21-24,24-25 violation=15"
        "a barber line late|--clients 8|${short/3c B 3l/3c 3l B}|3|6 0|2|0|cutting=3-12,12-14,19-22,22-25,25-26 late=17"
        "a barber line late past the next chair line|--clients 8|${short/3c B 3l 4c B/3c 3l 4c B B}|3|6 0|2|0|cutting=3-12,12-14,19-22,22-25,25-26 late=18"
        "six inside, and an overtaking (a note)|--clients 8|1i 2i 3i 4i 5i 6i 1c B 1l 2c B 2l 3c B 3l 4c B 4l 5c B 5l 6c B 6l 7i 8i 8c B 8l 7c B 7l|1|8 0|0|1|"
        # the visit that never ends goes up to where the chair next changes hands
        "a client killed in the chair|--clients 6 --partial|1i 1c B 2i 3i 4i 5i 6t 1l 2c B 3c B 3l 4c B 4l 5c B 5l|0|4 1|1|0|wait-broken=4-12 cut-broken=10-12 cutting=3-11,11-13,13-16,16-19,19-20"
        "killed in the chair, checked as whole|--clients 6|1i 1c B 2i 3i 4i 5i 6t 1l 2c B 3c B 3l 4c B 4l 5c B 5l|1|4 1|1|3|"
        # a goodbye with no chair is no client served
        "a goodbye with no chair|--clients 3|1i 1c B 1l 2i 2l 3i 3c B 3l|1|2 0|0|1|wait=1-4,7-10 wait-broken=5-8 violation=6 served=2"
        "foreign lines and an error line|--clients 2|1i 1c B hello<&> 1l 2e|1|1 0|0|2|error=6"
        "empty log|--clients 1||1|0 0|0|0|"
        # nobody served nor turned away: the counts' scale is still 0 to 1
        "nobody served or turned away|--clients 3|1i 2i 3i|4|0 0|0|0|"
        # a client who comes in after the chair emptied: the barber naps between
        "a shop empty between two clients|--clients 2|1i 1c B 1l 2i 2c B 2l|0|2 0|0|0|cutting=3-4,7-8"
        # twelve inside at once: eight places drawn, the others counted
        "twelve inside|--clients 12|1i 2i 3i 4i 5i 6i 7i 8i 9i 10i 11i 12i 1c B 1l|1|1 0|0|7|"
        "a long run broken late|--clients 71|$(in_turn 70) 71l|1|70 0|0|1|"
        # cut short, with and without a late line: an early end, no breach
        "a log that ends early|--clients 3|1i 1c B 2i 1l 2c B|4|1 1|0|0|"
        "a late line in a log that ends early|--clients 3|1i 1c 1l B 2i 2c B|4|1 1|0|0|late=4"
        # more violations or late lines than the check lists one by one: the
        # title's line of how many more is of their kind
        "twelve late barber lines|--clients 12|$(in_turn_late 12)|3|12 0|0|0|late=4,8,12,16,20,24,28,32,36,40"
        "twelve lost barber lines|--clients 12|$(in_turn 12 | sed 's/ B / /g')|1|12 0|0|10|"
    )
    local c name opts words want_rc want_bars want_away want_marks want_kinds
    local same_shop=1
    hand_shop || same_shop=0
    for c in "${cases[@]}"; do
        IFS='|' read -r name opts words want_rc want_bars want_away want_marks want_kinds <<<"$c"
        log_words "$words" >"$work/log"
        # shellcheck disable=SC2086
        "$CHECK" $opts --svg "$work/p.svg" <"$work/log" >"$work/verdict"
        rc=$?
        # The rows' own figures are of the shop they are written for; in a
        # shop of other numbers the picture is held to its verdict alone.
        if [ "$same_shop" = 0 ]; then
            want_rc=$rc want_bars=$(get "$(counts "$work/p.svg" overview)" cut)
            want_bars="$want_bars $(get "$(counts "$work/p.svg" overview)" cut-broken)"
            want_away=$(sed -n 's/^turned away: //p' "$work/verdict")
            want_marks=$(grep -c '^violation: line ' "$work/verdict") want_kinds=
        fi
        [ "$rc" = "$want_rc" ] || fail "$name: exit $rc, want $want_rc: $(cat "$work/verdict")"
        got=$(counts "$work/p.svg" overview) || fail "$name: $got"
        [ "$(get "$got" places)" -le "$MOST_ROWS" ] ||
            fail "$name: $(get "$got" places) place rows, where at most $MOST_ROWS are drawn"
        barber "$work/p.svg" overview >"$work/barber" || fail "$name: $(cat "$work/barber")"
        bars="$(get "$got" cut) $(get "$got" cut-broken)"
        [ "$bars" = "$want_bars" ] || fail "$name: chair bars (served, unfinished) $bars, want $want_bars"
        [ "$(get "$got" away)" = "$want_away" ] || fail "$name: $(get "$got" away) marks at the door, want $want_away"
        [ "$(get "$got" violation)" = "$want_marks" ] ||
            fail "$name: $(get "$got" violation) violations marked, want $want_marks"
        # The picture agrees with the verdict it shows.
        served=$(sed -n 's/^served: //p' "$work/verdict")
        away=$(sed -n 's/^turned away: //p' "$work/verdict")
        on_lines=$(grep -c '^violation: line ' "$work/verdict")
        [ "$(get "$got" cut)" = "$served" ] || fail "$name: $(get "$got" cut) chair bars, the check says $served served"
        [ "$(get "$got" away)" = "$away" ] || fail "$name: $(get "$got" away) door marks, the check says $away"
        [ "$(get "$got" violation)" = "$on_lines" ] || fail "$name: the check has $on_lines violations on a line"
        late=$(sed -n 's/^late barber lines: //p' "$work/verdict")
        late_listed=$(grep -c '^late: line ' "$work/verdict")
        [ "$(get "$got" late)" = "$late_listed" ] || fail "$name: $(get "$got" late) late lines marked, the check lists $late_listed"
        # One haircut bar of the barber's for each barber line that came in time.
        on_time=$(($(sed -n 's/^barber lines: //p' "$work/verdict") - ${late:-0}))
        [ "$(get "$got" cutting)" = "$on_time" ] || [ "$want_rc" = 1 ] ||
            fail "$name: $(get "$got" cutting) haircuts of the barber for $on_time barber lines in time"
        grep -q "protocol $(sed -n 's/^protocol: //p' "$work/verdict")" "$work/p.svg" ||
            fail "$name: the title lacks the verdict"
        # Its colour is the verdict's own: a log cut short is not a broken one.
        case "$rc" in 0) cls=kept ;; 3) cls=kept-late ;; 4) cls=ended-early ;; *) cls=broken ;; esac
        [ "$(grep -o '<text class="title [a-z-]*"[^>]*>[^<]* - protocol ' "$work/p.svg" | sed 's/<text class="title \([a-z-]*\)".*/\1/')" = "$cls" ] ||
            fail "$name: the verdict's line in the title is not of class $cls: $(grep -o '<text class="title [^>]*>[^<]* - protocol [^<]*' "$work/p.svg")"
        "$PYTHON" "$here/harness/svg_check.py" title "$work/p.svg" "$work/verdict" >"$work/title" || fail "$name: $(cat "$work/title")"
        "$PYTHON" "$here/harness/svg_check.py" legend "$work/p.svg" >"$work/legend" || fail "$name: $(cat "$work/legend")"
        if [ -n "$want_kinds" ]; then
            got=$(marks "$work/p.svg" overview) || fail "$name: $got"
            for k in $want_kinds; do
                grep -qx -- "$k" <<<"$got" ||
                    fail "$name: want $k, the picture has ${k%%=*}=$(get "$got" "${k%%=*}")"
            done
        fi
        echo "ok: $name ($bars bars, $want_away away, $want_marks violations marked${want_kinds:+; $want_kinds}; $(cat "$work/title"))"
    done

    # (Each picture's legend showed every mark it used, and the three blues
    # differ in grey.)
    cat "$work/legend"
    grep -q '>fryzjer: a run of 1 client, 0 lines<' <("$CHECK" --clients 1 --svg /dev/stdout </dev/null 2>/dev/null) ||
        fail "the title of a run of one client"

    # Hostile logs: one line again and again, and clients in turn past what
    # an axis of 1100 pixels can show. The picture stays within a bound, and
    # says what it leaves out.
    local hostile
    for hostile in same turn; do
        if [ $hostile = same ]; then
            yes "1: $TEXT_CAME_IN" | head -c 2M >"$work/log"
        else
            in_turn 20000 | log_words >"$work/log"
        fi
        timeout 60 "$CHECK" --clients 20000 --svg "$work/p.svg" "$work/log" >"$work/verdict"
        rc=$?
        [ "$rc" -le 1 ] || fail "hostile log ($hostile): exit $rc"
        size=$(stat -c %s "$work/p.svg")
        [ "$size" -le 2000000 ] || fail "hostile log ($hostile, $(stat -c %s "$work/log") bytes): a picture of $size bytes"
        counts "$work/p.svg" overview >/dev/null || fail "hostile log ($hostile): $(counts "$work/p.svg" overview)"
        [ $hostile = turn ] || [ "$(get "$(counts "$work/p.svg" overview)" places)" = "$MOST_ROWS" ] ||
            fail "hostile log ($hostile): $(get "$(counts "$work/p.svg" overview)" places) place rows, not the $MOST_ROWS drawn at the most"
        grep -q "visits past place $MOST_ROWS are not drawn"'\|marks too close to those drawn to be seen apart are left out\|its single visits and marks are left out' "$work/p.svg" ||
            fail "hostile log ($hostile): the picture does not say what it leaves out"
        echo "ok: a hostile log ($hostile, $(stat -c %s "$work/log") bytes): a picture of $size bytes"
    done

    # A log past the lines the picture keeps one by one (32768): its memory
    # is the check's own and a few MB more, whatever its length, and the
    # overview says what it folds. A barber line lost far into it: the
    # detail around it still shows that stretch's lines exactly, each mark
    # where the log has it.
    local mb plain_kb svg_kb
    for mb in 8 40; do
        yes "1: $TEXT_CAME_IN" | head -c ${mb}M >"$work/log"
        plain_kb=$(/usr/bin/time -f %M "$CHECK" "$work/log" 2>&1 >/dev/null | tail -1)
        svg_kb=$(/usr/bin/time -f %M "$CHECK" --svg "$work/p.svg" "$work/log" 2>&1 >/dev/null | tail -1)
        [ $((svg_kb - plain_kb)) -lt 16384 ] ||
            fail "a log of $mb MB: the picture takes $((svg_kb - plain_kb)) KB more than the check alone"
        grep -q 'note: past line 32768 the overview is drawn in stretches of' "$work/p.svg" ||
            fail "a log of $mb MB: the picture does not say it folds it"
        [ "$(stat -c %s "$work/p.svg")" -le 2000000 ] || fail "a log of $mb MB: a picture of $(stat -c %s "$work/p.svg") bytes"
        echo "ok: a log of $mb MB: the picture takes $((svg_kb - plain_kb)) KB more than the check alone"
    done
    awk 'BEGIN { for (c = 1; c <= 20000; c++) {
        printf "%di %dc ", c, c
        if (c != 17500) printf "B "
        if (c % 7 == 0) printf "%dt ", 30000 + c
        printf "%dl ", c } }' | log_words >"$work/log"
    "$CHECK" --clients 60000 --svg "$work/p.svg" "$work/log" >"$work/verdict"
    got=$(marks "$work/p.svg" violation-detail) || fail "the late fault has no detail: $got"
    read -r from to < <(grep -o 'Around the first violation or late line: lines [0-9]* to [0-9]*' "$work/p.svg" | awk '{ print $(NF-2), $NF }')
    fault=$(sed -n 's/^violation: line \([0-9]*\): client 17500 .*/\1/p' "$work/verdict")
    # What the log has on those lines: the door, the barber lines, the
    # goodbyes (but at the last line, where a longer bar is cut off).
    want=$(awk -v a="$from" -v b="$to" -v t_away=": $TEXT_TURNED_AWAY" -v t_barber="$TEXT_BARBER" -v t_left=": $TEXT_LEFT" '
        NR >= a && NR <= b {
        if (index($0, t_away)) away = away (away ? "," : "") NR
        if ($0 == t_barber) barber++
        if (index($0, t_left) && NR < b) left++ }
        END { printf "away=%s barber=%d left=%d", away, barber, left }' "$work/log")
    have="$(grep '^away=' <<<"$got") barber=$(grep '^cutting=' <<<"$got" | tr ',' '\n' | wc -l) left=$(grep '^cut=' <<<"$got" | tr ',' '\n' | awk -F'[=-]' -v b="$to" '$NF < b' | wc -l)"
    [ "$have" = "$want" ] && grep -qx "violation=$fault" <<<"$got" ||
        fail "the detail of lines $from to $to around the fault at line $fault: $have (and $(grep violation= <<<"$got")), the log has $want"
    echo "ok: a fault at line $fault of a log past the lines kept one by one: its detail, lines $from to $to, as the log has them ($want)"

    # The foreign line's text is nowhere in the picture; the broken-late run
    # shows its violation in a detail of its own.
    log_words "1i 1c B hello<&> 1l 2e" | "$CHECK" --clients 2 --svg "$work/p.svg" >/dev/null
    grep -q 'hello' "$work/p.svg" && fail "a foreign line is copied into the picture"
    log_words "$(in_turn 70) 71l" | "$CHECK" --clients 71 --svg "$work/p.svg" >/dev/null
    got=$(counts "$work/p.svg" violation-detail) || fail "the late violation has no detail: $got"
    [ "$(get "$got" violation)" = 1 ] || fail "the late violation is not marked in its detail"
    counts "$work/p.svg" detail >/dev/null || fail "the long log has no detail of its start"

    # The log as a FILE operand: the same picture as from standard input,
    # and with --live the same bars and marks.
    log_words "1i 1c B 2i 3i 4i 5i 6t 7t 1l 2c B 8i 2l 3c B 3l 4c B 4l 5c" >"$work/log"
    "$CHECK" --clients 8 --svg "$work/in.svg" <"$work/log" >/dev/null
    "$CHECK" --clients 8 --svg "$work/file.svg" "$work/log" >/dev/null
    cmp -s "$work/in.svg" "$work/file.svg" || fail "a FILE operand draws another picture than standard input"
    "$CHECK" --live --clients 8 --svg="$work/live.svg" -- "$work/log" >"$work/passed" 2>/dev/null
    cmp -s "$work/log" "$work/passed" || fail "--live with a FILE operand did not pass the lines through"
    [ "$(counts "$work/live.svg" overview)" = "$(counts "$work/in.svg" overview)" ] ||
        fail "--live with a FILE operand: $(counts "$work/live.svg" overview)"
    echo "ok: the log as a FILE operand, with and without --live"

    # The axis: lines of the log, or seconds where --live saw the lines come.
    words="1i 1c B 2i 3i 4i 5i 6t 7t 1l 2c B 8i 2l 3c B 3l 4c B 4l 5c B 5l 8c B 8l"
    log_words "$words" | "$CHECK" --clients 8 --svg "$work/p.svg" >/dev/null
    grep -q '>line of the log' "$work/p.svg" || fail "a saved log's axis is not in lines"
    log_words "$words" | "$CHECK" --live --clients 8 --svg "$work/p.svg" >/dev/null 2>&1
    grep -q '>line of the log (the lines came within a second' "$work/p.svg" ||
        fail "a log piped in at once into --live does not get an axis in lines"
    # The second half of the lines a second and a half after the first.
    { log_words "${words% 1l*}"; sleep 1.5; log_words "1l${words#* 1l}"; } |
        "$CHECK" --live --clients 8 --svg "$work/p.svg" >/dev/null 2>&1
    grep -q '>seconds \(of the shop \)\?since the first line' "$work/p.svg" || fail "the live axis is not in seconds"
    grep -q 'class="tick"[^>]*>1<' "$work/p.svg" || fail "the live axis has no tick at 1 s"
    echo "ok: the axis in lines, in seconds with --live, and in lines for a log piped in at once"

    # The run's speed from the pace of the arrivals after the burst: seven
    # arrivals about 0.2 s apart are a run about 10 times faster, and the
    # first client after the burst then waits about 1.2 s, 12 s of the shop
    # (its pauses of 2 s); two arrivals 2 s apart are
    # the shop's own pace. The picture and the summary say so alike. What
    # the tool measures is held to the pace as this writer kept it.
    local gap speed wait first=$((FIRST_BURST + 1))
    for gap in 0.2 "$PAUSE"; do
        : >"$work/times"
        # The first burst, one of it served; the first client after it comes
        # in, and waits while six more find the door (turned away: only the
        # pace is read).
        { log_words "1i $(for ((c = 2; c <= FIRST_BURST; c++)); do printf '%st ' $c; done)1c B 1l ${first}i"
          date +%s.%N >>"$work/times"
          for ((c = first + 1; c <= first + 6; c++)); do
              sleep "$gap"; log_words "${c}t"
              [ "$gap" = "$PAUSE" ] && break
          done
          date +%s.%N >>"$work/times"
          log_words "${first}c B ${first}l"; } |
            "$CHECK" --live --clients $((first + 6)) --svg "$work/p.svg" >/dev/null 2>"$work/verdict"
        if [ "$gap" = "$PAUSE" ]; then
            grep -qx 'speed: this run went at the shop.s own speed' "$work/verdict" ||
                fail "a run at the shop's pace: $(cat "$work/verdict")"
            grep -q ">seconds since the first line, at the shop&apos;s own speed<" "$work/p.svg" ||
                fail "a run at the shop's pace: the axis says $(grep -o '>[^<]*since the first line[^<]*' "$work/p.svg")"
            continue
        fi
        speed=$(sed -n 's/^speed: this run went about \([0-9.]*\) times faster$/\1/p' "$work/verdict")
        wait=$(sed -n 's/^longest wait in seconds of the shop: \([0-9.]*\) (client '$first')$/\1/p' "$work/verdict")
        # 6 pauses of the shop in the time the writer took; the wait as long.
        awk -v s="${speed:-0}" -v w="${wait:-0}" -v t="$(paste -s -d' ' "$work/times")" -v shop=$((6 * PAUSE)) 'BEGIN {
            split(t, at, " "); ideal = shop / (at[2] - at[1])
            exit !(s > ideal * 0.85 && s < ideal * 1.15 && w > shop * 0.8 * s / ideal && w < shop * 1.2 * s / ideal) }' ||
            fail "arrivals 0.2 s apart ($(paste -s -d' ' "$work/times")): $(cat "$work/verdict")"
        grep -q ">seconds of the shop since the first line (this run went about $speed times faster)<" "$work/p.svg" ||
            fail "arrivals 0.2 s apart: the axis says $(grep -o '>[^<]*since the first line[^<]*' "$work/p.svg")"
        grep -q "of the shop (about $speed times faster)<" "$work/p.svg" || fail "arrivals 0.2 s apart: the title lacks the speed"
        # The picture spans the lines' time in the shop's seconds.
        span=$(grep -o 'lines in [0-9.]* s of the shop' "$work/p.svg" | cut -d' ' -f3)
        awk -v n="${span:-0}" -v s="$speed" -v t="$(paste -s -d' ' "$work/times")" 'BEGIN {
            split(t, at, " "); shop = (at[2] - at[1]) * s; exit !(n > shop * 0.9 && n < shop * 1.3) }' ||
            fail "arrivals 0.2 s apart: the picture spans ${span:-?} s of the shop"
    done
    echo "ok: the run's speed, at 10 times ($speed, a wait of $wait s of the shop) and at the shop's own"

    # A live view stopped by Ctrl-C (or TERM), twice, while the shop still
    # runs: it gives the summary and the picture of the lines it saw, then
    # dies by the signal. The lines go in through a pipe that stays open (on
    # standard input, or named as FILE), and it is stopped only once it has
    # passed them all through.
    local sig pid line
    # The shop full, two turned away, the second in the chair.
    words="1i 1c B $(for ((c = 2; c <= PLACES; c++)); do printf '%si ' $c; done)$((PLACES + 1))t $((PLACES + 2))t 1l 2c B"
    local seen=$((PLACES + 7)) all=$((PLACES + 3))
    for sig in INT TERM; do
        rm -f "$work/lines" "$work/passed" "$work/p.svg"
        mkfifo "$work/lines" "$work/passed"
        exec 3<>"$work/lines" 4<>"$work/passed"
        set -m # job control: a background job of a script ignores INT otherwise
        if [ "$sig" = INT ]; then
            "$CHECK" --live --clients $all --svg "$work/p.svg" <"$work/lines" >"$work/passed" 2>"$work/verdict" &
        else
            "$CHECK" --live --clients $all --svg "$work/p.svg" "$work/lines" </dev/null >"$work/passed" 2>"$work/verdict" &
        fi
        pid=$!
        set +m
        log_words "$words" >&3
        for _ in $words; do read -r -t 20 -u 4 line || break; done
        # The first signal has it read on to the end of its input; a
        # second, once the first is taken, ends the reading at once.
        kill -"$sig" "$pid"
        for _ in $(seq 200); do
            grep -qE '^(Shd|Sig)Pnd:\s*0*[1-9a-f]' "/proc/$pid/status" || break
            sleep 0.05
        done
        kill -"$sig" "$pid"
        if ! timeout 20 tail --pid="$pid" -s 0.1 -f /dev/null; then
            kill -KILL "$pid"
            fail "--live goes on after $sig"
        fi
        wait "$pid"
        rc=$?
        exec 3>&- 4<&-
        [ "$rc" = $((128 + $(kill -l "$sig"))) ] || fail "--live stopped by $sig: exit $rc: $(cat "$work/verdict")"
        grep -qx "lines: $seen" "$work/verdict" && grep -qx "protocol: kept, up to line $seen, where the log ends early" "$work/verdict" ||
            fail "--live stopped by $sig: the summary is: $(cat "$work/verdict")"
        got=$(counts "$work/p.svg" overview) || fail "--live stopped by $sig: $got"
        [ "$(get "$got" cut) $(get "$got" cut-broken) $(get "$got" away)" = "1 1 2" ] ||
            fail "--live stopped by $sig: the picture has $(get "$got" cut) haircuts, $(get "$got" cut-broken) unfinished, $(get "$got" away) turned away"
    done
    echo "ok: --live stopped by INT and TERM (its log on standard input, or as FILE) still gives its summary and picture"

    # FILE cannot be written: one line naming it and why, exit 2, and at
    # once, before the log is read (the pipe here stays open and silent).
    mkfifo "$work/fifo"
    exec 3<>"$work/fifo"
    for f in "$work/no/such/dir/p.svg|No such file or directory" "$work|Is a directory"; do
        IFS='|' read -r path why <<<"$f"
        timeout 10 "$CHECK" --svg "$path" <&3 >"$work/out" 2>"$work/err"
        rc=$?
        [ "$rc" = 2 ] || fail "--svg $path: exit $rc, want 2"
        [ "$(wc -l <"$work/err")" = 1 ] && grep -qF "$path: $why" "$work/err" ||
            fail "--svg $path: the message is: $(cat "$work/err")"
        [ -s "$work/out" ] && fail "--svg $path: it printed a verdict: $(cat "$work/out")"
    done
    exec 3>&-
    # A write that fails at the end.
    if [ -w /dev/full ]; then
        log_words "$words" | "$CHECK" --clients 8 --svg /dev/full >/dev/null 2>"$work/err"
        rc=$?
        [ "$rc" = 2 ] && [ "$(wc -l <"$work/err")" = 1 ] && grep -qF '/dev/full: No space left on device' "$work/err" ||
            fail "--svg /dev/full: exit $rc: $(cat "$work/err")"
    fi
    # No FILE, an empty one, or standard output (which has the verdict, or
    # the log): a usage error, before anything is read or written.
    for args in "--svg" "--svg ''" "--svg=" "--svg -"; do
        eval "\"\$CHECK\" $args" </dev/null >"$work/out" 2>"$work/err"
        rc=$?
        [ "$rc" = 2 ] && [ "$(wc -l <"$work/err")" = 1 ] && grep -q '^fryzjer-check: .*--svg' "$work/err" &&
            [ ! -s "$work/out" ] || fail "$args: exit $rc: $(cat "$work/err")"
    done
    echo "ok: a FILE that cannot be written, and none"
    echo "PASS: svg table"
}

run() {
    local dir=${1:?the directory for the picture}
    mkdir -p "$dir"
    rm -f "$dir/run.svg"
    mkdir "$work/trace"
    "$SHOPRUN" --shim "$SHIM" --out pipe --tee --log "$work/prog.log" --report "$work/report" \
        --trace "$work/trace" -- "$FRYZJER" |
        "$CHECK" --live --svg "$dir/run.svg" >/dev/null 2>"$work/verdict"
    rc=$?
    grep -qx 'parent=exit_0' "$work/report" || fail "the run itself failed: $(cat "$work/report")"
    "$TRACECHECK" "$work/trace" || fail "the call traces broke their roles' table"
    [ "$rc" = 0 ] || fail "the check's verdict: exit $rc: $(cat "$work/verdict")"
    got=$(counts "$dir/run.svg" overview) || fail "$got"
    served=$(sed -n 's/^served: //p' "$work/verdict")
    away=$(sed -n 's/^turned away: //p' "$work/verdict")
    [ "$(get "$got" cut)" = "$served" ] || fail "$(get "$got" cut) chair bars for $served served"
    [ "$(get "$got" away)" = "$away" ] || fail "$(get "$got" away) door marks for $away turned away"
    [ $((served + away)) = "$CLIENTS" ] || fail "served $served and turned away $away of $CLIENTS"
    [ "$(get "$got" wait)" = "$served" ] || fail "$(get "$got" wait) visits on the places for $served served"
    got=$(counts "$dir/run.svg" detail) || fail "no detail of the start: $got"
    # The shim runs it about 100 times faster: the axis is in the shop's
    # seconds, and tells this run's own speed, which a loaded machine slows:
    # the shop's pacing against the parent's own, within 15 %.
    pacing=$(sed -n 's/^pacing=//p' "$work/report")
    speed=$(grep -o '>seconds of the shop since the first line (this run went about [0-9.]* times faster)<' "$dir/run.svg" |
        sed 's/.*about \([0-9.]*\) times.*/\1/' | sort -u)
    awk -v s="${speed:-0}" -v p="${pacing:-0}" -v i="$PACING" 'BEGIN { r = p > 0 ? i / p : 0; exit !(s >= r * 0.85 && s <= r * 1.15) }' ||
        fail "the axis says: $(grep -o '>[^<]*since the first line[^<]*' "$dir/run.svg"), the parent paced $PACING s in ${pacing:-?} s"
    grep -q "^speed: this run went about ${speed:-x} times faster$" "$work/verdict" ||
        fail "the summary does not give the speed of the axis (${speed:-none}): $(cat "$work/verdict")"
    # The same run from its saved log, on an axis of lines: the barber does
    # the same in both, one haircut per barber line and no nap between two.
    "$CHECK" --svg "$work/lines.svg" "$work/prog.log" >/dev/null || fail "the saved log's check"
    grep -q '>line of the log' "$work/lines.svg" || fail "the saved log's axis is not in lines"
    local g in_seconds in_lines overview
    for g in detail overview; do
        in_seconds=$(barber "$dir/run.svg" $g) || fail "$in_seconds"
        in_lines=$(barber "$work/lines.svg" $g) || fail "$in_lines"
        [ "$in_seconds" = "$in_lines" ] ||
            fail "the barber in the $g: $in_seconds on the axis in seconds, $in_lines on the axis in lines"
        [ "$in_seconds" = "bars=$(get "$(counts "$dir/run.svg" $g)" cutting) naps=0" ] ||
            fail "the barber naps between two haircuts in the $g: $in_seconds"
    done
    echo "the barber on both axes, in the overview: $in_seconds"
    size=$(stat -c %s "$dir/run.svg")
    [ "$size" -le 400000 ] || fail "the picture of a whole run is $size bytes"
    echo "PASS: svg run: served $served, turned away $away, $size bytes"
}

browser() {
    local dir=${1:?the directory of the picture} svg
    svg="$dir/run.svg"
    [ -s "$svg" ] || fail "no picture at $svg (made by svg_test.sh run)"
    local chromium=${CHROMIUM:-chromium}
    if ! command -v "$chromium" >/dev/null; then
        echo "SKIP: no Chromium ($chromium) on this machine; set CHROMIUM to run it"
        exit 77
    fi
    read -r w h < <(counts "$svg" overview | sed -n 's/^width=//p; s/^height=//p' | paste -s -d' ')
    [ -n "$w" ] && [ -n "$h" ] || fail "the picture has no size"
    # A page larger than the picture, in a colour the picture does not use,
    # shows where the browser lays the picture out.
    local page=ff00ff
    local flags=(--headless --disable-gpu --disable-quic --no-first-run --disable-background-networking
        --disable-component-update --disable-sync --disable-dev-shm-usage --hide-scrollbars
        --user-data-dir="$work/profile"
        --default-background-color="${page}ff" --force-device-scale-factor=1
        --window-size="$((w + 64)),$((h + 64))" --screenshot="$work/shot.png")
    # The sandbox needs an ordinary user.
    [ "$(id -u)" = 0 ] && flags+=(--no-sandbox)
    # Its own process group, so that nothing of it outlives the test.
    setsid timeout -k 5 60 "$chromium" "${flags[@]}" "file://$(cd "$dir" && pwd)/run.svg" \
        >"$work/chromium.log" 2>&1 &
    local pid=$!
    wait "$pid"
    rc=$?
    kill -KILL -- "-$pid" 2>/dev/null
    if [ ! -s "$work/shot.png" ]; then
        echo "SKIP: Chromium cannot run here (exit $rc): $(grep -v 'dbus\|^$' "$work/chromium.log" | tail -3)"
        exit 77
    fi
    "$PYTHON" "$here/harness/svg_check.py" png "$work/shot.png" "$w" "$h" "$page" || fail "the screenshot"
    echo "PASS: svg browser"
}

case "$mode" in
table) table ;;
run) run "${2:-}" ;;
browser) browser "${2:-}" ;;
*) fail "usage: svg_test.sh table|run DIR|browser DIR" ;;
esac
