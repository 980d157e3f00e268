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
