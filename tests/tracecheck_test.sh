#!/bin/bash
# The trace check on a small hand-made run (traces/final_wait: one client,
# the parent's final wait failed by the fault, the sets removed under the
# client), and on changes of it: each row a change of the client's trace,
# the status tracecheck must end with, and a text its message must hold.
# Needs TRACECHECK.
set -u
: "${TRACECHECK:?TRACECHECK names the trace check}"
# A build of some targets only (the sanitizers' build) has none: skipped.
[ -x "$TRACECHECK" ] || { echo "SKIP: no $TRACECHECK"; exit 77; }
base=$(cd "$(dirname "$0")" && pwd)/traces/final_wait
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# name | sed script on the client's trace (process 2) | status | message
TABLE='
stamps_cross   | -                                                         | 0 | 0 violations
before_removal | s/^2180 /2090 /                                           | 1 | call 20 `semop 4 1 0 -1 UNDO = -1 EINVAL`: a call failed with no fault injected there
set_still_there | s/^2170 semop 2 1 0 +1 UNDO = 0/2210 semop 2 1 0 +1 UNDO = -1 EINVAL/ | 1 | call 19 `semop 2 1 0 +1 UNDO = -1 EINVAL`: a call failed with no fault injected there
wake_with_undo | s/semop 3 1 0 +1 - = 0/semop 3 1 0 +1 UNDO = 0/               | 1 | the table expected `semop 3 1 0 +1 -` (wake the barber, without undo)
'
# stamps_cross is the fixture itself: the client's deregistration failed
# (its set gone) at 2180, before the stamp of the parent's removal of that
# set (2200, taken once the removal had returned) but after the parent's
# call before it, when the removal may have begun.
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
