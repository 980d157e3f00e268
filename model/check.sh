#!/bin/bash
# Model-checks the shop (fryzjer.pml) with spin: the model must keep every
# property, each known-wrong variant must be rejected for the property it
# breaks, and the untimed model must show the two timing counterexamples.
#   model/check.sh            run every check of the table
#   model/check.sh NAME...    run these
#   model/check.sh --trails   write the counterexamples' trails to model/trails/
#   model/check.sh --list     the names
# Exit status 0 when every check went as expected.
set -u
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# name | expect | model settings | pan build | pan run | the verdict looked for
#
# expect: pass (no error), fail (the verdict is found), or bound (a bitstate
# search cut off after the time given, with no error found up to there).
TABLE='
burst            | pass | -DN=6 -DDEATHS=0 -DTIMING             | -DSAFETY -DCOLLAPSE | -m100000 -w28 | -
deaths           | pass | -DN=5 -DDEATHS=1 -DTIMING             | -DSAFETY -DCOLLAPSE | -m100000 -w27 | -
two_deaths       | pass | -DN=4 -DDEATHS=2 -DTIMING             | -DSAFETY -DCOLLAPSE | -m100000 -w26 | -
more_clients     | bound:90 | -DN=8 -DDEATHS=1 -DTIMING        | -DSAFETY -DBITSTATE | -m100000 -w32 | -
liveness         | pass | -DN=4 -DDEATHS=1 -DTIMING -DLIVENESS  | -DCOLLAPSE -DNFAIR=3 | -m100000 -a -f -w26 | -
entry            | bound:45 | -DN=6 -DDEATHS=0 -DTIMING -DENTRY | -DNOREDUCE -DBITSTATE | -m100000 -a -w32 | -
bug_place_first  | fail | -DN=6 -DDEATHS=0 -DTIMING -DBUG_PLACE_FIRST   | -DSAFETY | -m100000 | assertion violated (wsrodku<=5)
bug_wrong_index  | fail | -DN=2 -DDEATHS=0 -DTIMING -DBUG_WRONG_INDEX   | -DSAFETY | -m100000 | assertion violated
bug_free_first   | fail | -DN=3 -DDEATHS=0 -DTIMING -DBUG_FREE_FIRST    | -DSAFETY | -m100000 | assertion violated (bilet>ostatniBilet)
bug_no_undo      | fail | -DN=2 -DDEATHS=1 -DTIMING -DBUG_NO_UNDO       | -DSAFETY | -m100000 | invalid end state
bug_no_undo_live | fail | -DN=2 -DDEATHS=1 -DTIMING -DBUG_NO_UNDO -DLIVENESS | -DNFAIR=3 | -m100000 -a -f | acceptance cycle
bug_nowait_queue | fail | -DN=2 -DDEATHS=0 -DTIMING -DBUG_NOWAIT_QUEUE  | -DSAFETY | -m100000 | obsluzeni+odeslani)+zmarliWDrodze)==2
bug_blocking_entry | fail | -DN=6 -DDEATHS=0 -DTIMING -DENTRY -DBUG_BLOCKING_ENTRY | -DNOREDUCE | -m100000 -a | enabled(
timing_haircut   | fail | -DN=2 -DDEATHS=0 -DTIMING_ARRIVAL     | -DSAFETY | -m100000 | (ciecia==doFotela)&&(budzik==0)
timing_arrival   | fail | -DN=1 -DDEATHS=0 -DTIMING_HAIRCUT     | -DSAFETY | -m100000 | assertion violated (odeszli==1)
'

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
if $trails; then names=(timing_haircut timing_arrival); fi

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
    # shellcheck disable=SC2086
    if ! (cd "$dir" && spin $model -a fryzjer.pml >spin.out 2>&1 && cc -O2 $build -o pan pan.c >cc.out 2>&1); then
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
