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
# (FACTS names the shop's facts, model/facts.sh.)
set -u
here=$(cd "$(dirname "$0")" && pwd)
: "${TRACECHECK:?TRACECHECK names the trace check}"
# shellcheck source=model/facts.sh
. "$here/facts.sh"
seeds=${1:-100}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# shellcheck source=model/simulations.sh
. "$here/simulations.sh"
cp "$here/fryzjer.pml" "$work/"
runs=()
while IFS='|' read -r name model calls; do
    for s in $(seq 1 "$seeds"); do
        simulate "$work" "$name" "$model" "$calls" "$s" || exit 1
        runs+=("$work/$name.$s")
    done
done < <(settings)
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
