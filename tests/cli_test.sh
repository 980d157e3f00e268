#!/bin/bash
# The commands as a user calls them: options, operands, bad numbers, the
# documented limits, and input or output that fails. One row per case:
#   command | arguments | standard input | standard output | status | stream: pattern
# Commands: prog (fryzjer), check, fast (fryzjer-fast); fast-stub is a copy
# of fryzjer-fast beside a stand-in for the program that prints the
# environment it was given and exits with STUB_STATUS (0), fast-noprog and
# fast-nolib the same copy without the program or without the library.
# Arguments: leading NAME=value words go to the command's environment;
# FILE stands for the good log as a file, PIC for a picture's file. Input:
# good (a whole run of one client), nonl (the same without its last
# newline), torn (cut inside its last line), crlf (with CR LF line ends),
# late (its barber line after the goodbye), broken, none (/dev/null), dir
# (a directory), closed. Output: - (a file), full (/dev/full), gone (a pipe
# whose reader has gone). The pattern (grep -E; VERSION is the project's)
# must be in that stream (pic: the picture); a status 2 also means one line
# on standard error and no verdict. The program's rows also hold it to no
# set and no process made (but at status 1, where the shop ran and failed),
# nothing on standard error at status 0 and nothing on standard output at
# status 2; --live's lines must pass through unchanged.
# Needs PROG, CHECK, FAST, FACTS and FRYZJER_VERSION in the environment (CTest sets
# them).
set -u
TABLE='
check | --help               | none   | - | 0 | out: ^Usage: fryzjer-check \[OPTION\]\.\.\. \[FILE\]$
check | -h                   | none   | - | 0 | out: ^Exit status: 0 the protocol was kept
check | --help               | none   | - | 0 | out: ^  --svg PICTURE  also write a picture
check | --version            | none   | - | 0 | out: ^fryzjer-check \(fryzjer\) VERSION$
check | --clients 1          | good   | - | 0 | out: ^protocol: kept$
check | --clients=1 FILE     | none   | - | 0 | out: ^protocol: kept$
check | --clients 1 -        | good   | - | 0 | out: ^protocol: kept$
check | --clients 1 --partial | good  | - | 0 | out: ^protocol: kept$
check | --clients 1          | crlf   | - | 0 | out: ^CR LF line ends: 4, read as plain ones$
check | --clients 1          | broken | - | 1 | out: ^violation: line 2: the barber starts a haircut with nobody in the chair$
check |                      | none   | - | 1 | out: ^lines: 0$
check | --clients 1000000    | good   | - | 4 | out: ^ended early: the log ends at line 4; 999999 clients yet to come \(first: client 2\)$
check | --clients 1000000 --partial | good | - | 0 | out: ^missing: 999999$
check | --clients 2          | good   | - | 4 | out: ^protocol: kept, up to line 4, where the log ends early$
check | --clients 1          | torn   | - | 4 | out: ^ended early: the log ends at line 4, torn inside a line of the shop \(as a full disk cuts a log\); 1 visit unfinished
check | --clients 1          | late   | - | 3 | out: ^protocol: kept but for late barber lines$
check | --live --clients 1   | late   | - | 3 | err: ^protocol: kept but for late barber lines$
check | --live --clients 2   | good   | - | 4 | err: ^protocol: kept, up to line 4, where the log ends early$
check | --clients 1 --svg PIC FILE | none | - | 0 | pic: line of the log \(the times of the lines are not known\)
check | --clients 1000001    | good   | - | 2 | err: ^fryzjer-check: --clients: .1000001. is not a whole number from 1 to 1000000
check | --clients 1          | nonl   | - | 4 | out: ^ended early: the log ends at line 4, without its line end
check | --clients 1 --partial | nonl  | - | 4 | out: ^ended early: the log ends at line 4, without its line end
check | --live --clients 1   | nonl   | - | 4 | err: ^ended early: the log ends at line 4, without its line end
check | --clients 4294967297 | good   | - | 2 | err: ^fryzjer-check: --clients: .4294967297. is not a whole number from 1 to 1000000
check | --clients 10x        | good   | - | 2 | err: ^fryzjer-check: --clients: .10x. is not
check | --clients 18446744073709551617 | good | - | 2 | err: --clients: .18446744073709551617. is not
check | --clients +1         | good   | - | 2 | err: --clients: .\+1. is not
check | --clients 0          | good   | - | 2 | err: --clients: .0. is not
check | --clients=           | good   | - | 2 | err: --clients: .. is not
check | --clients            | good   | - | 2 | err: option .--clients. needs a number
check | --frobnicate         | good   | - | 2 | err: unknown option .--frobnicate.
check | --help=yes           | none   | - | 2 | err: option .--help. takes no value
check | --clients 1 --svg    | good   | - | 2 | err: ^fryzjer-check: option .--svg. needs a file name
check | FILE FILE            | none   | - | 2 | err: extra operand
check | /nonexistent/run.log | none   | - | 2 | err: ^fryzjer-check: /nonexistent/run.log: No such file or directory$
check | --clients 1          | dir    | - | 2 | err: ^fryzjer-check: standard input: Is a directory$
check | --clients 1          | closed | - | 2 | err: ^fryzjer-check: standard input: Bad file descriptor$
check | --clients 1          | good   | full | 2 | err: ^fryzjer-check: standard output: No space left on device$
check | --help               | none   | full | 2 | err: ^fryzjer-check: standard output: No space left on device$
check | --live --clients 1   | good   | - | 0 | err: ^protocol: kept$
check | --live --clients 1   | good   | full | 2 | err: ^fryzjer-check: standard output: No space left on device$
check | --live --clients 1   | dir    | - | 2 | err: ^fryzjer-check: standard input: Is a directory$
check | --live --clients 1   | good   | gone | 2 | err: ^fryzjer-check: standard output: Broken pipe$
fast  | --help               | none   | - | 0 | out: ^Usage: fryzjer-fast \[--\] \[FACTOR\]$
fast  | --version            | none   | - | 0 | out: ^fryzjer-fast \(fryzjer\) VERSION$
fast  | 0                    | none   | - | 2 | err: ^fryzjer-fast: .0. is not a factor: a whole number from 1 to 100 
fast  | 101                  | none   | - | 2 | err: .101. is not a factor
fast  | 10x                  | none   | - | 2 | err: .10x. is not a factor
fast  | -5                   | none   | - | 2 | err: .-5. is not a factor
fast  | 18446744073709551716 | none   | - | 2 | err: .18446744073709551716. is not a factor
fast  | 10 10                | none   | - | 2 | err: ^fryzjer-fast: too many arguments
fast-stub |                  | none   | - | 0 | out: ^FRYZJER_FAST_FACTOR=100$
fast-stub | 100              | none   | - | 0 | out: ^FRYZJER_FAST_FACTOR=100$
fast-stub | 1                | none   | - | 0 | out: ^FRYZJER_FAST_FACTOR=1$
fast-stub | 007              | none   | - | 0 | out: ^FRYZJER_FAST_FACTOR=7$
fast-stub | 10               | none   | - | 0 | out: ^LD_PRELOAD=/[^ :]*/libfryzjer-fast\.so$
fast-stub | LD_PRELOAD=/nonexistent/libother.so 10 | none | - | 0 | out: ^LD_PRELOAD=/[^ :]*/libfryzjer-fast\.so$
fast-stub | STUB_STATUS=3    | none   | - | 3 | out: ^arguments: 0$
fast-noprog |                | none   | - | 2 | err: ^fryzjer-fast: /.*/bin/fryzjer: No such file or directory$
fast-nolib |                 | none   | - | 2 | err: ^fryzjer-fast: /.*/libfryzjer-fast\.so: No such file or directory$
fast-stub | 10               | none   | - | 0 | out: ^arguments: 0$
fast-stub | --               | none   | - | 0 | out: ^FRYZJER_FAST_FACTOR=100$
fast-stub | -- 7             | none   | - | 0 | out: ^FRYZJER_FAST_FACTOR=7$
fast  | -- --help            | none   | - | 2 | err: .--help. is not a factor
fast  | -- 7 7               | none   | - | 2 | err: ^fryzjer-fast: too many arguments
fast-co:lon |                | none   | - | 2 | err: ^fryzjer-fast: /.*/co:lon/.*/libfryzjer-fast\.so: a path with a blank or colon cannot be preloaded$
fast-bl ank | 10             | none   | - | 2 | err: ^fryzjer-fast: /.*/bl ank/.*/libfryzjer-fast\.so: a path with a blank or colon cannot be preloaded$
fast-libdir |                | none   | - | 2 | err: ^fryzjer-fast: /.*/libfryzjer-fast\.so: not a file$
prog  | --help               | none   | - | 0 | out: ^Usage: fryzjer \[--help \| --version\]$
prog  | --help               | none   | - | 0 | out: ^  fryzjer-fast  +the same run, a hundred times faster$
prog  | -h                   | none   | - | 0 | out: ^All of it: man fryzjer$
prog  | --version            | none   | - | 0 | out: ^fryzjer VERSION$
prog  | --frobnicate         | none   | - | 2 | err: ^fryzjer: unknown argument .--frobnicate. \(see fryzjer --help\)$
prog  | --version            | none   | - | 0 | out: ^Copyright \(C\) 2026 the fryzjer authors$
prog  | --version            | none   | - | 0 | out: ^License MIT: <https://opensource.org/licenses/MIT>\.$
prog  | -- --help            | none   | - | 2 | err: ^fryzjer: unknown argument .--help. \(see fryzjer --help\)$
prog  | --                   | none   | full | 1 | err: ^fryzjer: standard output: No space left on device$
prog  | --help --version     | none   | - | 2 | err: ^fryzjer: too many arguments \(see fryzjer --help\)$
prog  | --help               | none   | full | 2 | err: ^fryzjer: standard output: No space left on device$
'

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$FACTS" --log "1i 1c B 1l" >"$work/good" || { echo "FAIL: FACTS must name shopfacts"; exit 1; }
head -c -1 "$work/good" >"$work/nonl"
head -c -20 "$work/good" >"$work/torn"
{ sed -n 1,2p "$work/good"; sed -n 4p "$work/good"; sed -n 3p "$work/good"; } >"$work/late"
sed 's/$/\r/' "$work/good" >"$work/crlf"
{ sed -n '1p;3p' "$work/good"; sed -n '2p;4p' "$work/good"; } >"$work/broken"
mkdir "$work/dir"

# fryzjer-fast copied with the layout of the build's stage, the library an
# empty stand-in (the loader skips it with a warning) and the program a
# script: what the command hands over is seen without a whole run.
# Where the build puts the library (a build tree of an older layout may
# hold another copy elsewhere).
lib=${FAST_LIBDIR:?}/libfryzjer-fast.so
for v in stub noprog nolib; do
    mkdir -p "$work/$v/bin" "$work/$v/$(dirname "$lib")"
    cp "$FAST" "$work/$v/bin/"
    [ $v = nolib ] || : >"$work/$v/$lib"
    [ $v = noprog ] || printf '%s\n' '#!/bin/sh' 'echo "LD_PRELOAD=$LD_PRELOAD"' \
        'echo "FRYZJER_FAST_FACTOR=$FRYZJER_FAST_FACTOR"' 'echo "arguments: $#"' \
        'exit "${STUB_STATUS:-0}"' >"$work/$v/bin/fryzjer"
    chmod +x "$work/$v/bin/"*
done
# The same copy where the loader cannot take its library: a path with the
# loader's separators in it (fast-co:lon, fast-bl ank), and a library that
# is a directory (fast-libdir).
for v in co:lon 'bl ank' libdir; do
    mkdir -p "$work/$v/bin" "$work/$v/$(dirname "$lib")"
    cp "$FAST" "$work/stub/bin/fryzjer" "$work/$v/bin/"
    if [ "$v" = libdir ]; then mkdir "$work/$v/$lib"; else : >"$work/$v/$lib"; fi
done

# The program's rows run as root in IPC and PID namespaces of their own,
# under a shell that is their first process: the program is process 2, so
# a fork shows in the namespace's last process id, and a set made (even if
# removed again) in the id of the next one, which is 0 in a fresh
# namespace. Elsewhere only their status and streams are checked.
isolated=
if [ "$(id -u)" = 0 ] && unshare --ipc --pid --fork true 2>/dev/null; then
    isolated=$work/isolated
    printf '%s\n' '"$@"' 'status=$?' 'read -r last </proc/sys/kernel/ns_last_pid' \
        'id=$(ipcmk -S 1 2>&1)' 'echo "$last ${id##*: }" >&3' 'exit $status' >"$isolated"
else
    echo "note: not root or no namespaces: the program's rows do not see its sets and processes"
fi
# Every command is bounded: a program that starts a run instead fails.
# Built with sanitizers, the leak check at exit runs in a task of its own,
# which would count as a fork; the program has no heap to leak.
run() {
    if [ "$cmd" = prog ] && [ -n "$isolated" ]; then
        ASAN_OPTIONS=${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0 \
            timeout -k 1 10 unshare --ipc --pid --fork --kill-child bash "$isolated" "$@" 3>"$work/made"
    else
        timeout -k 1 10 "$@"
    fi
}

# shellcheck source=tests/harness/lib.sh
. "$(dirname "$0")/harness/lib.sh"
fails=0 cases=0
while IFS='|' read -r cmd args input output want pattern; do
    cmd=$(trim "$cmd")
    [ -n "$cmd" ] || continue
    args=$(trim "$args") input=$(trim "$input") output=$(trim "$output") want=$(trim "$want")
    pattern=$(trim "$pattern")
    stream=${pattern%%:*} pattern=$(trim "${pattern#*:}")
    pattern=${pattern//VERSION/${FRYZJER_VERSION//./\\.}}
    case "$cmd" in
    prog) bin=$PROG ;;
    check) bin=$CHECK ;;
    fast) bin=$FAST ;;
    fast-*) bin=$work/${cmd#fast-}/bin/fryzjer-fast ;;
    esac
    args=${args//FILE/$work/good}
    read -ra argv <<<"${args//PIC/$work/pic}"
    envs=()
    while [ ${#argv[@]} -gt 0 ] && [[ ${argv[0]} =~ ^[A-Z_]+= ]]; do
        envs+=("${argv[0]}") argv=("${argv[@]:1}")
    done
    out=$work/out
    [ "$output" = full ] && out=/dev/full
    if [ "$output" = gone ]; then
        # A pipe whose only reader has closed it: a write meets EPIPE.
        rm -f "$work/fifo" && mkfifo "$work/fifo"
        exec 4<>"$work/fifo" 9>"$work/fifo" 4<&-
    else
        exec 9>"$out"
    fi
    : >"$work/made" >"$work/pic"
    case "$input" in
    none) run env "${envs[@]}" "$bin" "${argv[@]}" </dev/null >&9 2>"$work/err" ;;
    closed) run env "${envs[@]}" "$bin" "${argv[@]}" <&- >&9 2>"$work/err" ;;
    *) run env "${envs[@]}" "$bin" "${argv[@]}" <"$work/$input" >&9 2>"$work/err" ;;
    esac
    got=$?
    exec 9>&-
    [ "$output" = full ] || [ "$output" = gone ] && : >"$work/out"
    cases=$((cases + 1))
    what="$cmd $args <$input >$output"
    problem=
    [ "$got" = "$want" ] || problem="status $got, expected $want"
    grep -qE -- "$pattern" "$work/$stream" || problem="$problem; no /$pattern/ on $stream"
    if [ "$want" = 2 ]; then
        [ "$(wc -l <"$work/err")" = 1 ] || problem="$problem; not one line on standard error"
        ! grep -q '^protocol: ' "$work/out" "$work/err" || problem="$problem; a verdict all the same"
    fi
    case "$cmd $args" in
    "check --live"*)
        if [ "$output" = - ] && [ -f "$work/$input" ]; then
            cmp -s "$work/$input" "$work/out" || problem="$problem; the lines did not pass through unchanged"
        fi
        ;;
    prog*)
        # Status 1: the shop ran, and ended on its error.
        if [ -n "$isolated" ] && [ "$want" != 1 ]; then
            read -r last id <"$work/made"
            [ "${last:-}" = 2 ] || problem="$problem; it made processes (the last process id is ${last:-?}, not its own 2)"
            [ "${id:-}" = 0 ] || problem="$problem; it made a set (the next set id is ${id:-?}, not 0)"
        fi
        [ "$want" != 0 ] || [ ! -s "$work/err" ] || problem="$problem; standard error at status 0"
        [ "$want" != 2 ] || [ ! -s "$work/out" ] || problem="$problem; standard output at status 2"
        ;;
    esac
    if [ -n "$problem" ]; then
        fails=$((fails + 1))
        echo "FAIL: $what: ${problem#; }"
        sed 's/^/  out: /' "$work/out" | head -5
        sed 's/^/  err: /' "$work/err" | head -5
    fi
done <<<"$TABLE"

# The live view signalled while it reads, one row per case:
#   how it starts | signals | lines after them | status | pattern on standard error (or !pattern: absent)
# It starts as given (ignore: with SIGHUP ignored, as nohup leaves it) on a
# pipe the test holds open, gets the first line of the good log, then the
# signals (each once the one before has been taken), then the rest of the
# lines, or none (the pipe stays open), and the end of its input.
SIGNALS='
plain  | INT     | 3 | 130 | ^interrupted: by SIGINT \(Ctrl-C\); the lines that followed were read to the end
plain  | INT     | 3 | 130 | ^lines: 4$
plain  | INT     | 1 | 130 | ^protocol: kept, up to line 2, where the log ends early$
plain  | TERM    | 3 | 143 | ^protocol: kept$
plain  | HUP     | 3 | 129 | ^interrupted: by SIGHUP
plain  | INT INT | 0 | 130 | ^interrupted: by SIGINT \(Ctrl-C\); a second signal ended the reading
plain  | INT INT | 0 | 130 | ^lines: 1$
ignore | HUP     | 3 | 0   | ^protocol: kept$
ignore | HUP     | 3 | 0   | !^interrupted
'
# Waits, bounded, until process $1 has bit $3 (a signal's number) set, or
# (with $4 "clear") cleared, in the mask named $2 of /proc/PID/status.
sigmask() {
    local end=$((SECONDS + 10)) mask
    while :; do
        mask=$(awk -v k="$2:" '$1 == k { print $2 }' "/proc/$1/status" 2>/dev/null) || return 1
        [ -n "$mask" ] || return 1
        if (((0x$mask >> ($3 - 1)) & 1)); then [ "${4:-}" != clear ] && return 0; else [ "${4:-}" = clear ] && return 0; fi
        [ $SECONDS -lt $end ] || return 1
        sleep 0.02
    done
}
while IFS='|' read -r how sigs after want pattern; do
    how=$(trim "$how")
    [ -n "$how" ] || continue
    sigs=$(trim "$sigs") after=$(trim "$after") want=$(trim "$want") pattern=$(trim "$pattern")
    cases=$((cases + 1))
    what="check --live, $how, $sigs, then $after lines"
    rm -f "$work/fifo" && mkfifo "$work/fifo"
    if [ "$how" = ignore ]; then
        timeout -k 1 20 bash -c 'trap "" HUP; exec "$@"' - "$CHECK" --live --clients 1 <"$work/fifo" >"$work/out" 2>"$work/err" &
    else
        timeout -k 1 20 "$CHECK" --live --clients 1 <"$work/fifo" >"$work/out" 2>"$work/err" &
    fi
    waiter=$!
    exec 6>"$work/fifo"
    head -1 "$work/good" >&6
    problem=
    # the check itself: timeout's child
    pid=
    for _ in $(seq 100); do
        pid=$(pgrep -P "$waiter" | head -1)
        [ -n "$pid" ] && [ "$(cat "/proc/$pid/comm" 2>/dev/null)" = fryzjer-check ] &&
            sigmask "$pid" SigCgt 2 && break
        sleep 0.05
    done
    [ -n "$pid" ] || problem="no check process"
    for sig in $sigs; do
        [ -n "$problem" ] && break
        num=$(kill -l "$sig")
        kill -s "$sig" "$pid" 2>/dev/null
        # taken: no longer pending, caught or ignored
        sigmask "$pid" ShdPnd "$num" clear && sigmask "$pid" SigPnd "$num" clear || break
    done
    [ "$after" -gt 0 ] && tail -n +2 "$work/good" | head -n "$after" >&6 2>/dev/null
    if [ "$after" -gt 0 ] || [ "$sigs" != "INT INT" ]; then exec 6>&-; fi
    wait "$waiter"
    got=$?
    exec 6>&-
    [ "$got" = "$want" ] || problem="$problem; status $got, expected $want"
    if [ "${pattern:0:1}" = '!' ]; then
        ! grep -qE -- "${pattern:1}" "$work/err" || problem="$problem; /${pattern:1}/ on standard error"
    else
        grep -qE -- "$pattern" "$work/err" || problem="$problem; no /$pattern/ on standard error"
    fi
    cmp -s "$work/out" <(head -n $((after + 1)) "$work/good") || problem="$problem; the lines did not pass through unchanged"
    if [ -n "$problem" ]; then
        fails=$((fails + 1))
        echo "FAIL: $what: ${problem#; }"
        sed 's/^/  err: /' "$work/err" | head -20
    fi
done <<<"$SIGNALS"

# A real run of the build's fryzjer-fast with a factor of its own (not the
# default): the live view's speed, told from the pace of the arrivals, must
# be that factor's, and nothing may come on standard error (a factor handed
# on to the program, or a library the loader refused). sed, unbuffered,
# stands for the reader that leaves after 200 lines, so the run ends by
# SIGPIPE; in namespaces of its own, so that nothing of it can stay. Built
# with sanitizers, the program's runtime must come before the preloaded
# library, which a sanitized program cannot know is its own, and the leak
# check cannot read its own tasks in a PID namespace without its /proc.
if [ -n "$isolated" ]; then
    cases=$((cases + 1)) factor=50 problem=
    ASAN_OPTIONS=${ASAN_OPTIONS:+$ASAN_OPTIONS:}verify_asan_link_order=0:detect_leaks=0 timeout -k 1 60 unshare --ipc --pid --fork --kill-child bash -c \
        '{ "$1" "$2" 2>"$3/fast-err"; echo $? >"$3/fast-status"; } | sed -u 200q' - "$FAST" $factor "$work" |
        "$CHECK" --live --partial >/dev/null 2>"$work/fast-verdict"
    speed=$(tr '\r' '\n' <"$work/fast-verdict" | sed -n 's/^speed: this run went about \([0-9.]*\) times faster$/\1/p')
    got=$(cat "$work/fast-status" 2>/dev/null)
    [ "$got" = 141 ] || problem="status ${got:-none}, expected 141 (SIGPIPE once the reader left)"
    [ ! -s "$work/fast-err" ] || problem="$problem; standard error: $(head -3 "$work/fast-err")"
    awk -v s="${speed:-0}" -v f=$factor 'BEGIN { exit !(s >= f / 2 && s <= f * 1.25) }' ||
        problem="$problem; ${speed:+the run went $speed times faster}${speed:-the live view told no speed}, expected about $factor"
    # A loaded machine may put a barber line late: the one timing limit.
    grep -qxE 'protocol: kept( but for late barber lines)?' "$work/fast-verdict" ||
        problem="$problem; $(grep '^protocol' "$work/fast-verdict" || echo 'no verdict')"
    if [ -n "$problem" ]; then
        fails=$((fails + 1))
        echo "FAIL: a run of fryzjer-fast $factor: ${problem#; }"
    fi
fi
echo "$((cases - fails)) passed, $fails failed"
[ "$fails" = 0 ]
