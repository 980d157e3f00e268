# shellcheck shell=bash
# A small hand-made run, written from the shop's facts (eval "$("$FACTS")"
# first); sourced, not run. final_wait DIR writes it into DIR: one client,
# served; the parent's final wait failed by the fault, and the sets removed
# under the client, whose deregistration then fails (its set gone) at 2180,
# before the stamp of the parent's removal of that set (2200, taken once
# the removal had returned) but after the parent's call before it, when the
# removal may have begun.

# The parent's making of the sets, a call a stamp from stamp $1 up: each set
# in its order, its members from the highest down to their start value.
sets_made() {
    local t=$1 k j members starts
    read -ra members <<<"$SET_MEMBERS"
    read -ra starts <<<"$SET_STARTS"
    for ((k = 0; k < ${#members[@]}; k++)); do
        echo "$t semget ${members[k]} 600 = $((k + 1))"
        t=$((t + 1))
        for ((j = members[k] - 1; j >= 0; j--)); do
            echo "$t setval $((k + 1)) $j ${starts[k]} = 0"
            t=$((t + 1))
        done
    done
}

# The parent's removals in the program's order, from stamp $1, $2 apart.
sets_removed() {
    local t=$1 s
    for s in $REMOVAL; do
        echo "$t rmid $s = 0"
        t=$((t + $2))
    done
}

# The stamp of set $1's removal among sets_removed $2 $3.
removed_at() {
    local t=$2 s
    for s in $REMOVAL; do
        [ "$s" = "$1" ] && { echo "$t"; return; }
        t=$((t + $3))
    done
}

# A printed line as the trace shows it, with its length: print_call TEXT.
print_call() { printf 'print %s\\n = %d' "$1" $((${#1} + 1)); }

# shellcheck disable=SC2154 # the facts' names
final_wait() {
    local dir=$1 q=$NR_SemPoczekalnia m=$NR_SemPojemnoscPoczekalni w=$NR_SemGolibroda r=$NR_SemProcesy k t
    mkdir -p "$dir"
    {
        echo "process 0 10 1"
        sets_made 1000
        echo "1020 fork = 1"
        echo "1030 fork = 2"
        echo "1040 sleep $PAUSE"
        echo "2000 semop $r 1 0 +0 UNDO = -1 EINVAL"
        echo "2100 $(print_call "$TEXT_WAIT_FAILED")"
        sets_removed 2200 100
    } >"$dir/0"
    printf '%s\n' "process 1 11 10" "1021 start" "$(($(removed_at "$w" 2200 100) + 50)) semop $w 1 0 -1 UNDO = -1 EIDRM" \
        >"$dir/1"
    {
        echo "process 2 12 10"
        echo "1031 start"
        echo "1032 semop $r 1 0 +1 UNDO = 0"
        echo "1033 semop $m 1 0 -1 UNDO|NOWAIT = 0"
        echo "1034 $(print_call "1: $TEXT_CAME_IN")"
        echo "1035 semop $q 1 0 -1 UNDO = 0"
        t=1036
        for ((k = 1; k <= CHAIR; k++)); do
            echo "$t semop $q 1 $k -1 UNDO = 0"
            echo "$((t + 1)) semop $q 1 $((k - 1)) +1 UNDO = 0"
            t=$((t + 2))
        done
        echo "$t $(print_call "1: $TEXT_IN_CHAIR")"
        echo "$((t + 1)) semop $w 1 0 +1 - = 0"
        echo "$((t + 2)) sleep $HAIRCUT"
        echo "2150 $(print_call "1: $TEXT_LEFT")"
        echo "2160 semop $q 1 $CHAIR +1 UNDO = 0"
        echo "2170 semop $m 1 0 +1 UNDO = 0"
        echo "2180 semop $r 1 0 -1 UNDO = -1 EINVAL"
        echo "2190 $(print_call "c2: $TEXT_DEREGISTER_FAILED")"
    } >"$dir/2"
    printf '%s\n' "fail semop:parent:registered/0/0" "clients 1" >"$dir/run"
    printf '%s\n' "parent exit_1" "11 exit_0" "12 exit_1" >"$dir/statuses"
}
