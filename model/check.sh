#!/bin/bash
# Model-checks the shop (fryzjer.pml) with spin: the model must keep every
# property, each cover point must be reached, each known-wrong variant must
# be rejected for the property it breaks, and the model without the timing
# assumptions, or with a death or an EINTR where the 3 s do not cover it,
# must show how a wake-up or the count is lost. model/README.md explains it.
#   model/check.sh            run every check of the table
#   model/check.sh NAME...    run these
#   model/check.sh --trails   write the counterexamples' trails to model/trails/
#   model/check.sh --list     the names
# With TRACECHECK (the trace check's binary) in the environment, the trail
# of every check that finds an error is replayed, its calls walked through
# the roles' call tables (tracecheck --model): a trail of the program's model
# (the cover points, the timing) must pass them, and a known-wrong variant
# whose calls differ from the program's must be rejected by them too.
# Exit status 0 when every check went as expected.
set -u
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# name | expect | model settings | pan build | pan run | the verdict looked for
#
# expect: pass (no error), fail (the verdict is found), or bound (a bitstate
# search cut off after the time given, with no error found up to there).
S='-DSAFETY'
C='-DSAFETY -DCOLLAPSE'
TABLE="
burst              | pass | -DN=6 -DDEATHS=0 -DTIMING                     | $C | -m100000 -w26 | -
deaths             | pass | -DN=5 -DDEATHS=1 -DTIMING                     | $C | -m100000 -w26 | -
two_deaths         | pass | -DN=4 -DDEATHS=2 -DTIMING                     | $C | -m100000 -w27 | -
interrupt          | pass | -DN=3 -DDEATHS=0 -DTIMING -DINTERRUPT         | $C | -m100000 -w26 | -
interrupt_death    | pass | -DN=2 -DDEATHS=1 -DTIMING -DINTERRUPT -DEINTR=1 | $C | -m100000 -w24 | -
eintr              | pass | -DN=4 -DDEATHS=0 -DTIMING -DEINTR=2           | $C | -m100000 -w26 | -
death_in_chair     | pass | -DN=4 -DDEATHS=1 -DTIMING                     | $C | -m100000 -w26 | -
eintr_lost         | pass | -DN=3 -DDEATHS=0 -DTIMING -DEINTR=1           | $C | -m100000 -w24 | -
death_eintr        | pass | -DN=4 -DDEATHS=1 -DTIMING -DEINTR=1           | $C | -m100000 -w26 | -
six_deaths         | bound:30 | -DN=6 -DDEATHS=1 -DTIMING                 | -DSAFETY -DBITSTATE | -m100000 -w32 | -
acyclic            | pass | -DN=3 -DDEATHS=1 -DTIMING -DEINTR=1           | -DNP -DCOLLAPSE | -m100000 -l -w26 | -
liveness           | pass | -DN=3 -DDEATHS=1 -DTIMING -DEINTR=1 -DLIVENESS | -DCOLLAPSE -DNFAIR=3 | -m100000 -a -f -w26 | -
liveness_interrupt | pass | -DN=2 -DDEATHS=1 -DTIMING -DINTERRUPT -DEINTR=1 -DLIVENESS | -DCOLLAPSE -DNFAIR=3 | -m100000 -a -f -w26 | -
entry              | bound:10 | -DN=6 -DDEATHS=0 -DTIMING -DENTRY         | -DNOREDUCE -DBITSTATE | -m100000 -a -w32 | -
cover_full         | fail | -DN=6 -DDEATHS=0 -DTIMING -DCOVER_FULL        | $S | -m100000 | !((wsrodku==5))
cover_away         | fail | -DN=6 -DDEATHS=0 -DTIMING -DCOVER_AWAY        | $S | -m100000 | !(1)
cover_chair        | fail | -DN=6 -DDEATHS=0 -DTIMING -DCOVER_CHAIR       | $S | -m100000 | !((((poz[0]==0)&&(poz[1]==0))&&(poz[2]==0)))
cover_second       | fail | -DN=6 -DDEATHS=0 -DTIMING -DCOVER_SECOND      | $S | -m100000 | !((ciecia==2))
cover_rmid         | fail | -DN=3 -DDEATHS=0 -DTIMING -DINTERRUPT -DCOVER_RMID | $S | -m100000 | !((poz[k]==0))
cover_q3           | fail | -DN=2 -DDEATHS=0 -DTIMING -DCOVER_Q3          | $S | -m100000 | !(wStrzyzeniu)
bug_place_first    | fail | -DN=1 -DDEATHS=0 -DTIMING -DBUG_PLACE_FIRST   | $S | -m100000 | (miejsca+wsrodku)==5
bug_four_places    | fail | -DN=1 -DDEATHS=0 -DTIMING -DBUG_FOUR_PLACES   | $S | -m100000 | (miejsca+wsrodku)==5
bug_place_no_undo  | fail | -DN=1 -DDEATHS=1 -DTIMING -DBUG_PLACE_NO_UNDO | $S | -m100000 | (miejsca+wsrodku)==5
bug_deregister_first | fail | -DN=1 -DDEATHS=0 -DTIMING -DBUG_DEREGISTER_FIRST | $S | -m100000 | (wsrodku==0)&&(miejsca==5)
bug_wrong_index    | fail | -DN=2 -DDEATHS=0 -DTIMING -DBUG_WRONG_INDEX   | $S | -m100000 | assertion violated (poz[4]<=1)
bug_free_first     | fail | -DN=3 -DDEATHS=0 -DTIMING -DBUG_FREE_FIRST    | $S | -m100000 | assertion violated (bilet>ostatniBilet)
bug_queue_no_undo  | fail | -DN=2 -DDEATHS=1 -DTIMING -DBUG_QUEUE_NO_UNDO | $S | -m100000 | invalid end state
bug_queue_no_undo_live | fail | -DN=2 -DDEATHS=1 -DTIMING -DBUG_QUEUE_NO_UNDO -DLIVENESS | -DNFAIR=3 | -m100000 -a -f | acceptance cycle
bug_nowait_queue   | fail | -DN=2 -DDEATHS=0 -DTIMING -DBUG_NOWAIT_QUEUE  | $S | -m100000 | obsluzeni+odeslani)+zmarliWDrodze)==2
bug_blocking_entry | fail | -DN=6 -DDEATHS=0 -DTIMING -DENTRY -DBUG_BLOCKING_ENTRY | -DNOREDUCE | -m100000 -a | enabled(
bug_wake_before_chair | fail | -DN=1 -DDEATHS=0 -DTIMING -DBUG_WAKE_BEFORE_CHAIR | $S | -m100000 | assertion violated fotel
bug_wake_after_sleep | fail | -DN=1 -DDEATHS=0 -DTIMING -DBUG_WAKE_AFTER_SLEEP | $S | -m100000 | (fotelKto==strzyzony)
bug_chair_first    | fail | -DN=1 -DDEATHS=0 -DTIMING -DBUG_CHAIR_FIRST   | $S | -m100000 | (fotelKto==strzyzony)
bug_bye_late       | fail | -DN=1 -DDEATHS=0 -DTIMING -DBUG_BYE_LATE      | $S | -m100000 | assertion violated (obudzil&&fotel)
bug_no_sleep       | fail | -DN=1 -DDEATHS=0 -DTIMING -DBUG_NO_SLEEP      | $S | -m100000 | (fotelKto==strzyzony)
bug_barber_once    | fail | -DN=2 -DDEATHS=1 -DTIMING -DBUG_BARBER_ONCE   | $S | -m100000 | ((ciecia+zostaly)==dane)
bug_lost_waiting   | fail | -DN=2 -DDEATHS=0 -DTIMING -DEINTR=1 -DBUG_LOST_WAITING | $S | -m100000 | (zmarli>0)
bug_two_chairs     | fail | -DN=2 -DDEATHS=0 -DTIMING -DBUG_TWO_CHAIRS    | $S | -m100000 | assertion violated (naFotelu<=1)
bug_print_first    | fail | -DN=1 -DDEATHS=0 -DTIMING -DBUG_PRINT_FIRST   | $S | -m100000 | assertion violated (ciecia<=wziete)
bug_rmid_answers   | fail | -DN=1 -DDEATHS=0 -DTIMING -DINTERRUPT -DBUG_RMID_ANSWERS | $S | -m100000 | !(usun[
bug_wake_undo_death | fail | -DN=4 -DDEATHS=1 -DTIMING -DBUG_WAKE_UNDO    | $S | -m100000 | +budzik)==dane)
bug_wake_undo_eintr | fail | -DN=3 -DDEATHS=0 -DTIMING -DEINTR=1 -DBUG_WAKE_UNDO | $S | -m100000 | +budzik)==dane)
bug_rmid_no_wake   | fail | -DN=1 -DDEATHS=0 -DTIMING -DINTERRUPT -DBUG_RMID_NO_WAKE | $S | -m100000 | invalid end state
timing_haircut     | fail | -DN=2 -DDEATHS=0 -DTIMING_ARRIVAL             | $S | -m100000 | (fotelKto==strzyzony)
timing_arrival     | fail | -DN=1 -DDEATHS=0 -DTIMING_HAIRCUT             | $S | -m100000 | assertion violated (odeszli==1)
"

# Variants whose trails show only the program's calls (a call on a removed
# set that succeeds, a process blocked for good, an error found before the
# call that would differ): only the searches reject them.
SAME_CALLS="bug_rmid_no_wake bug_rmid_answers bug_lost_waiting bug_wake_before_chair"

trim() { local s="$*"; s="${s#"${s%%[![:space:]]*}"}"; printf '%s' "${s%"${s##*[![:space:]]}"}"; }
rows() { printf '%s\n' "$TABLE" | awk -F'|' 'NF > 1'; }

if [ "${1:-}" = --list ]; then
    rows | awk -F'|' '{ gsub(/ /, "", $1); print $1 }'
    exit 0
fi
trails=false
names=()
for a in "$@"; do
    if [ "$a" = --trails ]; then trails=true; else names+=("$a"); fi
done
if $trails; then names=(timing_haircut timing_arrival bug_wake_undo_death bug_wake_undo_eintr); fi

bad=0
while IFS='|' read -r name expect model build run verdict; do
    name=$(trim "$name"); expect=$(trim "$expect"); model=$(trim "$model")
    build=$(trim "$build"); run=$(trim "$run"); verdict=$(trim "$verdict")
    if [ ${#names[@]} -gt 0 ] && ! printf '%s\n' "${names[@]}" | grep -qx "$name"; then
        continue
    fi
    dir=$work/$name
    mkdir -p "$dir"
    cp "$here/fryzjer.pml" "$dir/"
    start=$SECONDS
    # A search that is to stop at its first error is short: not worth
    # compiling for speed.
    opt=-O2
    [ "$expect" = fail ] && opt=-O0
    # shellcheck disable=SC2086
    if ! (cd "$dir" && spin $model -a fryzjer.pml >spin.out 2>&1 && cc $opt $build -o pan pan.c >cc.out 2>&1); then
        echo "$name: the model does not build"; cat "$dir/spin.out" "$dir/cc.out"; bad=1; continue
    fi
    case "$expect" in
    bound:*) limit=${expect#bound:} ;;
    *) limit=3000 ;;
    esac
    # shellcheck disable=SC2086
    # Niced: the searches must not starve the timed runs of the other tests.
    (cd "$dir" && timeout -s INT "$limit" nice -n 10 ./pan $run >pan.out 2>&1)
    rc=$?
    errors=$(sed -n 's/.*errors: \([0-9]*\).*/\1/p' "$dir/pan.out" | tail -1)
    states=$(sed -n 's/^ *\([0-9.e+]*\) states, stored.*/\1/p' "$dir/pan.out" | tail -1)
    found=$(grep -m1 '^pan:1: ' "$dir/pan.out" | sed 's/^pan:1: //; s/ (at depth.*//')
    took=$((SECONDS - start))
    ok=false
    case "$expect" in
    pass) [ "$errors" = 0 ] && ! grep -q 'Search not completed' "$dir/pan.out" && ok=true ;;
    bound:*) [ "${errors:-0}" = 0 ] && [ -z "$found" ] && ok=true ;;
    fail) [ "${errors:-0}" -gt 0 ] && grep -qF -- "$verdict" <<<"$found" && ok=true ;;
    esac
    if $ok; then
        printf '%-20s %-9s ok   %s states, %ss%s\n' "$name" "$expect" "${states:-?}" "$took" \
            "${found:+, found: $found}"
    else
        printf '%-20s %-9s FAILED (pan exit %s, errors %s%s)\n' "$name" "$expect" "$rc" "${errors:-?}" \
            "${found:+, found: $found}"
        tail -25 "$dir/pan.out"
        bad=1
    fi
    if [ -n "${TRACECHECK:-}" ] && [ "$expect" = fail ] && [ -e "$dir/fryzjer.pml.trail" ]; then
        # shellcheck disable=SC2086
        { (cd "$dir" && spin $model -T -t fryzjer.pml); echo "@@ prefix"; } >"$dir/run.txt" 2>&1
        : >"$dir/none"
        "$TRACECHECK" --model "$dir/none" "$dir/run.txt" | grep -v "no run of the model visited" >"$dir/tables.out"
        if grep -q 'process .*: ' "$dir/tables.out"; then tables=rejected; else tables=passed; fi
        want=rejected
        case " $SAME_CALLS " in *" $name "*) want=passed ;; esac
        case "$name" in cover_* | timing_*) want=passed ;; esac
        if [ "$tables" = "$want" ]; then
            echo "  tables: $tables$(grep -m1 'process ' "$dir/tables.out" | sed 's/^[^:]*: /: /')"
        else
            echo "  tables: $tables, expected $want"
            cat "$dir/tables.out"
            bad=1
        fi
    fi
    if $trails && [ -e "$dir/fryzjer.pml.trail" ]; then
        mkdir -p "$here/trails"
        # shellcheck disable=SC2086
        (cd "$dir" && spin $model -t -p -g -l fryzjer.pml) >"$dir/trail.txt" 2>&1
        {
            echo "# $name: $found"
            echo "# spin $model -t -p fryzjer.pml, the steps only"
            grep -E '^ *[0-9]+:\s+proc' "$dir/trail.txt"
        } >"$here/trails/$name.txt"
        echo "  trail: model/trails/$name.txt"
    fi
done < <(rows)
exit $bad
