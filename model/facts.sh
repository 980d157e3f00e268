# shellcheck shell=bash
# The shop's facts for the model's scripts; sourced, not run. FACTS names
# tests/harness/shopfacts (CTest sets it; by hand, the build's is taken).
# Sets SHOP, the model's settings (spin's -D... of the program's numbers
# and sets), and the facts as shell variables (PLACES, CHAIR, NR_G ...).
: "${FACTS:=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)/build/tests/harness/shopfacts}"
if [ ! -x "$FACTS" ]; then
    echo "FACTS names the shop's facts (tests/harness/shopfacts of a build): there is none at $FACTS" >&2
    exit 2
fi
# shellcheck disable=SC2034 # for the scripts that source this
eval "$("$FACTS")" && SHOP=$("$FACTS" --spin) || exit 2
