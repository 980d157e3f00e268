#!/bin/bash
# The commands as a user calls them: options, operands, bad numbers, and
# input or output that fails. One row per case:
#   command | arguments | standard input | standard output | status | stream: pattern
# Input: good (a whole run of one client), crlf (the same with CR LF line
# ends), broken, none (/dev/null), dir (a directory), closed; FILE in the
# arguments stands for the good log as a file. Output: - (a file), full
# (/dev/full). The pattern (grep -E) must be in that stream; a status 2 also
# means one line on standard error and no verdict.
# Needs CHECK and FAST in the environment (CTest sets them).
set -u
TABLE='
check | --help               | none   | - | 0 | out: ^Usage: fryzjer-check \[OPTION\]\.\.\. \[FILE\]$
check | -h                   | none   | - | 0 | out: ^Exit status: 0 the protocol was kept
check | --help               | none   | - | 0 | out: ^  --svg PICTURE  also write a picture
check | --version            | none   | - | 0 | out: ^fryzjer-check \(fryzjer\) [0-9]+\.[0-9]+\.[0-9]+$
check | --clients 1          | good   | - | 0 | out: ^protocol: kept$
check | --clients=1 FILE     | none   | - | 0 | out: ^protocol: kept$
check | --clients 1 -        | good   | - | 0 | out: ^protocol: kept$
check | --clients 1 --partial | good  | - | 0 | out: ^protocol: kept$
check | --clients 1          | crlf   | - | 0 | out: ^CR LF line ends: 4, read as plain ones$
check | --clients 1          | broken | - | 1 | out: ^violation: line 2: the barber starts a haircut with nobody in the chair$
check |                      | none   | - | 1 | out: ^lines: 0$
check | --clients 4294967297 | good   | - | 2 | err: ^fryzjer-check: --clients: .4294967297. is not a whole number from 1 to 1000000
check | --clients 10x        | good   | - | 2 | err: ^fryzjer-check: --clients: .10x. is not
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
fast  | --help               | none   | - | 0 | out: ^Usage: fryzjer-fast \[FACTOR\]$
fast  | --version            | none   | - | 0 | out: ^fryzjer-fast \(fryzjer\) [0-9]+\.[0-9]+\.[0-9]+$
fast  | 0                    | none   | - | 2 | err: ^fryzjer-fast: .0. is not a factor: a whole number from 1 to 100 
fast  | 101                  | none   | - | 2 | err: .101. is not a factor
fast  | 10x                  | none   | - | 2 | err: .10x. is not a factor
fast  | -5                   | none   | - | 2 | err: .-5. is not a factor
fast  | 10 10                | none   | - | 2 | err: ^fryzjer-fast: too many arguments
'

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
printf '%s\n' "1: Wszedlem i czekam w kolejce.       :w kolejce" \
    "1: Doszedlem do Fryzjera . Moja kolej!:bede obcinany" \
    "Fryzjer: Koniec drzemki, do dziela!  :wlasnie obcinam" \
    "1: Dziekuje, do widzenia!            :juz po obcieciu " >"$work/good"
sed 's/$/\r/' "$work/good" >"$work/crlf"
{ sed -n '1p;3p' "$work/good"; sed -n '2p;4p' "$work/good"; } >"$work/broken"
mkdir "$work/dir"

# shellcheck source=tests/lib.sh
. "$(dirname "$0")/lib.sh"
fails=0 cases=0
while IFS='|' read -r cmd args input output want pattern; do
    cmd=$(trim "$cmd")
    [ -n "$cmd" ] || continue
    args=$(trim "$args") input=$(trim "$input") output=$(trim "$output") want=$(trim "$want")
    pattern=$(trim "$pattern")
    stream=${pattern%%:*} pattern=$(trim "${pattern#*:}")
    case "$cmd" in check) bin=$CHECK ;; fast) bin=$FAST ;; esac
    read -ra argv <<<"${args//FILE/$work/good}"
    out=$work/out
    [ "$output" = full ] && out=/dev/full
    case "$input" in
    none) "$bin" "${argv[@]}" </dev/null >"$out" 2>"$work/err" ;;
    closed) "$bin" "${argv[@]}" <&- >"$out" 2>"$work/err" ;;
    *) "$bin" "${argv[@]}" <"$work/$input" >"$out" 2>"$work/err" ;;
    esac
    got=$?
    [ "$output" = full ] && : >"$work/out"
    cases=$((cases + 1))
    what="$cmd $args <$input >$output"
    problem=
    [ "$got" = "$want" ] || problem="status $got, expected $want"
    grep -qE -- "$pattern" "$work/$stream" || problem="$problem; no /$pattern/ on $stream"
    if [ "$want" = 2 ]; then
        [ "$(wc -l <"$work/err")" = 1 ] || problem="$problem; not one line on standard error"
        ! grep -q '^protocol: ' "$work/out" "$work/err" || problem="$problem; a verdict all the same"
    fi
    if [ "$cmd $args $input $output" = "check --live --clients 1 good -" ]; then
        cmp -s "$work/good" "$work/out" || problem="$problem; the lines did not pass through unchanged"
    fi
    if [ -n "$problem" ]; then
        fails=$((fails + 1))
        echo "FAIL: $what: ${problem#; }"
        sed 's/^/  out: /' "$work/out" | head -5
        sed 's/^/  err: /' "$work/err" | head -5
    fi
done <<<"$TABLE"
echo "$((cases - fails)) passed, $fails failed"
[ "$fails" = 0 ]
