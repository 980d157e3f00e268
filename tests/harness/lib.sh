# What the test scripts share; sourced, not run.

# The text without its leading and trailing blanks.
trim() { local s="$*"; s="${s#"${s%%[![:space:]]*}"}"; printf '%s' "${s%"${s##*[![:space:]]}"}"; }

# shoprun's report FILE into the associative array r (declare -A r first).
read_report() {
    local k v
    while IFS='=' read -r k v; do r[$k]=$v; done <"$1"
}

# The log the short words WORDS stand for ("1i 1c B 1l": log_words.hpp), a
# line each; without WORDS, the words on standard input. FACTS names shopfacts.
log_words() { "$FACTS" --log "${1--}"; }
# The words of clients 1 to N each served in turn: a long clean log.
in_turn() { local c; for ((c = 1; c <= $1; c++)); do printf '%si %sc B %sl ' $c $c $c; done; }
# Whether the shop's numbers (shopfacts, evaluated) are those of the shop the
# suite's hand-written logs and saved runs are of (tests/outputs/shop):
# only then do their known verdicts and marks hold.
hand_shop() {
    local k v
    while IFS='=' read -r k v; do
        case "$k" in PLACES | POSITIONS | FIRST_BURST | PAUSE | HAIRCUT) [ "${!k}" = "$v" ] || return 1 ;; esac
    done <"$(dirname "${BASH_SOURCE[0]}")/../outputs/shop"
}
