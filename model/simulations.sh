# shellcheck shell=bash
# The model's random simulations that tables.sh walks through the call
# tables and validate.sh through the validator; sourced, not run, after
# model/facts.sh (SHOP, the shop's settings).

# name | model settings | calls in a run, about (where the random moments fall)
# (interrupt_start: the interrupt from the first call on, so that it can
# come before a client has registered; the other settings seldom let it;
# plain and interrupt_full have a client more than the places, so that one
# is turned away)
SETTINGS="
plain          | -DN=$((PLACES + 1)) -DDEATHS=0 -DTIMING                    | 130
deaths         | -DN=5 -DDEATHS=1 -DTIMING                                  | 110
two_deaths     | -DN=4 -DDEATHS=2 -DTIMING                                  | 90
eintr          | -DN=4 -DDEATHS=0 -DTIMING -DEINTR=2                        | 90
interrupt      | -DN=3 -DDEATHS=0 -DTIMING -DINTERRUPT                      | 70
interrupt_full | -DN=$((PLACES + 1)) -DDEATHS=0 -DTIMING -DINTERRUPT        | 130
interrupt_start | -DN=3 -DDEATHS=0 -DTIMING -DINTERRUPT                     | 1
interrupt_all  | -DN=3 -DDEATHS=1 -DTIMING -DINTERRUPT -DEINTR=1            | 70
"

# The model's variant with the wake-up's undo, which validate.sh alone
# judges (its runs that lose nothing): name | model settings | calls.
VARIANTS="
wake_undo_death | -DN=4 -DDEATHS=1 -DTIMING -DBUG_WAKE_UNDO           | 90
wake_undo_eintr | -DN=3 -DDEATHS=0 -DTIMING -DEINTR=1 -DBUG_WAKE_UNDO | 70
"

# Each setting as "name|model|calls", blanks trimmed.
settings() {
    printf '%s\n' "$SETTINGS" | awk -F'|' 'NF > 1 { for (i = 1; i <= 3; i++) gsub(/^ +| +$/, "", $i); print $1 "|" $2 "|" $3 }'
}

# simulate DIR NAME MODEL CALLS SEED: one simulation, with a death, an
# EINTR and the interrupt at a random call of the run, into DIR/NAME.SEED
# (DIR holds fryzjer.pml), its settings on its last line; fails, saying so,
# where the run did not end as the model's runs do, or where spin warned.
simulate() {
    local dir=$1 name=$2 model=$3 calls=$4 s=$5 out at
    out=$dir/$name.$s
    at="-DAT_DEATH=$((RANDOM % calls)) -DAT_EINTR=$((RANDOM % calls)) -DAT_INTERRUPT=$((RANDOM % calls))"
    # shellcheck disable=SC2086
    (cd "$dir" && spin -T -n"$s" -DSIM $at $SHOP $model fryzjer.pml) >"$out" 2>&1
    if grep -v '^@@ ' "$out" | grep -q 'warning'; then
        echo "$name, seed $s: warnings running the model:"
        grep -v '^@@ ' "$out"
        return 1
    fi
    if ! grep -q '^@@ 0 end' "$out" || grep -q 'assertion violated\|timeout' "$out"; then
        echo "$name, seed $s ($at): the run did not end as the model's runs do"
        tail -5 "$out"
        return 1
    fi
    echo "# $name $model $at -n$s" >>"$out"
}
