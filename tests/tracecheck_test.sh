#!/bin/bash
# The trace check on a small hand-made run (traces/final_wait.sh, written
# from the shop's facts: one client, the parent's final wait failed by the
# fault, the sets removed under the client), and on changes of it: each row
# a change of the client's trace, the status tracecheck must end with, and
# a text its message must hold. Needs TRACECHECK and FACTS.
set -u
: "${TRACECHECK:?TRACECHECK names the trace check}" "${FACTS:?FACTS names shopfacts}"
# A build of some targets only (the sanitizers' build) has none: skipped.
[ -x "$TRACECHECK" ] || { echo "SKIP: no $TRACECHECK"; exit 77; }
eval "$("$FACTS")" || exit 1
# shellcheck source=tests/traces/final_wait.sh
. "$(cd "$(dirname "$0")" && pwd)/traces/final_wait.sh"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
base=$work/final_wait
final_wait "$base"

# The client's calls by their place in its trace: its deregistration comes
# after its start, 4 calls to reach position 0, a take and a free for each
# position up to the chair, and 7 more; the place given back before it.
m=$NR_SemPojemnoscPoczekalni r=$NR_SemProcesy w=$NR_SemGolibroda
dereg=$((5 + 2 * CHAIR + 7)) place=$((5 + 2 * CHAIR + 6))
# name | sed script on the client's trace (process 2) | status | message
TABLE="
stamps_cross   | -                                                         | 0 | 0 violations
before_removal | s/^2180 /2090 /                                           | 1 | call $dereg \`semop $r 1 0 -1 UNDO = -1 EINVAL\`: a call failed with no fault injected there
set_still_there | s/^2170 semop $m 1 0 +1 UNDO = 0/2210 semop $m 1 0 +1 UNDO = -1 EINVAL/ | 1 | call $place \`semop $m 1 0 +1 UNDO = -1 EINVAL\`: a call failed with no fault injected there
wake_with_undo | s/semop $w 1 0 +1 - = 0/semop $w 1 0 +1 UNDO = 0/               | 1 | the table expected \`semop $w 1 0 +1 -\` (wake the barber, without undo)
"
# stamps_cross is the fixture itself (traces/final_wait.sh says why it holds).
fails=0
while IFS='|' read -r name edit status want; do
    name=$(echo $name); edit=$(echo "$edit" | sed 's/^ *//; s/ *$//'); status=$(echo $status)
    want=$(echo "$want" | sed 's/^ *//; s/ *$//')
    rm -rf "$work/run"; cp -r "$base" "$work/run"
    [ "$edit" = - ] || sed -i "$edit" "$work/run/2"
    out=$("$TRACECHECK" "$work/run")
    rc=$?
    if [ "$rc" = "$status" ] && grep -qF -- "$want" <<<"$out"; then
        echo "ok   $name"
    else
        echo "FAIL $name: status $rc (expected $status), output:"; echo "$out"; fails=$((fails + 1))
    fi
done < <(printf '%s\n' "$TABLE" | awk -F'|' 'NF > 1')
exit $((fails > 0))
