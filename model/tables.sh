#!/bin/bash
# The model's runs walked through the roles' call tables of the trace check
# (tracecheck --model): SPIN's random simulations over the model's settings,
# many seeds each, with a death, an EINTR and the interrupt at a random
# call of the run; then every row of the tables that no run visited, which
# fails unless model/leftout leaves it out, and every family there must
# leave out a row. So a call that only the model or only the program makes
# fails either way. (The trails of the checks are
# walked by model/check.sh, each with its check.)
#   TRACECHECK=build/tests/harness/tracecheck model/tables.sh [SEEDS]
set -u
here=$(cd "$(dirname "$0")" && pwd)
: "${TRACECHECK:?TRACECHECK names the trace check}"
seeds=${1:-100}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# name | model settings | calls in a run, about (where the random moments fall)
# (interrupt_start: the interrupt from the first call on, so that it can
# come before a client has registered; the other settings seldom let it)
SETTINGS="
plain          | -DN=6 -DDEATHS=0 -DTIMING                                  | 130
deaths         | -DN=5 -DDEATHS=1 -DTIMING                                  | 110
two_deaths     | -DN=4 -DDEATHS=2 -DTIMING                                  | 90
eintr          | -DN=4 -DDEATHS=0 -DTIMING -DEINTR=2                        | 90
interrupt      | -DN=3 -DDEATHS=0 -DTIMING -DINTERRUPT                      | 70
interrupt_full | -DN=6 -DDEATHS=0 -DTIMING -DINTERRUPT                      | 130
interrupt_start | -DN=3 -DDEATHS=0 -DTIMING -DINTERRUPT                     | 1
interrupt_all  | -DN=3 -DDEATHS=1 -DTIMING -DINTERRUPT -DEINTR=1            | 70
"
cp "$here/fryzjer.pml" "$work/"
runs=()
while IFS='|' read -r name model calls; do
    name=$(echo $name); calls=$(echo $calls)
    for s in $(seq 1 "$seeds"); do
        out=$work/$name.$s
        at="-DAT_DEATH=$((RANDOM % calls)) -DAT_EINTR=$((RANDOM % calls)) -DAT_INTERRUPT=$((RANDOM % calls))"
        # shellcheck disable=SC2086
        (cd "$work" && spin -T -n$s -DSIM $at $model fryzjer.pml) >"$out" 2>&1
        if ! grep -q '^@@ 0 end' "$out" || grep -q 'assertion violated\|timeout' "$out"; then
            echo "$name, seed $s ($at): the run did not end as the model's runs do"
            tail -5 "$out"
            exit 1
        fi
        echo "# $name $model $at -n$s" >>"$out"
        runs+=("$out")
    done
done < <(printf '%s\n' "$SETTINGS" | awk -F'|' 'NF > 1')
"$TRACECHECK" --model "$here/leftout" "${runs[@]}"
bad=$?
# Each family of model/leftout must leave out some row that no run visits:
# one that names only visited rows (or none) would hide a call the model
# stops making.
while IFS= read -r family; do
    printf '%s\n' "$family" >"$work/family"
    left=$("$TRACECHECK" --model "$work/family" "${runs[@]}" | sed -n 's/^model: .*, \([0-9]*\) left out, .*/\1/p')
    if [ "${left:-0}" = 0 ]; then
        read -r role state _ <<<"$family"
        echo "model/leftout: the family '$role $state' leaves out no row: the runs visit every row it names, or it names none"
        bad=1
    fi
done < <(grep -v '^#' "$here/leftout" | grep -v '^[[:space:]]*$')
exit $bad
