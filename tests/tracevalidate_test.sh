#!/bin/bash
# The validator on real whole runs: a clean run accepted, the same run's
# traces edited by hand (a call removed, two calls of one process swapped,
# a result changed, and stamped after another process's refused call)
# rejected, a barber line made late rejected only with
# --timed, and three broken programs, each built from a throwaway copy of
# the program, rejected with a message that names the first call the model
# refuses. Before them, its exit status on usage errors, on a fault
# injected, and on a small hand-made run whose client could not write.
#   tracevalidate_test.sh SOURCE_DIR   (with TRACEVALIDATE, SHOPRUN, SHIM,
#                                      FRYZJER, FACTS and CXX in the environment)
set -u
src=${1:?usage: tracevalidate_test.sh SOURCE_DIR}
: "${TRACEVALIDATE:?}" "${SHOPRUN:?}" "${SHIM:?}" "${FRYZJER:?}" "${FACTS:?}"
eval "$("$FACTS")" || exit 1
# shellcheck source=tests/traces/final_wait.sh
. "$src/tests/traces/final_wait.sh"
cxx=${CXX:-g++}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
final_wait "$work/final_wait"
# The sets by the numbers a trace gives them.
q=$NR_SemPoczekalnia m=$NR_SemPojemnoscPoczekalni w=$NR_SemGolibroda r=$NR_SemProcesy
fails=0
fail() { echo "FAIL: $*"; fails=$((fails + 1)); }

# A program with one change; the changed copy lives in $work only.
# broken NAME EDIT: EDIT a perl substitution over a copy of src/fryzjer.cpp.
broken() {
    local name=$1 edit=$2
    mkdir -p "$work/$name"
    cp "$src/src/fryzjer.cpp" "$src/src/fryzjer.hpp" "$src/src/sklep.hpp" "$work/$name/"
    perl -0pi -e "$edit" "$work/$name/fryzjer.cpp"
    if cmp -s "$src/src/fryzjer.cpp" "$work/$name/fryzjer.cpp"; then
        echo "FAIL: the change $name did not apply"; return 1
    fi
    "$cxx" -std=c++17 -O2 -DFRYZJER_VERSION='"test"' -o "$work/$name/fryzjer" "$work/$name/fryzjer.cpp" ||
        { echo "FAIL: $name does not build"; return 1; }
}
run() { # run NAME PROGRAM [DEADLINE]: a whole compressed run's traces in $work/NAME.trace
    mkdir -p "$work/$1.trace"
    "$SHOPRUN" --shim "$SHIM" --log "$work/$1.log" --warp 100 --deadline "${3:-240}" --trace "$work/$1.trace" \
        --out file -- "$2" >"$work/$1.report" || echo "FAIL: shoprun failed for $1"
}

# The edits are perl's and awk's own programs.
# shellcheck disable=SC2016
# The barber takes a place for good through a call the interposer does not see.
broken raw 's/(void Golibroda\(\)\n\{\n)/$1    struct sembuf b = {0, -1, 0};\n    syscall(SYS_semop, SemPojemnoscPoczekalni, &b, 1);\n/; s/(#include <unistd.h>\n)/$1#include <sys\/syscall.h>\n/' || fails=$((fails + 1))
# The place never given back (the kernel's undo gives it back at the end).
broken never 's/\n *Signal0\(SemPojemnoscPoczekalni\);\n/\n/' || fails=$((fails + 1))
# The place given back before the chair.
# shellcheck disable=SC2016
broken before 's/(\n *if \(SignalID\(SemPoczekalnia, numer_w_kolejce - 1\)\) \{\n[^\n]*\n[^\n]*\n *\}\n)([^\n]*\n)?( *Signal0\(SemPojemnoscPoczekalni\);\n)/\n$3$1/' || fails=$((fails + 1))
# A client removes every set by raw calls the interposer does not see.
# shellcheck disable=SC2016
broken rawrm 's/(    klient\(counter - 1\);\n)/$1    if (counter == 20) {\n        syscall(SYS_semctl, SemPoczekalnia, 0, IPC_RMID);\n        syscall(SYS_semctl, SemPojemnoscPoczekalni, 0, IPC_RMID);\n        syscall(SYS_semctl, SemGolibroda, 0, IPC_RMID);\n        syscall(SYS_semctl, SemProcesy, 0, IPC_RMID);\n    }\n/; s/(#include <unistd.h>\n)/$1#include <sys\/syscall.h>\n/' || fails=$((fails + 1))
# A client takes the chair for good by a raw call: the queue stalls behind
# it, and the run is killed at its deadline.
# shellcheck disable=SC2016
broken stuck 's/(    klient\(counter - 1\);\n)/    if (counter == 20) {\n        struct sembuf b = {POZYCJE - 1, -1, 0};\n        syscall(SYS_semop, SemPoczekalnia, &b, 1);\n    }\n$1/; s/(#include <unistd.h>\n)/$1#include <sys\/syscall.h>\n/' || fails=$((fails + 1))

# Usage errors and unreadable traces: 2; a run outside the model: 1.
status() { # status WANT WHAT ARGS...
    local want=$1 what=$2
    shift 2
    "$TRACEVALIDATE" "$@" >"$work/status.out" 2>&1
    local got=$?
    [ "$got" = "$want" ] || { fail "$what: exit $got, expected $want"; cat "$work/status.out"; }
}
status 2 "an unknown option" --bogus "$work/final_wait"
status 2 "no directory" "$work/none"
status 2 "a bad setting" --deaths x "$work/final_wait"
mkdir "$work/headless"; echo "1 start" >"$work/headless/0"
status 2 "a trace without its header" "$work/headless"
status 1 "a fault injected" "$work/final_wait"
grep -q '^outside the model: a fault injected' "$work/status.out" || fail "a fault injected: $(cat "$work/status.out")"

# A line that cannot be written ends its process with 1 (its undo applied),
# and the parent then removes the sets: a small hand-made run of one client.
mkdir "$work/print_failed"
{
    echo "process 0 10 1"
    sets_made 1000
    echo "1020 fork = 1"; echo "1030 fork = 2"; echo "1040 sleep $PAUSE"
    sets_removed 2200 100
} >"$work/print_failed/0"
printf '%s\n' "process 1 11 10" "1021 start" "$(($(removed_at "$w" 2200 100) + 50)) semop $w 1 0 -1 UNDO = -1 EIDRM" \
    >"$work/print_failed/1"
printf '%s\n' "process 2 12 10" "1031 start" "1032 semop $r 1 0 +1 UNDO = 0" "1033 semop $m 1 0 -1 UNDO|NOWAIT = 0" \
    "1034 print 1: $TEXT_CAME_IN\\n = -1 EPIPE" >"$work/print_failed/2"
printf '%s\n' "parent exit_1" "11 exit_0" "12 exit_1" >"$work/print_failed/statuses"
echo "clients 1" >"$work/print_failed/run"
status 0 "a line that could not be written" "$work/print_failed"
# ... but not in a run whose parent waited for the count first
sed -i "s/^2200 rmid/2100 semop $r 1 0 +0 UNDO = 0\\n&/" "$work/print_failed/0"
status 1 "the final wait with the client still registered" "$work/print_failed"

# The window's edges. A stamp is taken after its call returns, so a call
# stamped at another process's stamp took effect before that process's next
# call began: a small hand-made run of one client served, interrupted as it
# goes (the parent removes the sets after its pause, from $SETS_AT), whose
# place goes back at a stamp and with a result given, and whose
# deregistration fails so (edge DIR STAMP RESULT DEREGISTRATION).
SETS_AT=2000
edge() {
    local dir=$1 at=$2 result=$3 dereg=$4 t k
    mkdir -p "$dir"
    {
        echo "process 0 10 1"
        sets_made 1000
        echo "1020 fork = 1"; echo "1030 fork = 2"; echo "1040 sleep $PAUSE"
        sets_removed $SETS_AT 100
    } >"$dir/0"
    printf '%s\n' "process 1 11 10" "1021 start" "1050 semop $w 1 0 -1 UNDO = 0" "1051 $(print_call "$TEXT_BARBER")" \
        "$(($(removed_at "$w" $SETS_AT 100) + 50)) semop $w 1 0 -1 UNDO = -1 EIDRM" >"$dir/1"
    {
        echo "process 2 12 10"
        echo "1031 start"
        echo "1032 semop $r 1 0 +1 UNDO = 0"
        echo "1033 semop $m 1 0 -1 UNDO|NOWAIT = 0"
        echo "1034 $(print_call "1: $TEXT_CAME_IN")"
        echo "1035 semop $q 1 0 -1 UNDO = 0"
        t=1036
        for ((k = 1; k <= CHAIR; k++)); do
            echo "$t semop $q 1 $k -1 UNDO = 0"
            echo "$((t + 1)) semop $q 1 $((k - 1)) +1 UNDO = 0"
            t=$((t + 2))
        done
        echo "$t $(print_call "1: $TEXT_IN_CHAIR")"
        echo "$((t + 1)) semop $w 1 0 +1 - = 0"
        echo "$((t + 2)) sleep $HAIRCUT"
        echo "1900 $(print_call "1: $TEXT_LEFT")"
        echo "1910 semop $q 1 $CHAIR +1 UNDO = 0"
        echo "$at semop $m 1 0 +1 UNDO = $result"
        echo "$((at + 1)) semop $r 1 0 -1 UNDO = $dereg"
        echo "$((at + 2)) $(print_call "c2: $TEXT_DEREGISTER_FAILED")"
    } >"$dir/2"
    printf '%s\n' "parent signal_15" "11 exit_0" "12 exit_1" >"$dir/statuses"
    echo "clients 1" >"$dir/run"
}
# The places' removal, and the parent's stamp before it.
gone=$(removed_at "$m" $SETS_AT 100)
edge "$work/probe" 1 0 0
before=$(awk -v t="$gone" '$1 == t { print prev; exit } { prev = $1 }' "$work/probe/0")
[ "${before:-0}" -gt 1910 ] || fail "the places are removed too early for the window's edges (${before:-none})"
# The give-back against the places' removal: its stamp and result, the
# deregistration's, the exit, what it is, and what a rejection must name.
n=0
while IFS='|' read -r at result dereg want what why; do
    n=$((n + 1))
    edge "$work/edge.$n" "$at" "$result" "$dereg"
    "$TRACEVALIDATE" "$work/edge.$n" >"$work/edge.out" 2>&1
    got=$?
    if [ "$got" != "$want" ] || { [ "$want" = 1 ] && ! grep -qF -- "$why" "$work/edge.out"; }; then
        fail "$what: exit $got, expected $want${why:+ naming \"$why\"}: $(cat "$work/edge.out")"
    fi
done <<EOF
$before|-1 EINVAL|-1 EINVAL|1|EINVAL stamped at the stamp before the removal: it returned before the removal began|semop $m 1 0 +1 UNDO = -1 EINVAL\`: EINVAL while the set places is there
$((before + 1))|-1 EINVAL|-1 EINVAL|0|EINVAL a nanosecond into the removal's window
$gone|-1 EINVAL|-1 EINVAL|0|EINVAL stamped with the removal: either may have come first
$gone|0|-1 EINVAL|0|a success stamped with the removal: either may have come first
$before|0|-1 EIDRM|1|EIDRM to a call begun after the removal's stamp (EINVAL then)|semop $r 1 0 -1 UNDO = -1 EIDRM\`: EIDRM to a call made after the set registered was removed
$gone|-1 EINVAL|-1 EIDRM|1|EIDRM to a call made after its set was gone, its call before having met the last set gone|semop $r 1 0 -1 UNDO = -1 EIDRM\`: EIDRM to a call made after the set registered was removed
EOF

# The settings' bounds and the barber's wait, on the same small run (its
# give-back and deregistration as at the removal's stamp above): each
# variant, its options, the exit, and what a rejection must name. The
# variants: the run itself; the barber's wait interrupted once; the client
# killed in its haircut; the barber's line put after the client's goodbye,
# and with one line more; the barber back from its wait before the wake-up
# was given; the client killed in its haircut, its wake-up given while the
# barber was out of an interrupted wait, and still waiting in the set when
# the parent's final wait returns and the sets go (the barber's wait made
# again then meets its set gone).
variant() { # variant DIR NAME
    edge "$1" "$gone" 0 "-1 EINVAL"
    case $2 in
    eintr) sed -i "2a 1025 semop $w 1 0 -1 UNDO = -1 EINTR" "$1/1" ;;
    death) sed -i "/ sleep $HAIRCUT\$/q" "$1/2"; sed -i 's/^12 exit_1$/12 signal_9/' "$1/statuses" ;;
    late) sed -i "s/^1051 print/1905 print/" "$1/1" ;;
    extra) sed -i "s/^1051 print/1905 print/; /^1905 print/{p;s/^1905/1906/}" "$1/1" ;;
    early) sed -i "s/^1050 semop/1030 semop/" "$1/1" ;;
    left)
        variant "$1" death
        printf '%s\n' "process 1 11 10" "1021 start" "1030 semop $w 1 0 -1 UNDO = -1 EINTR" \
            "$(($(removed_at "$w" $SETS_AT 100) + 50)) semop $w 1 0 -1 UNDO = -1 EINVAL" >"$1/1"
        sed -i "/^$SETS_AT rmid/i $((SETS_AT - 10)) semop $r 1 0 +0 UNDO = 0" "$1/0"
        sed -i 's/^parent .*/parent exit_0/' "$1/statuses"
        ;;
    esac
}
while IFS='|' read -r name opts want why; do
    variant "$work/bound.$name.$want" "$name"
    # shellcheck disable=SC2086
    "$TRACEVALIDATE" $opts "$work/bound.$name.$want" >"$work/bound.out" 2>&1
    got=$?
    if [ "$got" != "$want" ] || ! grep -qF -- "$why" "$work/bound.out"; then
        fail "$name ${opts:-(no options)}: exit $got, expected $want naming \"$why\": $(cat "$work/bound.out")"
    fi
done <<EOF
plain||0|a behaviour of the model
plain|--no-interrupt|1|the sets removed before the final wait (no INTERRUPT)
eintr|--eintr 1|0|a behaviour of the model
eintr|--eintr 0|1|no interrupted wait left (EINTR=0)
death|--deaths 1|0|a behaviour of the model
death|--deaths 0|1|no death left (DEATHS=0)
late||0|a behaviour of the model without that assumption
late|--timed|1|the haircut's timing
extra||1|assertion violated $("$TRACEVALIDATE" --assertion lines_taken --clients 1)
left||0|a behaviour of the model
early||1|process 1 (barber), call 2 \`semop $w 1 0 -1 UNDO = 0\`: the barber waits: no wake-up has come
EOF

run clean "$FRYZJER" &
for b in raw never before rawrm; do [ -x "$work/$b/fryzjer" ] && run "$b" "$work/$b/fryzjer" & done
# (stalled within a second; killed while the clean run still goes)
[ -x "$work/stuck/fryzjer" ] && run stuck "$work/stuck/fryzjer" 10 &
wait

# Each: the verdict's exit status, and what its message must name.
expect() { # expect NAME RC PATTERN [OPTIONS]
    local name=$1 rc=$2 pattern=$3
    shift 3
    "$TRACEVALIDATE" "$@" "$work/$name.trace" >"$work/$name.out"
    local got=$?
    if [ "$got" != "$rc" ] || ! grep -qE -- "$pattern" "$work/$name.out"; then
        fail "$name: exit $got (expected $rc), expected /$pattern/ in:"
        cat "$work/$name.out"
    else
        echo "ok: $name: $(head -1 "$work/$name.out" | cut -c1-220)"
    fi
}
expect clean 0 '^a behaviour of the model' --timed

# Hand edits of the clean run's traces, on copies.
# edit NAME FILE AWK: FILE of the copy rewritten by the awk program.
edit() {
    local name=$1 file=$2 prog=$3
    cp -r "$work/clean.trace" "$work/$name.trace"
    awk "$prog" "$work/clean.trace/$file" >"$work/$name.trace/$file"
    cmp -s "$work/clean.trace/$file" "$work/$name.trace/$file" && fail "$name: the edit changed nothing"
}
# The first client served: the one whose trace has the chair.
# By number, not by name: the earliest, whose calls lie far from the run's end.
seated=" semop $q 1 $CHAIR -1 UNDO = 0\$" woken=" semop $w 1 0 \\+1 - = 0\$" waited=" semop $w 1 0 -1 UNDO = 0\$"
served=$(cd "$work/clean.trace" && grep -l "$seated" [0-9]* | sort -n | head -1)
# a call removed: the served client's take of the chair
edit removed "$served" "/$seated/ && !done { done = 1; next } { print }"
expect removed 1 "process $served \\(client $((served - 1))\\), call [0-9]+ .semop $w 1 0 \\+1 - = 0.: assertion violated fotel"
# two calls of one process swapped: the barber's first line before its wait
# shellcheck disable=SC2016
edit swapped 1 'NR > 1 && /'"$waited"'/ && !done { held = $0; done = 1; next }
    held != "" { split(held, a, " "); split($0, b, " "); sub(/^[0-9]+/, a[1]); print; sub(/^[0-9]+/, b[1], held); print held; held = ""; next } { print }'
expect swapped 1 'process 1 \(barber\), call [0-9]+ .print Fryzjer.*assertion violated \(ciecia<=wziete\)'
# a result changed: the served client's wake-up answered EINVAL
edit changed "$served" '/'"$woken"'/ && !done { sub(/= 0$/, "= -1 EINVAL"); done = 1 } { print }'
expect changed 1 "process $served \\(client $((served - 1))\\), call [0-9]+ .semop $w 1 0 \\+1 - = -1 EINVAL.: a wake-up failed while its set is there"
# the same, the client held between the call's return and its stamp past
# the barber's return (as a loaded machine does): the barber's wait, with no
# wake-up come, is then the earliest-stamped refusal, and the changed call
# must still be told among those refused there
# (the barber's return from the wait this wake-up ended: the K-th, for the
# K-th wake-up given, whichever of the two stamped first)
gave=$(awk '/'"$woken"'/ { print $1; exit }' "$work/clean.trace/$served")
k=$(cat "$work"/clean.trace/[0-9]* | awk -v g="$gave" '/'"$woken"'/ && $1 + 0 <= g + 0 { n++ } END { print n }')
woke=$(awk -v k="$k" '/'"$waited"'/ && ++n == k { printf "%.0f\n", $1; exit }' "$work/clean.trace/1")
cp -r "$work/changed.trace" "$work/held.trace"
# (stamps as "%.0f": awk's own conversion of a number this large is "%.6g")
awk -v t="$woke" '/ semop '"$w"' 1 0 \+1 - = -1 EINVAL$/ && !done { sub(/^[0-9]+/, sprintf("%.0f", t + 1)); done = 1 }
    done && $1 ~ /^[0-9]+$/ && $1 + 0 <= last { sub(/^[0-9]+/, sprintf("%.0f", last + 1)) }
    $1 ~ /^[0-9]+$/ { last = $1 + 0 } { print }' "$work/changed.trace/$served" >"$work/held.trace/$served"
expect held 1 "also refused there: process $served \\(client $((served - 1))\\), call [0-9]+ .semop $w 1 0 \\+1 - = -1 EINVAL.: a wake-up failed while its set is there"

# a barber line made late: the barber's first return and line stamped after
# its client has freed the chair, as a stop that outlasts a haircut does
first=$(for f in "$work"/clean.trace/[0-9]*; do
    awk -v o="${f##*/}" '/'"$woken"'/ { print $1, o; exit }' "$f"; done | sort -n | head -1)
first=${first#* }
freed=$(awk '/ semop '"$q"' 1 '"$CHAIR"' \+1 UNDO = 0$/ { print $1; exit }' "$work/clean.trace/$first")
edit late 1 "NR == 3 || NR == 4 { sub(/^[0-9]+/, sprintf(\"%.0f\", $freed + (NR - 2) * 1000)) } { print }"
expect late 0 "^the haircut's timing broken at process $first \\(client $((first - 1))\\), the end of its haircut"
grep -q '^a behaviour of the model without that assumption' "$work/late.out" || fail "late: not accepted without the haircut's timing"
expect late 1 "^not a behaviour of the model" --timed

# The broken programs: the first call the model refuses.
expect raw 1 'not a behaviour of the model: .*process [0-9]+ \(client [0-9]+\), call 3 .semop '"$m"' 1 0 -1 UNDO\|NOWAIT = -1 EAGAIN.: places is 1: the decrement without waiting succeeds'
expect never 1 'process [0-9]+ \(client [0-9]+\), its end \(exit_0\): assertion violated \(+uBudzik\[i\]==0\)&&\(uMiejsca\[i\]==0\)'
expect before 1 'process [0-9]+ \(client [0-9]+\), call [0-9]+ .semop '"$m"' 1 0 \+1 UNDO = 0.: assertion violated \(usun\['"$m"'\]\|\|\(\(miejsca\+wsrodku\)=='"$PLACES"'\)\)'

# A run of $2 clients served one after another, each alone in the shop,
# into $1: the validator's time on it is its time per step, whatever the
# number of processes.
in_turn() {
    local dir=$1 n=$2
    mkdir -p "$dir"
    sets_made 1000 | awk '{ print }' >"$dir/0.head"
    awk -v dir="$dir" -v n="$n" -v q="$q" -v m="$m" -v w="$w" -v r="$r" -v chair="$CHAIR" \
        -v pause="$PAUSE" -v haircut="$HAIRCUT" -v came="$TEXT_CAME_IN" -v seated="$TEXT_IN_CHAIR" \
        -v left="$TEXT_LEFT" -v barber="$TEXT_BARBER" -v removal="$REMOVAL" -v head="$dir/0.head" '
    function line(f, t, call) { print t, call > f }
    function say(f, t, text) { line(f, t, "print " text "\\n = " length(text) + 1) }
    BEGIN {
        p = dir "/0"; b = dir "/1"; st = dir "/statuses"
        print "process 0 10 1" > p
        while ((getline l < head) > 0) print l > p
        print "parent exit_0" > st
        line(p, 2000, "fork = 1")
        print "process 1 11 10" > b; line(b, 2001, "start"); print "11 exit_0" > st
        for (i = 1; i <= n; i++) {
            t = 10000 + i * 1000; o = i + 1; c = dir "/" o
            line(p, t, "fork = " o); line(p, t + 1, "sleep " pause)
            print "process " o " " 100 + o " 10" > c; print 100 + o " exit_0" > st
            line(c, t + 2, "start")
            line(c, t + 3, "semop " r " 1 0 +1 UNDO = 0")
            line(c, t + 4, "semop " m " 1 0 -1 UNDO|NOWAIT = 0")
            say(c, t + 5, i ": " came)
            line(c, t + 6, "semop " q " 1 0 -1 UNDO = 0")
            for (k = 1; k <= chair; k++) {
                line(c, t + 5 + 2 * k, "semop " q " 1 " k " -1 UNDO = 0")
                line(c, t + 6 + 2 * k, "semop " q " 1 " k - 1 " +1 UNDO = 0")
            }
            say(c, t + 100, i ": " seated)
            line(c, t + 101, "semop " w " 1 0 +1 - = 0")
            line(c, t + 102, "sleep " haircut)
            line(b, t + 110, "semop " w " 1 0 -1 UNDO = 0")
            say(b, t + 111, barber)
            say(c, t + 500, i ": " left)
            line(c, t + 501, "semop " q " 1 " chair " +1 UNDO = 0")
            line(c, t + 502, "semop " m " 1 0 +1 UNDO = 0")
            line(c, t + 503, "semop " r " 1 0 -1 UNDO = 0")
            close(c)
        }
        t = 10000 + (n + 1) * 1000
        line(p, t, "semop " r " 1 0 +0 UNDO = 0")
        split(removal, sets, " ")
        for (k = 1; k in sets; k++) line(p, t + k, "rmid " sets[k] " = 0")
        line(b, t + 100, "semop " w " 1 0 -1 UNDO = -1 EIDRM")
        print "clients " n > dir "/run"
    }'
    rm "$dir/0.head"
}

# Its cost grows with the run, not faster: four times the clients may cost
# at most five times the CPU (the least of three tries each, the two sizes
# taken in turn, so a busy moment of the machine falls on both).
cpu() { # cpu DIR: the validator's user and system seconds on DIR
    local TIMEFORMAT=%3U+%3S t
    t=$({ time "$TRACEVALIDATE" --timed "$1" >"$1.out"; } 2>&1) || { echo 999; return; }
    awk -v t="$t" 'BEGIN { split(t, a, "+"); print a[1] + a[2] }'
}
in_turn "$work/turn1" 1000
in_turn "$work/turn4" 4000
small=999 big=999
for try in 1 2 3; do
    small=$(awk -v a="$small" -v b="$(cpu "$work/turn1")" 'BEGIN { print b < a ? b : a }')
    big=$(awk -v a="$big" -v b="$(cpu "$work/turn4")" 'BEGIN { print b < a ? b : a }')
done
grep -q '^a behaviour of the model' "$work/turn1.out" && grep -q '^a behaviour of the model' "$work/turn4.out" ||
    fail "a run of clients served in turn not accepted: $(head -3 "$work/turn1.out" "$work/turn4.out")"
if awk -v s="$small" -v b="$big" 'BEGIN { exit !(b <= 5 * (s > 0.001 ? s : 0.001)) }'; then
    echo "ok: growth: 1000 clients served in turn $small s, 4000 $big s"
else
    fail "growth: 1000 clients served in turn took $small s, 4000 took $big s: more than five times"
fi

# No "outside the model" for a run the model can judge: the first call it
# refuses, and for a run that never ended, who waits for good and for what.
expect rawrm 1 '^not a behaviour of the model: at the deepest point reached .*, call [0-9]+ .semop [^`]* = -1 E(IDRM|INVAL).: '
expect stuck 1 '^stuck: the run was killed at its deadline'
grep -qE "^  process [0-9]+ \(client [0-9]+\), after call [0-9]+ .*: waits for queue position $CHAIR \(queue\[$CHAIR\] is 1, free in the model" "$work/stuck.out" ||
    fail "stuck: the client waiting for the chair taken behind the model's back not named: $(cat "$work/stuck.out")"

# What the call tables and the log check make of the same runs (told, not
# asserted: the validator is what must catch them).
for b in raw never before; do
    [ -n "${TRACECHECK:-}" ] && tc=$("$TRACECHECK" "$work/$b.trace" | tail -1)
    [ -n "${CHECK:-}" ] && lc=$("$CHECK" <"$work/$b.log" | grep '^protocol')
    echo "$b: the call tables: ${tc:-?}; the log check: ${lc:-?}"
done

[ "$fails" = 0 ] && echo PASS && exit 0
exit 1
