#!/bin/bash
# The validator (tracevalidate) held to the model: every SPIN simulation of
# the settings of model/simulations.sh must be accepted as a behaviour of
# the model, and the counterexample trail of every bug_* and timing_* check
# of model/check.sh whose bad call is printed must be rejected, for the
# assertion (or the timing assumption) that check is about. So a change to
# the model that the validator does not follow fails here.
#   TRACEVALIDATE=build/tests/harness/tracevalidate model/validate.sh [SEEDS]
# (FACTS names the shop's facts, model/facts.sh.)
set -u
here=$(cd "$(dirname "$0")" && pwd)
: "${TRACEVALIDATE:?TRACEVALIDATE names the validator}"
# shellcheck source=model/facts.sh
. "$here/facts.sh"
# SEEDS per setting: 100 unless asked (a smaller number is a quick look,
# not the check: the floor below holds the default run to all of them).
FLOOR=100
seeds=${1:-$FLOOR}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp "$here/fryzjer.pml" "$work/"
bad=0

# The validator's options for spin's settings.
options() {
    local o="--timing none" d
    case " $* " in
    *" -DTIMING "*) o="--timing both" ;;
    *" -DTIMING_HAIRCUT "*) o="--timing haircut" ;;
    *" -DTIMING_ARRIVAL "*) o="--timing arrival" ;;
    esac
    d=$(printf '%s\n' "$@" | sed -n 's/^-DDEATHS=//p')
    o="$o --deaths ${d:-1}"
    d=$(printf '%s\n' "$@" | sed -n 's/^-DEINTR=//p')
    o="$o --eintr ${d:-0}"
    case " $* " in *" -DINTERRUPT "*) ;; *) o="$o --no-interrupt" ;; esac
    printf '%s' "$o"
}

# 1. The simulations, as tables.sh makes them.
# shellcheck source=model/simulations.sh
. "$here/simulations.sh"
runs=0 rejected=0
trim() { local s="$*"; s="${s#"${s%%[![:space:]]*}"}"; printf '%s' "${s%"${s##*[![:space:]]}"}"; }
while IFS='|' read -r name model calls; do
    # shellcheck disable=SC2086
    opts=$(options $model)
    for s in $(seq 1 "$seeds"); do
        simulate "$work" "$name" "$model" "$calls" "$s" || exit 1
        out=$work/$name.$s
        runs=$((runs + 1))
        # shellcheck disable=SC2086
        if ! "$TRACEVALIDATE" --timed $opts --model "$out" >"$out.verdict"; then
            rejected=$((rejected + 1))
            [ "$rejected" -le 5 ] && { echo "$name, seed $s ($model): rejected"; cat "$out.verdict"; }
        fi
    done
done < <(settings)
echo "simulations: $runs runs of the model, $rejected rejected"
[ "$rejected" = 0 ] || bad=1
# A run judged for each seed of each setting, and no fewer than the floor's.
want=$(($(settings | wc -l) * seeds))
if [ "$runs" != "$want" ] || { [ $# = 0 ] && [ "$runs" -lt $(($(settings | wc -l) * FLOOR)) ]; }; then
    echo "simulations: $runs runs judged, expected $want (at least $FLOOR seeds a setting)"
    bad=1
fi

# The model's variant with the wake-up's undo (BUG_WAKE_UNDO) loses a
# wake-up in some runs; those that lose nothing (they end as the model's
# runs do) are behaviours of it all the same, and with its undo the kernel's
# rule that a member never goes below 0 does the work.
variants=0 lost=0 vrejected=0
while IFS='|' read -r name model calls; do
    # shellcheck disable=SC2086
    opts=$(options $model)
    for s in $(seq 1 "$seeds"); do
        out=$work/$name.$s
        at="-DAT_DEATH=$((RANDOM % calls)) -DAT_EINTR=$((RANDOM % calls)) -DAT_INTERRUPT=$((RANDOM % calls))"
        # shellcheck disable=SC2086
        (cd "$work" && spin -T -n"$s" -DSIM $at $SHOP $model fryzjer.pml) >"$out" 2>&1
        if ! grep -q '^@@ 0 end' "$out" || grep -q 'assertion violated\|timeout' "$out"; then
            lost=$((lost + 1))
            continue
        fi
        variants=$((variants + 1))
        # shellcheck disable=SC2086
        if ! "$TRACEVALIDATE" --timed $opts --model "$out" >"$out.verdict"; then
            vrejected=$((vrejected + 1))
            [ "$vrejected" -le 5 ] && { echo "$name, seed $s ($model $at): rejected"; cat "$out.verdict"; }
        fi
    done
done < <(printf '%s\n' "$VARIANTS" | awk -F'|' 'NF > 1 { for (i = 1; i <= 3; i++) gsub(/^ +| +$/, "", $i); print $1 "|" $2 "|" $3 }')
echo "the wake-up's undo: $variants runs that lose nothing, $vrejected rejected ($lost lost a wake-up)"
[ "$vrejected" = 0 ] || bad=1
[ "$variants" -ge "$seeds" ] || { echo "the wake-up's undo: fewer runs that lose nothing than seeds"; bad=1; }

# 2. The trails. Those left out have no printed bad call: a deadlock, a
# cycle or a claim (no call is wrong, the run stops), or an assertion that
# stops the step before its call is printed.
LEFT_OUT="bug_queue_no_undo bug_queue_no_undo_live bug_blocking_entry bug_rmid_no_wake bug_wake_before_chair bug_rmid_answers"
# check.sh's pan builds name these.
# shellcheck disable=SC2034
S='-DSAFETY'
trails=0 trails_ok=0
while IFS='|' read -r name _ model build run _; do
    name=$(trim "$name"); model=$(eval "printf '%s' \"$(trim "$model")\""); run=$(trim "$run")
    build=$(eval "printf '%s' \"$(trim "$build")\"")
    case " $LEFT_OUT " in *" $name "*) continue ;; esac
    dir=$work/trail.$name
    mkdir -p "$dir"
    cp "$here/fryzjer.pml" "$dir/"
    # shellcheck disable=SC2086
    if ! (cd "$dir" && spin $SHOP $model -a fryzjer.pml >spin.out 2>&1 && cc -O0 $build -o pan pan.c >cc.out 2>&1 &&
        timeout 300 ./pan $run >pan.out 2>&1; [ -e fryzjer.pml.trail ]); then
        echo "$name: no trail"; bad=1; continue
    fi
    found=$(grep -m1 '^pan:1: ' "$dir/pan.out" | sed 's/^pan:1: //; s/ (at depth.*//; s/^assertion violated *//')
    # shellcheck disable=SC2086
    { (cd "$dir" && spin $SHOP $model -T -t fryzjer.pml); echo "@@ prefix"; } >"$dir/run.txt" 2>&1
    # shellcheck disable=SC2086
    opts=$(options $model)
    # shellcheck disable=SC2086
    "$TRACEVALIDATE" $opts --model "$dir/run.txt" >"$dir/verdict"
    rc=$?
    # What the check is about: a timing assumption, or its assertion.
    # What the check is about: its assertion; for the wait that blocks while
    # a wake-up waits, the kernel's step the variant breaks, which the
    # validator refuses where it happens, before the teardown finds the loss.
    case "$name" in
    bug_lost_waiting) want="a wake-up waits: the barber's wait takes it" ;;
    *) want="assertion violated $found" ;;
    esac
    trails=$((trails + 1))
    # Held to the first refusal, not to the others the deepest point lists.
    if [ "$rc" = 1 ] && grep -v '^  also refused there: ' "$dir/verdict" | grep -qF -- "$want"; then
        trails_ok=$((trails_ok + 1))
        echo "$name: rejected: $(grep -v '^  also refused there: ' "$dir/verdict" | grep -o 'process [^:]*: .*' | tail -1 | cut -c1-200)"
    else
        echo "$name: expected a rejection naming \"$want\" (exit $rc):"
        cat "$dir/verdict"
        bad=1
    fi
done < <(sed -n "/^TABLE='/,/^'/p" "$here/check.sh" | awk -F'|' 'NF > 1 && $1 ~ /^(bug|timing)_/')
echo "trails: $trails_ok of $trails rejected for their assertion (left out: $LEFT_OUT)"
[ "$trails" -gt 0 ] || bad=1
exit $bad
