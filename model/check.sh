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
#   model/check.sh --log NAME [DIR]  a fail row's counterexample as the
#                             shop's log, with where it breaks (model/why.awk)
# The shop's numbers and sets come from FACTS (tests/harness/shopfacts, as
# the model's settings and in the verdicts), the texts of the assertions the
# validator shares with the model from TRACEVALIDATE (tracevalidate
# --assertion); CTest names both, by hand the build's are taken.
# With TRACECHECK (the trace check's binary) in the environment, the trail
# of every check that finds an error is replayed, its calls walked through
# the roles' call tables (tracecheck --model): a trail of the program's model
# (the cover points, the timing) must pass them, and a known-wrong variant
# whose calls differ from the program's must be rejected by them too.
# Exit status 0 when every check went as expected.
#   model/check.sh --judge EXPECT VERDICT STATUS PAN_OUTPUT
#                             judge one pan output
#   model/check.sh --self-test  the judging on pan's outputs kept in
#                             model/pan_outputs/ (each kind of run that must
#                             not pass, and the ones that must)
# The rows name S, C, the facts and the verdicts' functions, expanded as each runs.
# shellcheck disable=SC2016,SC2034,SC2059,SC2317
set -u
here=$(cd "$(dirname "$0")" && pwd)

# name | expect | model settings | pan build | pan run | the verdict looked for
#
# expect: pass (no error), fail (the verdict is found), bound (a bitstate
# search cut off after the time given, with no error found up to there), or
# unreached (a cover point that a known-wrong variant must not reach: judged
# as pass).
# verdict: for a fail row, pan's first error exactly as it prints it
# (runs of spaces count as one), the assertion's whole text or the kind of
# error; the row fails when the variant trips anything else. $(violated
# NAME) is the validator's assertion NAME as pan reports it, for the row's
# clients; the shop's numbers are the facts' ($PLACES ...). The settings,
# build and verdict columns are expanded as each row runs.
S='-DSAFETY'
C='-DSAFETY -DCOLLAPSE'
TABLE='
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
entry              | bound:10 | -DN=$((PLACES + 1)) -DDEATHS=0 -DTIMING -DENTRY | -DNOREDUCE -DBITSTATE | -m100000 -a -w32 | -
cover_full         | fail | -DN=$((PLACES + 1)) -DDEATHS=0 -DTIMING -DCOVER_FULL | $S | -m100000 | assertion violated !((wsrodku==$PLACES))
cover_away         | fail | -DN=$((PLACES + 1)) -DDEATHS=0 -DTIMING -DCOVER_AWAY | $S | -m100000 | assertion violated !(1)
cover_chair        | fail | -DN=6 -DDEATHS=0 -DTIMING -DCOVER_CHAIR       | $S | -m100000 | assertion violated !($(positions $CHAIR "poz[%d]==0"))
cover_second       | fail | -DN=6 -DDEATHS=0 -DTIMING -DCOVER_SECOND      | $S | -m100000 | assertion violated !((ciecia==2))
cover_rmid         | fail | -DN=3 -DDEATHS=0 -DTIMING -DINTERRUPT -DCOVER_RMID | $S | -m100000 | assertion violated !((poz[k]==0))
cover_q3           | fail | -DN=2 -DDEATHS=0 -DTIMING -DCOVER_Q3          | $S | -m100000 | assertion violated !(((k==($CHAIR-1))&&wStrzyzeniu))
cover_q3_held      | unreached | -DN=2 -DDEATHS=0 -DTIMING -DCOVER_Q3 -DBUG_Q3_HELD | $S | -m100000 | -
bug_place_first    | fail | -DN=1 -DDEATHS=0 -DTIMING -DBUG_PLACE_FIRST   | $S | -m100000 | $(violated places)
bug_four_places    | fail | -DN=1 -DDEATHS=0 -DTIMING -DBUG_FOUR_PLACES   | $S | -m100000 | $(violated places)
bug_place_no_undo  | fail | -DN=1 -DDEATHS=1 -DTIMING -DBUG_PLACE_NO_UNDO | $S | -m100000 | $(violated places)
bug_deregister_first | fail | -DN=1 -DDEATHS=0 -DTIMING -DBUG_DEREGISTER_FIRST | $S | -m100000 | $(violated teardown_free)
bug_wrong_index    | fail | -DN=2 -DDEATHS=0 -DTIMING -DBUG_WRONG_INDEX   | $S | -m100000 | $(violated chair_free)
bug_free_first     | fail | -DN=3 -DDEATHS=0 -DTIMING -DBUG_FREE_FIRST    | $S | -m100000 | $(violated in_order)
bug_queue_no_undo  | fail | -DN=2 -DDEATHS=1 -DTIMING -DBUG_QUEUE_NO_UNDO | $S | -m100000 | invalid end state
bug_queue_no_undo_live | fail | -DN=2 -DDEATHS=1 -DTIMING -DBUG_QUEUE_NO_UNDO -DLIVENESS | -DNFAIR=3 | -m100000 -a -f | acceptance cycle
bug_nowait_queue   | fail | -DN=2 -DDEATHS=0 -DTIMING -DBUG_NOWAIT_QUEUE  | $S | -m100000 | $(violated teardown_counted)
bug_blocking_entry | fail | -DN=$((PLACES + 1)) -DDEATHS=0 -DTIMING -DENTRY -DBUG_BLOCKING_ENTRY | -DNOREDUCE | -m100000 -a | assertion violated !( !(( !((klient[2]._p==drzwi))||enabled(II, 2))))
bug_wake_before_chair | fail | -DN=1 -DDEATHS=0 -DTIMING -DBUG_WAKE_BEFORE_CHAIR | $S | -m100000 | $(violated from_chair)
bug_wake_after_sleep | fail | -DN=1 -DDEATHS=0 -DTIMING -DBUG_WAKE_AFTER_SLEEP | $S | -m100000 | $(violated cut_in_chair)
bug_chair_first    | fail | -DN=1 -DDEATHS=0 -DTIMING -DBUG_CHAIR_FIRST   | $S | -m100000 | $(violated cut_in_chair)
bug_bye_late       | fail | -DN=1 -DDEATHS=0 -DTIMING -DBUG_BYE_LATE      | $S | -m100000 | $(violated bye)
bug_no_sleep       | fail | -DN=1 -DDEATHS=0 -DTIMING -DBUG_NO_SLEEP      | $S | -m100000 | $(violated cut_in_chair)
bug_barber_once    | fail | -DN=2 -DDEATHS=1 -DTIMING -DBUG_BARBER_ONCE   | $S | -m100000 | $(violated barber_end)
bug_lost_waiting   | fail | -DN=2 -DDEATHS=0 -DTIMING -DEINTR=1 -DBUG_LOST_WAITING | $S | -m100000 | $(violated none_left)
bug_two_chairs     | fail | -DN=2 -DDEATHS=0 -DTIMING -DBUG_TWO_CHAIRS    | $S | -m100000 | $(violated one_in_chair)
bug_print_first    | fail | -DN=1 -DDEATHS=0 -DTIMING -DBUG_PRINT_FIRST   | $S | -m100000 | $(violated lines_taken)
bug_rmid_answers   | fail | -DN=1 -DDEATHS=0 -DTIMING -DINTERRUPT -DBUG_RMID_ANSWERS | $S | -m100000 | $(violated removed.$NR_SemPojemnoscPoczekalni)
bug_wake_undo_death | fail | -DN=4 -DDEATHS=1 -DTIMING -DBUG_WAKE_UNDO    | $S | -m100000 | $(violated teardown_lines)
bug_wake_undo_eintr | fail | -DN=3 -DDEATHS=0 -DTIMING -DEINTR=1 -DBUG_WAKE_UNDO | $S | -m100000 | $(violated teardown_lines)
bug_rmid_no_wake   | fail | -DN=1 -DDEATHS=0 -DTIMING -DINTERRUPT -DBUG_RMID_NO_WAKE | $S | -m100000 | invalid end state
timing_haircut     | fail | -DN=2 -DDEATHS=0 -DTIMING_ARRIVAL             | $S | -m100000 | $(violated cut_in_chair)
timing_arrival     | fail | -DN=1 -DDEATHS=0 -DTIMING_HAIRCUT             | $S | -m100000 | $(violated teardown_left)
'

# Variants whose trails show only the program's calls (a call on a removed
# set that succeeds, a process blocked for good, an error found before the
# call that would differ): only the searches reject them.
SAME_CALLS="bug_rmid_no_wake bug_rmid_answers bug_lost_waiting bug_wake_before_chair"

trim() { local s="$*"; s="${s#"${s%%[![:space:]]*}"}"; printf '%s' "${s%"${s##*[![:space:]]}"}"; }
rows() { printf '%s\n' "$TABLE" | awk -F'|' 'NF > 1'; }

# The verdicts' words. violated NAME: pan's report of the validator's
# assertion NAME for the row's clients. positions N FORMAT: spin's text of
# the model's KAZDA over positions 0 to N - 1, FORMAT a position's term.
violated() {
    local t
    t=$("$TRACEVALIDATE" --assertion "$1" --clients "$clients") || return 1
    printf 'assertion violated %s' "$t"
}
positions() {
    local e k
    e=$(printf "($2)" 0)
    for ((k = 1; k < $1; k++)); do e="($e&&($(printf "$2" "$k")))"; done
    printf '%s' "$e"
}

# What one pan output shows: its error count and state count (the last
# printed), its first error without its depth (runs of spaces as one), and
# whether memory ran out, the search was not completed, cut at its depth
# limit, or interrupted. Builtins only: the self-test judges many outputs.
pan_facts() {
    errors='' states='' found='' memory=false notdone=false depth=false interrupted=false
    local l
    while IFS= read -r l; do
        case $l in
        *', errors: '*) [[ $l =~ ,\ errors:\ ([0-9]+)$ ]] && errors=${BASH_REMATCH[1]} ;;
        *' states, stored'*) [[ $l =~ ^\ *([0-9][0-9.e+]*)\ states,\ stored ]] && states=${BASH_REMATCH[1]} ;;
        'pan:1: '*) [ -n "$found" ] || { found=${l#pan:1: }; found=${found% (at depth *}; } ;;
        *'reached -DMEMLIM bound'* | *'pan: out of memory'*) memory=true ;;
        *'Search not completed'*) notdone=true ;;
        *'max search depth too small'*) depth=true ;;
        Interrupted) interrupted=true ;;
        esac
    done <"$1"
    while [[ $found == *'  '* ]]; do found=${found//  / }; done
}

# The verdict on one pan run: prints its evidence (or what is missing) and
# succeeds only when the run shows what EXPECT wants. A verdict needs pan's
# statistics (a run killed or cut off before them shows nothing), a state
# count, a search that ended by itself (bound: or by the clock's SIGINT,
# STATUS 124 from timeout) and, for fail, the error the row is about.
judge() {
    local expect=$1 verdict=$2 rc=$3
    pan_facts "$4"
    while [[ $verdict == *'  '* ]]; do verdict=${verdict//  / }; done
    if $memory; then echo "pan ran out of memory${states:+ after $states states}"; return 1; fi
    if [ -z "$errors" ]; then echo "no statistics from pan (exit status $rc)"; return 1; fi
    if [ -z "$states" ]; then echo "no state count from pan (exit status $rc)"; return 1; fi
    case "$expect:$rc" in
    bound:*:0 | bound:*:124 | pass:0 | unreached:0 | fail:0) ;;
    *:124) echo "cut off by the clock ($states states)"; return 1 ;;
    *) echo "pan exit status $rc ($states states)"; return 1 ;;
    esac
    case "$expect" in
    pass | unreached | bound:*)
        if [ "$errors" != 0 ] || [ -n "$found" ]; then echo "errors $errors, found: ${found:-?}"; return 1; fi
        if $depth; then echo "the search was cut at its depth limit ($states states)"; return 1; fi
        if $notdone; then
            if [ "${expect%%:*}" != bound ] || ! $interrupted || [ "$rc" != 124 ]; then
                echo "search not completed ($states states)"; return 1
            fi
        elif [ "$rc" = 124 ]; then
            echo "interrupted with no sign of it from pan ($states states)"; return 1
        fi
        echo "$states states"
        ;;
    fail)
        if [ "$errors" = 0 ] || [ -z "$found" ]; then echo "no error found ($states states)"; return 1; fi
        if [ "$found" != "$verdict" ]; then echo "found: $found, not the verdict: $verdict"; return 1; fi
        echo "$states states, found: $found"
        ;;
    *) echo "unknown expectation $expect"; return 1 ;;
    esac
}

# The judging on kept outputs of pan: output | pan's status | expect |
# verdict | what the judge must say (ok, or words of its reason).
Q3='assertion violated  !(wStrzyzeniu)'
JUDGED="
complete      | 0   | pass     | -    | ok
complete      | 0   | unreached | -   | ok
cut_short     | 0   | unreached | -   | search not completed
right         | 0   | unreached | -   | errors 1
complete      | 0   | bound:30 | -    | ok
complete      | 0   | fail     | $Q3  | no error found
complete      | 124 | bound:30 | -    | interrupted with no sign
empty         | 0   | pass     | -    | no statistics
empty         | 137 | pass     | -    | no statistics
empty         | 124 | bound:30 | -    | no statistics
empty         | 0   | fail     | $Q3  | no statistics
killed        | 137 | pass     | -    | no statistics
killed        | 137 | bound:30 | -    | no statistics
killed        | 124 | bound:30 | -    | no statistics
cut_short     | 124 | pass     | -    | cut off by the clock
cut_short     | 0   | pass     | -    | search not completed
cut_short     | 0   | bound:30 | -    | search not completed
cut_short     | 124 | bound:30 | -    | ok
bound         | 124 | bound:30 | -    | ok
bound         | 137 | bound:30 | -    | exit status 137
killed_in_stats | 137 | pass   | -    | no state count
killed_in_stats | 124 | bound:30 | -  | no state count
depth_limit   | 0   | pass     | -    | depth limit
depth_limit   | 124 | bound:30 | -    | depth limit
out_of_memory | 0   | pass     | -    | out of memory
out_of_memory | 0   | bound:30 | -    | out of memory
memlim        | 0   | pass     | -    | out of memory
memlim        | 124 | bound:30 | -    | out of memory
right         | 0   | fail     | $Q3  | ok
right         | 0   | fail     | assertion violated !(wStrzyzeniu) | ok
right         | 0   | fail     | assertion violated !(wStrzyzeni | not the verdict
right         | 0   | fail     | wStrzyzeniu | not the verdict
right         | 137 | fail     | $Q3  | exit status 137
right         | 0   | pass     | -    | errors 1
right         | 0   | bound:30 | -    | errors 1
wrong         | 0   | fail     | $Q3  | not the verdict
wrong         | 0   | fail     | assertion violated (naFotelu<=1) | ok
"
self_test() {
    local failed=0 cases=0 out rc v file status expect verdict want
    while IFS='|' read -r file status expect verdict want; do
        for v in file status expect verdict want; do
            # trimmed in place: no subshell per field
            [[ ${!v} =~ ^[[:space:]]*(.*[^[:space:]])[[:space:]]*$ ]] && printf -v "$v" '%s' "${BASH_REMATCH[1]}"
        done
        cases=$((cases + 1))
        out=$(judge "$expect" "$verdict" "$status" "$here/pan_outputs/$file.out"); rc=$?
        if [ "$want" = ok ] && [ $rc = 0 ]; then continue; fi
        if [ "$want" != ok ] && [ $rc != 0 ] && [[ $out == *"$want"* ]]; then continue; fi
        echo "judging $file.out (status $status) as $expect${verdict:+ $verdict}: said '$out' ($rc), want $want"
        failed=1
    done < <(printf '%s\n' "$JUDGED" | awk -F'|' 'NF > 1')
    [ $failed = 0 ] && echo "judging: $cases kept outputs of pan judged as they must be"
    return $failed
}

if [ "${1:-}" = --self-test ]; then
    self_test
    exit
fi
if [ "${1:-}" = --judge ]; then
    [ $# = 5 ] || { echo "usage: check.sh --judge EXPECT VERDICT STATUS PAN_OUTPUT" >&2; exit 2; }
    judge "$2" "$3" "$4" "$5"
    exit
fi

if [ "${1:-}" = --list ]; then
    rows | awk -F'|' '{ gsub(/ /, "", $1); print $1 }'
    exit 0
fi
# The counterexample of a fail row as the shop's log (model/why.awk): its
# search run as the check runs it, its trail replayed. With DIR: DIR/NAME.log,
# .steps (what each process did, a step a line), .mark (the break for
# fryzjer-check --mark: after which line, and its label from model/why.txt),
# .clients and .found (pan's error); without, the log on standard output and
# the rest on standard error.
log_of() {
    local name=$1 dir=$2 row expect model build run verdict d rc label lines over under
    row=$(rows | awk -F'|' -v n="$name" '{ x = $1; gsub(/ /, "", x) } x == n')
    [ -n "$row" ] || { echo "check.sh: no check $name" >&2; return 2; }
    IFS='|' read -r _ expect model build run verdict <<<"$row"
    expect=$(trim "$expect"); run=$(trim "$run")
    [ "$expect" = fail ] || { echo "check.sh: $name finds no counterexample (it must $expect)" >&2; return 2; }
    model=$(eval "printf '%s' \"$(trim "$model")\"")
    clients=$(sed -n 's/.*-DN=\([0-9]*\).*/\1/p' <<<"$model")
    build=$(eval "printf '%s' \"$(trim "$build")\"")
    verdict=$(eval "printf '%s' \"$(trim "$verdict")\"") || return 1
    label=$(sed -n "s/^label $name: //p" "$here/why.txt")
    [ -n "$label" ] || { echo "check.sh: model/why.txt has no label for $name" >&2; return 2; }
    d=$work/$name
    mkdir -p "$d"
    cp "$here/fryzjer.pml" "$d/"
    # shellcheck disable=SC2086
    if ! (cd "$d" && spin $SHOP $model -a fryzjer.pml >spin.out 2>&1 &&
        cc -O0 $build -include "$here/enabled.h" -o pan pan.c >cc.out 2>&1); then
        echo "$name: the model does not build" >&2; cat "$d/spin.out" "$d/cc.out" >&2; return 1
    fi
    # shellcheck disable=SC2086
    (cd "$d" && ./pan $run >pan.out 2>&1); rc=$?
    if ! judge fail "$verdict" "$rc" "$d/pan.out" >"$d/judged"; then
        echo "$name: $(cat "$d/judged")" >&2; return 1
    fi
    # shellcheck disable=SC2086
    (cd "$d" && spin $SHOP $model -T -t fryzjer.pml >replay.txt 2>&1)
    # shellcheck disable=SC2046
    read -r lines over under < <(export $(compgen -v | grep -E '^(TEXT_|NR_)') CHAIR &&
        awk -v LOG="$d/log" -v STEPS="$d/steps" -f "$here/why.awk" "$d/replay.txt") || return 1
    : >>"$d/log"
    label=${label//\{over\}/$over}; label=${label//\{under\}/$under}
    pan_facts "$d/pan.out"
    if [ -z "$dir" ]; then
        cat "$d/log"
        echo "$name: $clients clients; the property breaks after line $lines: $label (fryzjer-check --clients $clients --mark '$lines:$label'); $found" >&2
        return 0
    fi
    mkdir -p "$dir" && cp "$d/log" "$dir/$name.log" && cp "$d/steps" "$dir/$name.steps" &&
        echo "$lines:$label" >"$dir/$name.mark" && echo "$clients" >"$dir/$name.clients" &&
        echo "$found" >"$dir/$name.found"
}
if [ "${1:-}" = --log ]; then
    [ $# = 2 ] || [ $# = 3 ] || { echo "usage: check.sh --log NAME [DIR]" >&2; exit 2; }
    # shellcheck source=model/facts.sh
    . "$here/facts.sh"
    : "${TRACEVALIDATE:=$here/../build/tests/harness/tracevalidate}"
    work=$(mktemp -d)
    trap 'rm -rf "$work"' EXIT
    log_of "$2" "${3:-}"
    exit
fi

trails=false
names=()
for a in "$@"; do
    if [ "$a" = --trails ]; then trails=true; else names+=("$a"); fi
done
if $trails; then names=(timing_haircut timing_arrival bug_wake_undo_death bug_wake_undo_eintr); fi
# shellcheck source=model/facts.sh
. "$here/facts.sh"
: "${TRACEVALIDATE:=$here/../build/tests/harness/tracevalidate}"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

bad=0
while IFS='|' read -r name expect model build run verdict; do
    name=$(trim "$name"); expect=$(trim "$expect"); model=$(trim "$model")
    build=$(trim "$build"); run=$(trim "$run"); verdict=$(trim "$verdict")
    if [ ${#names[@]} -gt 0 ] && ! printf '%s\n' "${names[@]}" | grep -qx "$name"; then
        continue
    fi
    model=$(eval "printf '%s' \"$model\"")
    clients=$(sed -n 's/.*-DN=\([0-9]*\).*/\1/p' <<<"$model")
    build=$(eval "printf '%s' \"$build\"")
    if ! verdict=$(eval "printf '%s' \"$verdict\""); then
        echo "$name: no verdict: $verdict"; bad=1; continue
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
    if ! (cd "$dir" && spin $SHOP $model -a fryzjer.pml >spin.out 2>&1 && cc $opt $build -include "$here/enabled.h" -o pan pan.c >cc.out 2>&1); then
        echo "$name: the model does not build"; cat "$dir/spin.out" "$dir/cc.out"; bad=1; continue
    fi
    # spin says nothing but its claims' formulas: any other word of its (a
    # macro redefined, the preprocessor's warning) or of the compiler's on
    # pan.c is a fault of the model, shown and failed.
    if grep -v '^ltl [A-Za-z_]*: ' "$dir/spin.out" | grep -q . || [ -s "$dir/cc.out" ]; then
        echo "$name: warnings building the model:"; grep -v '^ltl [A-Za-z_]*: ' "$dir/spin.out"; cat "$dir/cc.out"
        bad=1; continue
    fi
    case "$expect" in
    bound:*) limit=${expect#bound:} ;;
    *) limit=3000 ;;
    esac
    # shellcheck disable=SC2086
    # Niced: the searches must not starve the timed runs of the other tests.
    (cd "$dir" && timeout -s INT "$limit" nice -n 10 ./pan $run >pan.out 2>&1)
    rc=$?
    took=$((SECONDS - start))
    if verdict_line=$(judge "$expect" "$verdict" "$rc" "$dir/pan.out"); then
        printf '%-20s %-9s ok   %s, %ss\n' "$name" "$expect" "$verdict_line" "$took"
    else
        printf '%-20s %-9s FAILED: %s\n' "$name" "$expect" "$verdict_line"
        tail -25 "$dir/pan.out"
        bad=1
    fi
    pan_facts "$dir/pan.out"
    if [ -n "${TRACECHECK:-}" ] && [ "$expect" = fail ] && [ -e "$dir/fryzjer.pml.trail" ]; then
        # shellcheck disable=SC2086
        { (cd "$dir" && spin $SHOP $model -T -t fryzjer.pml); echo "@@ prefix"; } >"$dir/run.txt" 2>&1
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
        (cd "$dir" && spin $SHOP $model -t -p -g -l fryzjer.pml) >"$dir/trail.txt" 2>&1
        {
            echo "# $name: $found"
            echo "# spin \$(shopfacts --spin) $model -t -p fryzjer.pml, the steps only"
            grep -E '^ *[0-9]+:\s+proc' "$dir/trail.txt"
        } >"$here/trails/$name.txt"
        echo "  trail: model/trails/$name.txt"
    fi
done < <(rows)
exit $bad
