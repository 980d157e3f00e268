# What the test scripts share; sourced, not run.

# The text without its leading and trailing blanks.
trim() { local s="$*"; s="${s#"${s%%[![:space:]]*}"}"; printf '%s' "${s%"${s##*[![:space:]]}"}"; }

# shoprun's report FILE into the associative array r (declare -A r first).
read_report() {
    local k v
    while IFS='=' read -r k v; do r[$k]=$v; done <"$1"
}
