#!/bin/bash
# Whole runs of the real binary, time-compressed, under shoprun: one scenario
# of the table per call (shop_test.sh NAME), or the names (shop_test.sh --list).
# Needs FRYZJER, SHIM, SHOPRUN, TRACECHECK, TRACEVALIDATE, CHECK and FACTS in the environment (CTest
# sets them).
set -u

# The table's first row names its columns, which the script reads by name:
# the shoprun options, the parent's status, the children's statuses, a line
# printed exactly once, the log check, the sets left, the clients allowed
# to be unfinished or missing, the served count (full: that of a full run;
# <=N: at most N, the rest of the clients inside left unserved when a signal
# ends the run), a client that must have come in, how soon the run must end
# after its cue, who is killed.
#
# A line may name the shop's texts (TEXT_FORK_FAILED, ...: shopfacts). Children: "exit_0=1000 signal_9=1" exact counts; "exit_0+exit_1=*" any
# number with any of these statuses; "exit_1<=1" at most that many (a
# group's signal misses the client the parent forks with the signals held
# back, if that fork comes after the signal was sent; the client meets the
# removed sets and ends with 1); "-" no children. Log check: strict (a
# whole clean run; a barber line late now and then, as a loaded machine may
# put one off), late (strict but for any number of barber lines that a stop
# put after their client's goodbye), partial (a run with a fault: every rule
# but completeness; late lines as in strict), only (the log is the one line), empty (no line reached the
# log). A run whose "must have come in" client was turned away did not reach
# the fault, and is tried again. Ends: signal:S or close:S, the last process gone within
# S wall seconds of the signal or of the pipe's closing. Victim: client (a
# client was killed), barber:N (the barber, after its N-th line). USER in the
# options is a throwaway unprivileged user id.
TABLE='
name              | options                             | parent    | children               | line                                       | check   | sets | unfinished | served | came_in | ends | victim | error
whole_file        | --out file                          | exit_0    | exit_0={CLIENTS+1}            | -                                          | strict  | 0 | 0   | full | - | - | -
whole_pipe        | --out pipe                          | exit_0    | exit_0={CLIENTS+1}            | -                                          | strict  | 0 | 0   | full | - | - | -
fork_barber       | --fail fork:parent:barber              | exit_1    | -                      | TEXT_FORK_FAILED                           | only    | 0 | -   | -    | - | - | - | fryzjer: fork: Resource temporarily unavailable
fork_client       | --fail fork:parent:client{CLIENTS*3/10}           | exit_1    | exit_0={CLIENTS*3/10}             | TEXT_FORK_FAILED                           | partial | 0 | {CLIENTS+1-CLIENTS*3/10} | -    | - | - | - | fryzjer: fork: Resource temporarily unavailable
create_first      | --fail semget:parent:queue             | exit_1    | -                      | TEXT_CREATE_FAILED                         | only    | 0 | -   | -    | - | - | - | fryzjer: creating the semaphore sets: No space left on device
create_last       | --fail semget:parent:registered        | exit_1    | -                      | TEXT_CREATE_FAILED                         | only    | 0 | -   | -    | - | - | - | fryzjer: creating the semaphore sets: No space left on device
setval_first      | --fail setval:parent:queue/4           | exit_1    | -                      | TEXT_CREATE_FAILED                         | only    | 0 | -   | -    | - | - | - | fryzjer: creating the semaphore sets: Numerical result out of range
setval_last       | --fail setval:parent:registered/0      | exit_1    | -                      | TEXT_CREATE_FAILED                         | only    | 0 | -   | -    | - | - | - | fryzjer: creating the semaphore sets: Numerical result out of range
remove_first      | --fail rmid:parent:registered          | exit_1    | exit_0={CLIENTS+1}            | TEXT_REMOVE_FAILED                         | partial | 1 | 0   | full | - | - | - | fryzjer: removing the semaphore sets: Operation not permitted
remove_barbers    | --fail rmid:parent:wakeups             | exit_1    | exit_0={CLIENTS+1}            | TEXT_REMOVE_FAILED                         | partial | 1 | 0   | full | - | - | - | fryzjer: removing the semaphore sets: Operation not permitted
final_wait        | --fail semop:parent:registered/0/0     | exit_1    | exit_0+exit_1={CLIENTS+1}     | TEXT_WAIT_FAILED                           | partial | 0 | 10  | -    | - | - | - | fryzjer: waiting for the clients: Invalid argument
client_register   | --fail semop:client8:registered/0/+1   | exit_0    | exit_0={CLIENTS} exit_1=1   | c9: TEXT_REGISTER_FAILED                   | partial | 0 | 1   | full | - | - | -
client_enter      | --fail semop:client8:places/0/-1       | exit_0    | exit_0={CLIENTS+1}            | 8: TEXT_TURNED_AWAY                              | strict | 0 | 0 | full | - | - | -
client_position0  | --fail semop:client8:queue/0/-1        | exit_0    | exit_0={CLIENTS+1}            | 8: TEXT_CLIENT_FAILED_0                    | partial | 0 | 1   | full | 8 | - | -
client_next       | --fail semop:client8:queue/1/-1        | exit_0    | exit_0={CLIENTS+1}            | 8: TEXT_CLIENT_FAILED_1                    | partial | 0 | 1   | full | 8 | - | -
client_behind     | --fail semop:client8:queue/0/+1        | exit_0    | exit_0={CLIENTS+1}            | 8: TEXT_CLIENT_FAILED_2                    | partial | 0 | 1   | full | 8 | - | -
client_chair      | --fail semop:client8:queue/4/+1        | exit_0    | exit_0={CLIENTS+1}            | 8: TEXT_CLIENT_FAILED_3                    | partial | 0 | 0   | full | 8 | - | -
client_deregister | --fail semop:client8:registered/0/-1   | exit_0    | exit_0={CLIENTS} exit_1=1   | c9: TEXT_DEREGISTER_FAILED                 | partial | 0 | 0   | full | 8 | - | -
kill_queued       | --out pipe --kill-queued {CLIENTS/2}        | exit_0    | exit_0={CLIENTS} signal_9=1 | -                                          | partial | 0 | 1   | full | - | - | client
kill_seated       | --out pipe --kill-seated {CLIENTS/2}        | exit_0    | exit_0={CLIENTS} signal_9=1 | -                                          | partial | 0 | 1   | full | - | - | client
kill_barber       | --out pipe --kill-barber 100        | exit_0    | exit_0={CLIENTS} signal_9=1 | -                                          | partial | 0 | 0   | full | - | - | barber:100
term_client       | --out pipe --kill-seated {CLIENTS/2} --kill-signal TERM | exit_0 | exit_0={CLIENTS} signal_15=1 | -                             | partial | 0 | 1   | full | - | - | client
term_parent       | --out pipe --signal TERM:parent:{CLIENTS*3/2} | signal_15 | exit_0+exit_1=*       | -                                          | partial | 0 | *   | -    | - | signal:5 | -
int_group         | --out pipe --signal INT:group:{CLIENTS*3/2}  | signal_2  | exit_0+signal_2=* exit_1<=1 | -                                          | partial | 0 | *   | -    | - | signal:5 | -
hup_group         | --out pipe --signal HUP:group:{CLIENTS*3/2}  | signal_1  | exit_0+signal_1=* exit_1<=1 | -                                          | partial | 0 | *   | -    | - | signal:5 | -
quit_group        | --out pipe --signal QUIT:group:{CLIENTS*3/2} | signal_3  | exit_0+signal_3=* exit_1<=1 | -                                          | partial | 0 | *   | -    | - | signal:5 | -
int_pause         | --out pipe --warp 1 --signal INT:group:pause:3 | signal_2 | exit_0+signal_2=* | -                                | partial | 0 | *   | -    | - | signal:0.1 | -
term_final        | --out pipe --signal TERM:parent:final | signal_15 | exit_0+exit_1=*      | -                                          | partial | 0 | *   | -    | - | signal:5 | -
term_making       | --out pipe --delay semget:2:300 --signal TERM:parent:delay | signal_15 | exit_0=1 | -                        | empty   | 0 | -   | -    | - | - | -
int_making        | --out pipe --delay semget:1:300 --signal INT:parent:delay | signal_2 | exit_0=1 | -                         | empty   | 0 | -   | -    | - | - | -
hup_making        | --out pipe --delay semget:3:300 --signal HUP:parent:delay | signal_1 | exit_0=1 | -                         | empty   | 0 | -   | -    | - | - | -
quit_making       | --out pipe --delay semget:4:300 --signal QUIT:parent:delay | signal_3 | exit_0=1 | -                        | empty   | 0 | -   | -    | - | - | -
pipe_making       | --out pipe --delay semget:2:300 --signal PIPE:parent:delay | signal_13 | exit_0=1 | -                       | empty   | 0 | -   | -    | - | - | -
int_parent        | --out pipe --signal INT:parent:pause:{CLIENTS*3/10} | signal_2 | exit_0+exit_1=*                | -                       | partial | 0 | *   | -    | - | signal:5 | -
hup_parent_fork   | --out pipe --delay fork:{CLIENTS*4/10}:300 --signal HUP:parent:delay | signal_1 | exit_0+exit_1=*  | -                       | partial | 0 | *   | -    | - | signal:5 | -
int_term_parent   | --out pipe --signal INT,TERM:parent:pause:{CLIENTS*4/10} | signal_2 | exit_0+exit_1=*           | -                       | partial | 0 | *   | -    | - | signal:5 | -
timeout_pause     | --out pipe --signal TERM:timeout:pause:{CLIENTS*3/10} | signal_15 | exit_0+exit_1+signal_15=*   | -                       | partial | 0 | *   | -    | - | signal:5 | -
timeout_fork      | --out pipe --delay fork:{CLIENTS*3/10}:300 --signal TERM:timeout:delay | signal_15 | exit_0+exit_1+signal_15=* | -        | partial | 0 | *   | -    | - | signal:5 | -
timeout_final     | --fail fork:parent:client{CLIENTS*3/10} --out pipe --signal TERM:timeout:final | signal_15 | exit_0+exit_1+signal_15=* | TEXT_FORK_FAILED | partial | 0 | * | - | - | signal:5 | - | fryzjer: fork: Resource temporarily unavailable
timeout_real      | --out file --timeout 3                | exit_143  | exit_0+exit_1+signal_15=*    | -                         | partial | 0 | *   | -    | - | - | -
term_burst        | --out pipe --signal TERM*2000:parent:pause:{CLIENTS*3/10} | signal_15 | exit_0+exit_1=*   | -                       | partial | 0 | *   | -    | - | signal:5 | -
term_removing     | --out pipe --delay rmid:3:300 --signal TERM:parent:pause:{CLIENTS*3/10} --signal INT:timeout:delay | signal_15 | exit_0+exit_1+signal_2=* | - | partial | 0 | * | - | - | signal:5 | -
term_ending       | --fail fork:parent:client{CLIENTS*3/10} --out pipe --delay rmid:2:300 --signal TERM:parent:delay | signal_15 | exit_0={CLIENTS*3/10} | TEXT_FORK_FAILED | partial | 0 | {CLIENTS+1-CLIENTS*3/10} | - | - | signal:5 | - | fryzjer: fork: Resource temporarily unavailable
ignored_nohup     | --out pipe --ignore INT,TERM,HUP,QUIT,PIPE --signal INT:group:{CLIENTS*3/10} --signal TERM:group:{CLIENTS*6/10} --signal HUP:group:{CLIENTS*9/10} --signal QUIT:group:{CLIENTS*12/10} --signal PIPE:group:{CLIENTS*3/2} | exit_0 | exit_0={CLIENTS+1} | - | strict | 0 | 0 | full | - | - | -
ignored_job       | --out pipe --ignore INT,QUIT --signal INT:group:pause:{CLIENTS/10} --signal QUIT:group:pause:{CLIENTS/5} --signal TERM:parent:pause:{CLIENTS*3/10} | signal_15 | exit_0+exit_1=* | - | partial | 0 | * | - | - | signal:5 | -
blocked_start     | --out pipe --block TERM,HUP --signal TERM:group:{CLIENTS} --signal HUP:group:{CLIENTS*3/2} | exit_0 | exit_0={CLIENTS+1} | - | strict | 0 | 0 | full | - | - | -
term_final_own    | --warp 1 --fail fork:parent:client{FIRST_BURST+1} --out pipe --signal TERM:parent:final | signal_15 | exit_0+exit_1={FIRST_BURST+1} | TEXT_FORK_FAILED | partial | 0 | * | <=2 | - | signal:5 | - | fryzjer: fork: Resource temporarily unavailable
hup_group_fork    | --out pipe --delay fork:{CLIENTS*4/10}:300 --signal HUP:group:delay | signal_1 | exit_0+signal_1=* exit_1=1 | -            | partial | 0 | *   | -    | - | signal:5 | -
pipe_head         | --out pipe --close-after 20         | signal_13 | exit_0+exit_1+signal_13=* | -                                       | partial | 0 | *   | -    | - | close:2 | -
pipe_closed_fork  | --out closed --fail fork:parent:barber        | signal_13 | -                      | -                                          | empty   | 0 | -   | -    | - | - | - | fryzjer: fork: Resource temporarily unavailable
limit_closed      | --out closed --user USER --nproc 1  | signal_13 | -                      | -                                          | empty   | 0 | -   | -    | - | - | - | fryzjer: fork: Resource temporarily unavailable
limit_user        | --out pipe --user USER --nproc 64   | exit_0    | exit_0={CLIENTS+1}            | -                                          | strict  | 0 | 0   | full | - | - | -
stop_group        | --out pipe --stop {CLIENTS*3/2}:2            | exit_0    | exit_0={CLIENTS+1}            | -                                          | late    | 0 | 0   | full | - | - | -
stop_storm        | --out pipe --storm 100:40           | exit_0    | exit_0={CLIENTS+1}            | -                                          | late    | 0 | 0   | full | - | - | -
strace            | --out pipe --strace                 | exit_0    | exit_0={CLIENTS+1}            | -                                          | strict  | 0 | 0   | full | - | - | -
out_full          | --out full                          | exit_1    | exit_0+exit_1+exit_OUT_ENOSPC=* | -                                 | empty   | 0 | -   | -    | - | - | - | fryzjer: standard output: No space left on device
out_small         | --out small:{CLIENTS*65536/1000}                   | exit_1    | exit_0+exit_1+exit_OUT_ENOSPC=* | -                                 | partial | 0 | *   | -    | - | - | - | fryzjer: standard output: No space left on device
out_fsize         | --out file --fsize 16384            | exit_1    | exit_0+exit_1+exit_OUT_EFBIG=* | -                                  | partial | 0 | *   | -    | - | - | - | fryzjer: standard output: File too large
out_fsize_real    | --warp 1 --out file --fsize 1024    | exit_1    | exit_0+exit_1+exit_OUT_EFBIG=* | -                                  | partial | 0 | *   | -    | - | - | - | fryzjer: standard output: File too large
out_nonblock      | --out nonblock:{CLIENTS*7/10}                  | exit_0    | exit_0={CLIENTS+1}            | -                                          | late    | 0 | 0   | -    | - | - | - | -
out_none          | --out none                          | exit_1    | -                      | -                                          | empty   | 0 | -   | -    | - | - | - | fryzjer: standard output: Bad file descriptor
write_first       | --fail write:client1:EIO            | exit_1    | exit_OUT_EIO=1 exit_0+exit_1=* | -                                  | partial | 0 | *   | -    | - | - | - | fryzjer: standard output: Input/output error
write_client      | --out pipe --fail write:client{CLIENTS*3/10}:ENOSPC | exit_1 | exit_OUT_ENOSPC=1 exit_0+exit_1=* | -                             | partial | 0 | *   | -    | - | - | - | fryzjer: standard output: No space left on device
write_barber      | --fail write:barber:EIO:100         | exit_1    | exit_OUT_EIO=1 exit_0+exit_1=* | -                                  | partial | 0 | *   | -    | - | - | - | fryzjer: standard output: Input/output error
write_late        | --out pipe --fail write:client{CLIENTS-10}:EIO | exit_1  | exit_OUT_EIO=1 exit_0+exit_1=* | -                                  | partial | 0 | *   | -    | - | - | - | fryzjer: standard output: Input/output error
write_final       | --fail write:final:ENOSPC --block CHLD | exit_1    | exit_OUT_ENOSPC=1 exit_0+exit_1=* | -                                     | partial | 0 | *   | -    | -   | - | - | fryzjer: standard output: No space left on device
write_parent      | --fail write:parent:EIO --user USER --nproc 4 | exit_1 | exit_0+exit_1=*    | -                                          | partial | 0 | *   | -    | - | - | - | fryzjer: fork: Resource temporarily unavailable;fryzjer: standard output: Input/output error
pipe_ignored      | --out pipe --ignore PIPE --close-after 20 | exit_1 | exit_0+exit_1+exit_OUT_EPIPE=* | -                               | partial | 0 | *   | -    | - | close:2 | - | fryzjer: standard output: Broken pipe
'

WARP=100

# A cell's numbers of the shop: {EXPRESSION} is shell arithmetic over the
# facts (CLIENTS, FIRST_BURST, ...), so that a row follows the shop's
# numbers: the clients of a full run, a client a tenth of the way in, a
# cue halfway through its lines.
sums() {
    local s=$1 out=
    while [[ $s =~ ^([^{]*)\{([^}]*)\}(.*)$ ]]; do
        out+=${BASH_REMATCH[1]}$((${BASH_REMATCH[2]}))
        s=${BASH_REMATCH[3]}
    done
    printf '%s' "$out$s"
}

# A cell with the shop's texts in place of their names (every name
# shopfacts prints, the longest first).
texts() {
    local s=$1 name
    for name in $TEXT_NAMES; do
        s=${s//$name/${!name}}
    done
    printf '%s' "$s"
}

# shellcheck source=tests/harness/lib.sh
. "$(dirname "$0")/harness/lib.sh"

if [ "${1:-}" = --list ]; then
    printf '%s\n' "$TABLE" | awk -F'|' 'NF > 1 { gsub(/ /, "", $1); if (n++) print $1 }'
    exit 0
fi
name=${1:?usage: shop_test.sh NAME | --list}
eval "$("$FACTS")" || exit 2
row=$(printf '%s\n' "$TABLE" | awk -F'|' -v n="$name" '{ k = $1; gsub(/ /, "", k) } k == n')
[ -n "$row" ] || { echo "no scenario $name"; exit 2; }
declare -A cell
IFS='|' read -ra columns <<<"$(printf '%s\n' "$TABLE" | awk -F'|' 'NF > 1 { print; exit }')"
IFS='|' read -ra cells <<<"$row"
for i in "${!columns[@]}"; do cell[$(trim "${columns[i]}")]=$(sums "$(trim "${cells[i]:-}")"); done

# The deterministic queue serves about EXPECTED_SERVED of the clients (one
# a haircut over the arrivals, and those inside at the end: 667 of 1000 as
# shipped). On a loaded machine the pauses and the haircuts stretch by
# different amounts, which moves the count; the window allows 8 %, and its
# upper end grows with the parent's own lateness on its pacing against the
# ideal schedule (PACING, compressed), never with the drain at the end. A
# clean run turns the rest away, at least three quarters of them; as the
# served count's upper end grows with the lateness, the turned-away count's
# lower end falls with it (a late parent paces fewer arrivals into each
# haircut: under strace on two busy cores, 28 % late, 241 of 333 were
# turned away), but one that turns fewer than a tenth of the clients away
# is no clean run, whatever its lateness.
SERVED_LOW=$((EXPECTED_SERVED - EXPECTED_SERVED * 8 / 100))
SERVED_HIGH=$((EXPECTED_SERVED + EXPECTED_SERVED * 8 / 100))
TURNED_LOW=$(((CLIENTS - EXPECTED_SERVED) * 3 / 4))
TURNED_MIN=$((CLIENTS / 10))
# A child that cannot write its line ends with OUTPUT_FAILED plus the errno:
# exit_OUT_ENOSPC and the like in the children's cell.
outs() {
    local s=$1 e v
    while [[ $s =~ exit_OUT_([A-Z]+) ]]; do
        e=${BASH_REMATCH[1]} v=ERRNO_${BASH_REMATCH[1]}
        [ -n "${!v:-}" ] || { echo "FAIL: the facts name no errno $e" >&2; exit 1; }
        s=${s//exit_OUT_$e/exit_$((OUTPUT_FAILED + ${!v}))}
    done
    printf '%s' "$s"
}
opts=${cell[options]} want_parent=${cell[parent]} want_children=$(outs "${cell[children]}")
want_line=$(texts "${cell[line]}") mode=${cell[check]} want_sets=${cell[sets]}
affected=${cell[unfinished]} served=${cell[served]} must_enter=${cell[came_in]}
ends=${cell[ends]} victim=${cell[victim]} want_error=${cell[error]:--}

skip() { echo "SKIP: $*"; exit 77; }
# A row that names a client the shop does not have (a shop of fewer
# clients than the row was written for) stands aside.
for c in $(grep -oE 'client[0-9]+' <<<"${cell[options]}"); do
    [ "${c#client}" -le "$CLIENTS" ] || skip "the row names ${c/client/client }, and the shop has $CLIENTS clients"
done
case "$opts" in
*USER*)
    [ "$(id -u)" = 0 ] || skip "a throwaway user needs root"
    # A user id with no account and no process, so that its process count
    # is the run's alone. It is held by a lock on its own file for the row's
    # life: the kernel drops the lock when the row and every process that
    # inherited it (the run's, which hold it as long as they live) are gone,
    # however they end. Rows and suites run at once on one machine (two
    # checkouts, two CI jobs) take the first free id each, never the same.
    locks=/run/lock
    [ -d "$locks" ] && [ -w "$locks" ] || locks=/tmp
    locks=$locks/fryzjer-test-users
    mkdir -p -m 700 "$locks" 2>/dev/null
    { [ -d "$locks" ] && [ ! -L "$locks" ] && [ "$(stat -c %u "$locks")" = 0 ]; } ||
        skip "$locks is not a directory of root's: no user id can be held"
    user=61000
    while :; do
        : >>"$locks/$user" && exec {held}<"$locks/$user" || { echo "FAIL: cannot open $locks/$user"; exit 1; }
        if flock -n "$held"; then
            getent passwd "$user" >/dev/null || pgrep -U "$user" >/dev/null || break
        fi
        exec {held}<&-
        user=$((user + 1))
        [ "$user" -lt 62000 ] || { echo "FAIL: no free user id from 61000 to 61999"; exit 1; }
    done
    echo "throwaway user id $user, held by $locks/$user"
    opts=${opts//USER/$user}
    ;;
esac
case "$opts" in *--strace*) command -v strace >/dev/null || skip "strace is not installed" ;; esac

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
if [ -n "${user:-}" ]; then
    # The throwaway user runs copies of the program and the shim from here,
    # and writes its traces below: the build may lie where it cannot reach
    # (a checkout in a private home, or under mktemp -d).
    chmod 755 "$work"
    mkdir -m 755 "$work/bin"
    install -m 755 "$FRYZJER" "$SHIM" "$work/bin/"
    FRYZJER=$work/bin/$(basename "$FRYZJER") SHIM=$work/bin/$(basename "$SHIM")
    setpriv --reuid="$user" --regid="$user" --clear-groups test -x "$FRYZJER" -a -r "$SHIM" ||
        skip "user $user cannot reach $work/bin: the temporary directory (TMPDIR=${TMPDIR:-/tmp}) must be open to every user"
fi
fails=0
fail() { echo "FAIL: $*"; fails=$((fails + 1)); }

for try in 1 2 3; do
    rm -rf "$work/trace"; mkdir "$work/trace"
    # shellcheck disable=SC2086
    "$SHOPRUN" --shim "$SHIM" --log "$work/log" --warp $WARP --deadline 240 --trace "$work/trace" --stderr "$work/stderr" $opts -- "$FRYZJER" >"$work/report" ||
        { echo "shoprun failed"; exit 1; }
    if [ "$must_enter" = - ] || grep -qxF "$must_enter: $TEXT_CAME_IN" "$work/log"; then
        break
    fi
    echo "client $must_enter was turned away on try $try: the fault was not reached; again"
    [ "$try" = 3 ] && { echo "FAIL: client $must_enter never came in"; exit 1; }
done
cat "$work/report"
declare -A r
read_report "$work/report"

[ "${r[timed_out]}" = 0 ] || fail "the run did not end before the deadline"
[ "${r[leftover_procs]}" = 0 ] || fail "${r[leftover_procs]} processes of the run outlived it"
[ "${r[leftover_sets]}" = "$want_sets" ] || fail "${r[leftover_sets]} sets left, expected $want_sets"
[ "${r[parent]}" = "$want_parent" ] || fail "parent ended ${r[parent]}, expected $want_parent"
# shoprun's own statuses when the program could not be started at all.
case "${r[parent]}" in
exit_126) fail "the program never started: shoprun could not become user ${user:-?}" ;;
exit_127) fail "the program never started: $FRYZJER could not be run${user:+ by user $user}" ;;
esac
# Whoever waits for the program has waited for the run: once its status is
# seen nothing of the run is left and no line comes. Not while a set is left
# (the barber may be blocked on it; the program cannot wait for it).
if [ "$want_sets" = 0 ]; then
    [ "${r[alive_at_parent_end]}" = 0 ] ||
        fail "${r[alive_at_parent_end]} processes of the run still there when the parent's status was seen"
    [ "${r[late_lines]}" = 0 ] || fail "${r[late_lines]} lines came after the parent's status was seen"
fi
[ "${r[stale_zombies]}" = 0 ] ||
    fail "${r[stale_zombies]} times a child that had ended by one fork of the parent was still unreaped at its next"
[ -z "${r[stopped]:-}" ] || [ "${r[stop_confirmed]}" = 1 ] ||
    fail "the stop never showed in the kernel (a stop dropped: an orphaned group?)"
[ "${r[storm_unconfirmed]:-0}" = 0 ] ||
    fail "${r[storm_unconfirmed]} of ${r[storm_stops]} stops never showed in the kernel (a stop dropped: an orphaned group?)"
for m in ${r[set_modes]//,/ }; do
    [ "$m" = 600 ] || fail "set modes ${r[set_modes]}, expected owner-only 600 each"
done

# Children's exit statuses.
total=0
declare -A named
if [ "$want_children" = - ]; then
    [ "${r[children]}" = 0 ] || fail "${r[children]} children, expected none"
else
    for tok in $want_children; do
        kinds=${tok%=*} count=${tok#*=} sum=0 most=
        case "$tok" in *'<='*) kinds=${tok%%<=*} count='*' most=${tok#*<=} ;; esac
        IFS=+ read -ra ks <<<"$kinds"
        for k in "${ks[@]}"; do named[$k]=1; sum=$((sum + ${r[children_$k]:-0})); done
        [ "$count" = '*' ] || [ "$sum" = "$count" ] || fail "$sum children ended $kinds, expected $count"
        [ -z "$most" ] || [ "$sum" -le "$most" ] || fail "$sum children ended $kinds, expected at most $most"
        total=$((total + sum))
    done
    [ "$total" = "${r[children]}" ] || fail "children ended otherwise than $want_children: $(grep '^children_' "$work/report" | tr '\n' ' ')"
fi

# The expected line, once; no other line of the driver.
if [ "$want_line" != - ]; then
    n=$(grep -cxF -- "$want_line" "$work/log")
    [ "$n" = 1 ] || fail "\"$want_line\" printed $n times"
fi
others=$(grep -xF -e "$TEXT_CREATE_FAILED" -e "$TEXT_FORK_FAILED" -e "$TEXT_WAIT_FAILED" \
    -e "$TEXT_REMOVE_FAILED" "$work/log" | grep -vxF -- "$want_line")
[ -z "$others" ] || fail "the driver also printed: $others"

case "$mode" in
only)
    [ "$(wc -l <"$work/log")" = 1 ] || fail "the log is more than the one line: $(head -5 "$work/log")"
    ;;
empty)
    [ ! -s "$work/log" ] || fail "lines reached the log: $(head -5 "$work/log")"
    ;;
strict | partial | late)
    flag=; [ "$mode" = partial ] && flag=--partial
    "$CHECK" $flag <"$work/log" >"$work/verdict"
    rc=$?
    cat "$work/verdict"
    declare -A v
    while IFS=': ' read -r k val; do v[$k]=$val; done < <(sed 's/: /:/' "$work/verdict" | tr ' ' _ | tr ':' ' ')
    # The protocol's one timing limit: a barber kept off the CPU between its
    # wake-up and its line for longer than a haircut puts that line after
    # its client's goodbye. The check names each such line and says 3; a
    # lost line is still a broken protocol (1). A stop does it at will; at
    # the compressed haircut of 30 ms a loaded machine does it now and then,
    # but a barber late as a rule is no loaded machine's doing.
    chairs=$(grep -cF -- ": $TEXT_IN_CHAIR" "$work/log")
    barbers=$(grep -cxF -- "$TEXT_BARBER" "$work/log")
    if [ "$rc" = 3 ]; then
        late=${v[late_barber_lines]:-0}
        if [ "$mode" = late ] || [ "$late" -le $((barbers / 10 + 1)) ]; then
            rc=0
        else
            fail "$late of $barbers barber lines late: more than a loaded machine puts off"
        fi
    fi
    # First lines out of the order of arrival (a stalled output lets its
    # waiting writers go in any order): noted by the check past the bound,
    # and only then. After the burst a client comes to the door a pause
    # after the one before it.
    back=$(awk -v burst="$FIRST_BURST" 'match($0, /^[0-9]+: /) {
            c = substr($0, 1, RLENGTH - 2) + 0
            if (seen[c]++ || c <= burst) next
            if (c < top) { if (top - c > most) most = top - c } else top = c
        } END { print most + 0 }' "$work/log")
    noted=$(grep -c "clients\? back): after the first burst" "$work/verdict")
    if [ "$back" -gt "$REORDERED_BACK" ]; then
        grep -q "up to $back clients back" "$work/verdict" ||
            fail "first lines up to $back clients out of the order of arrival, and the check does not note it so"
    elif [ "$noted" != 0 ]; then
        fail "the check notes first lines out of the order of arrival, up to $back clients back in the log"
    fi
    # A whole run's counts must meet all the same.
    [ "$mode" = partial ] || [ "$barbers" = "$chairs" ] || fail "$barbers barber lines for $chairs clients in the chair"
    [ "$rc" = 0 ] || [ "$rc" = 3 ] || fail "the log check found the protocol broken"
    gone=$(( ${v[unfinished]:-0} + ${v[missing]:-0} ))
    [ "$affected" = '*' ] || [ "$affected" = - ] || [ "$gone" -le "$affected" ] ||
        fail "$gone clients unfinished or missing, at most $affected expected"
    case "$served" in '<='*)
        [ "${v[served]:-0}" -le "${served#<=}" ] ||
            fail "${v[served]:-0} served, expected at most ${served#<=}: the clients inside were served before the run ended"
        ;;
    esac
    if [ "$served" = full ]; then
        s=${v[served]:-0}
        # A run that never began its final wait has no pacing: the window
        # then stays as it is.
        high=$(awk -v p="${r[pacing]:-0}" -v h=$SERVED_HIGH -v i="$PACING" -v w=$WARP 'BEGIN { i /= w; print int(p > i ? h * p / i : h) }')
        { [ "$s" -ge $SERVED_LOW ] && [ "$s" -le "$high" ]; } ||
            fail "$s served, expected about $EXPECTED_SERVED ($SERVED_LOW to $high)"
        t=${v[turned_away]:-0}
        low=$(( CLIENTS - high < TURNED_LOW ? CLIENTS - high : TURNED_LOW ))
        [ "$low" -ge $TURNED_MIN ] || low=$TURNED_MIN
        [ "$t" -ge "$low" ] || fail "$t turned away, expected about $((CLIENTS - EXPECTED_SERVED)) (at least $low)"
        [ "$mode" = partial ] || [ $((s + t)) = "$CLIENTS" ] || fail "$s served and $t turned away make no $CLIENTS"
    fi
    ;;
esac

case "$victim" in
client) [ "${r[killed_client]}" != 0 ] || fail "no client was killed" ;;
barber:*)
    [ "${r[killed_barber]}" = 1 ] || fail "the barber was not killed"
    [ "${r[barber_lines]}" = "${victim#barber:}" ] || fail "the barber printed ${r[barber_lines]} lines, killed after ${victim#barber:}"
    ;;
esac
case "$ends" in
signal:*)
    [ "${r[signal_sent]}" = 1 ] || fail "the signal was never sent"
    [ "${r[signal_sent]}" != 1 ] || awk -v t="${r[end_after_signal]:-99}" -v b="${ends#signal:}" 'BEGIN { exit !(t < b) }' ||
        fail "processes lived ${r[end_after_signal]:-?} s after the signal, expected under ${ends#signal:} s"
    ;;
close:*)
    awk -v t="${r[end_after_close]:-99}" -v b="${ends#close:}" 'BEGIN { exit !(t < b) }' ||
        fail "processes lived ${r[end_after_close]:-?} s after the pipe closed, expected under ${ends#close:} s (a whole run takes 20 s)"
    ;;
esac
# What the program says on standard error: the lines of the cell, in order
# and each once, or nothing at all.
if [ "$want_error" = - ]; then
    [ ! -s "$work/stderr" ] || fail "standard error, expected empty: $(head -3 "$work/stderr")"
else
    printf '%s\n' "$want_error" | tr ';' '\n' | cmp -s - "$work/stderr" ||
        fail "standard error: $(head -3 "$work/stderr" | tr '\n' '|'), expected: $want_error"
fi
# No line lost: every line a process wrote whole, as its trace shows, is in
# the log, where the output was a file or a pipe read to its end.
case " $opts " in
*" --out pipe "* | *" --out small"* | *" --out nonblock"* | *" --out file "*) lossless=1 ;;
*" --out "*) lossless=0 ;;
*) lossless=1 ;;
esac
case " $opts " in *" --close-after "* | *" --strace "* | *" --timeout "*) lossless=0 ;; esac
# A process killed right after a write may not have traced it: at most one
# line more in the log for each process a signal ended.
if [ "$lossless" = 1 ] && [ -d "$work/trace" ]; then
    written=$(cat "$work/trace"/[0-9]* 2>/dev/null | grep -c ' print .* = [1-9][0-9]*$')
    killed=$(grep '^children_signal_' "$work/report" | awk -F= '{ n += $2 } END { print n + 0 }')
    case "${r[parent]}" in signal_*) killed=$((killed + 1)) ;; esac
    logged=$(wc -l <"$work/log")
    { [ "$logged" -ge "$written" ] && [ "$logged" -le $((written + killed)) ]; } ||
        fail "$written lines written whole by the processes ($killed killed), $logged in the log"
fi
# What the log holds is whole lines, whatever ended the run: a line cut
# short by a full disk or a size limit is taken off again.
if [ -s "$work/log" ] && [ "$(tail -c 1 "$work/log" | od -An -tx1 | tr -d ' ')" != 0a ]; then
    fail "the log ends inside a line: ...$(tail -c 40 "$work/log")"
fi
# Waiting costs nothing: a stalled output is waited for, not tried again
# and again. A run's processes take a few per cent of its wall time; a
# fifth is a busy loop's (strace's stops are its own). A tenth of a second
# more for a run that ends at once.
case " $opts " in *" --strace "*) ;; *)
    awk -v c="${r[cpu]:-0}" -v w="${r[wall_all]:-0}" 'BEGIN { exit !(c <= w / 5 + 0.1) }' ||
        fail "the run's processes took ${r[cpu]} s of CPU in ${r[wall_all]} s: busy, not waiting"
    ;;
esac
# A line that could not be written ends the run within one pause: the
# parent begins at most one more pause after it.
failed_at=$(cat "$work/trace"/[1-9]* 2>/dev/null | awk '/ print .* = -1 E/ { print $1 }' | sort -n | head -1)
if [ -n "$failed_at" ] && [ "$want_parent" = exit_1 ]; then
    later=$(awk -v t="$failed_at" '$1 > t && $2 == "sleep"' "$work/trace/0" | wc -l)
    [ "$later" -le 1 ] || fail "the parent began $later pauses after a line could not be written"
fi
# Every process's calls against its role's table (shoprun leaves the
# fault it injected and any process limit beside the traces).
"$TRACECHECK" "$work/trace" || fail "the call traces broke their roles' table"
# The whole run against the model's steps (tracevalidate), but for the rows
# whose run lies outside the model. A broken timing assumption fails a row
# unless its log shows what it makes (late barber lines), which every row
# takes now and then on a loaded machine.
OUTSIDE_MODEL='
create_* setval_* remove_* final_wait client_* | a fault injected (but a fork): the model has none
kill_barber | the barber killed while the shop goes on: the barber of the model never dies
out_none | no standard output: the program starts nothing, and there is no trace
'
reason=$(printf '%s\n' "$OUTSIDE_MODEL" | while IFS='|' read -r rows why; do
    for pat in $rows; do
        # shellcheck disable=SC2254
        case "$name" in $pat) trim "$why"; break 2 ;; esac
    done
done)
if [ -n "$reason" ]; then
    echo "not validated against the model: $reason"
else
    timed=--timed
    { [ "$mode" = late ] || grep -q '^late barber lines:' "$work/verdict" 2>/dev/null; } && timed=
    "$TRACEVALIDATE" $timed "$work/trace" || fail "the run is no behaviour of the model"
fi
[ -z "${r[missed]}" ] || fail "the run never reached its cue: ${r[missed]}"

[ "$fails" = 0 ] && echo "PASS: $name" && exit 0
echo "log: $(wc -l <"$work/log") lines; first lines:"; head -5 "$work/log"
exit 1
