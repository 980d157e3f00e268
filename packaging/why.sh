#!/bin/bash
# The page of the model's counterexamples, OUT/index.html, made from the
# model's current trails: for every entry of model/why.txt, its variant's
# counterexample (model/check.sh --log) read by fryzjer-check and drawn
# with the point where it breaks marked. The program's lines are taken from
# the sources as they are now. The logs, marks, verdicts and pictures stay
# in OUT/logs. Fails when a known-wrong variant of check.sh's table has no
# entry, a line is not in its file, or fryzjer-check's verdict is not the
# one the entry tells (in the shop the entries were written for).
#   why.sh SOURCE_DIR OUT_DIR FRYZJER_CHECK SHOPFACTS TRACEVALIDATE
set -eu
src=$1 out=$2 check=$3
export FACTS=$4 TRACEVALIDATE=$5
why=$src/model/why.txt
fact() { sed -n "s/^$1 $2: //p" "$why"; }
fail() { echo "why.sh: $*" >&2; exit 1; }
esc() { sed -e 's/&/\&amp;/g' -e 's/</\&lt;/g' -e 's/>/\&gt;/g' -e 's/"/\&quot;/g'; }
e() { printf '%s' "$*" | esc; }

# What the entries tell the check sees was written for the shop of the
# tests' hand-written logs (tests/outputs/shop); in a shop of other numbers
# (an experiment) the page tells what the check says of its own logs.
shipped=1
while IFS='=' read -r k v; do
    case "$k" in PLACES | POSITIONS | FIRST_BURST | PAUSE | HAIRCUT)
        [ "$("$FACTS" | sed -n "s/^$k=//p")" = "$v" ] || shipped=0 ;;
    esac
done <"$src/tests/outputs/shop"

variants=$(sed -n 's/^variant \([a-z0-9_]*\):.*/\1/p' "$why")
for n in $(bash "$src/model/check.sh" --list | grep -E '^(bug|timing)_'); do
    grep -qx "$n" <<<"$variants" || fail "model/check.sh's $n has no entry in model/why.txt"
done

logs=$out/logs
rm -rf "$logs"
mkdir -p "$logs"
# The searches are short (a second or so each): run side by side.
printf '%s\n' "$variants" | xargs -P 8 -I{} bash "$src/model/check.sh" --log {} "$logs" ||
    fail "a counterexample could not be made"

# FILE | TEXT | N: "number:line" of the N-th line of FILE holding TEXT.
line_of() {
    local file text n l
    IFS='|' read -r file text n <<<"$1"
    file=${file// /} n=${n// /} text=${text# } text=${text% }
    l=$(grep -nF -- "$text" "$src/$file" | sed -n "${n}p")
    [ -n "$l" ] || fail "no line $n holding '$text' in $file"
    printf '%s:%s' "$file" "$l"
}
show_line() { # file:number:line as a code block
    local file=${1%%:*} rest=${1#*:}
    local num=${rest%%:*} text=${rest#*:}
    text=$(sed 's/^[[:space:]]*//' <<<"$text")
    printf '<p class="where">%s, line %s</p>\n<pre><code>%s</code></pre>\n' "$(e "$file")" "$num" "$(e "$text")"
}
who() {
    case $1 in 0) echo "the parent" ;; 1) echo "the barber" ;; *) echo "client $(($1 - 1))" ;; esac
}

entry() {
    local n=$1 l change from to changed mark after label clients partial verdict claim kind what rc svg
    l=$(line_of "$(fact line "$n")")
    change=$(fact change "$n")
    from=${change%% => *} to=${change#* => }
    [[ ${l#*:*:} == *"$from"* ]] || fail "$n: the line no longer holds '$from': ${l#*:*:}"
    changed=${l#*:*:}
    changed=${changed/"$from"/"$to"}
    mark=$(cat "$logs/$n.mark") clients=$(cat "$logs/$n.clients")
    after=${mark%%:*} label=${mark#*:}
    partial=
    if grep -q 'is killed' "$logs/$n.steps"; then partial=--partial; fi
    rc=0
    "$check" ${partial:+"$partial"} --clients "$clients" --svg "$logs/$n.svg" --mark "$mark" "$logs/$n.log" >"$logs/$n.verdict" || rc=$?
    [ "$rc" -le 4 ] || fail "$n: fryzjer-check failed ($rc)"
    claim=$(fact log "$n")
    kind=${claim%% *} what=${claim#* }
    local holds=1 seen
    case $kind in
    shows) grep -qF -- "$what" "$logs/$n.verdict" || holds=0 ;;
    cannot) ! grep -qE '^(violation|late):' "$logs/$n.verdict" || holds=0 ;;
    *) fail "$n: log is 'shows TEXT' or 'cannot WHY'" ;;
    esac
    if [ "$holds" = 0 ]; then
        [ "$shipped" = 0 ] || case $kind in
            shows) fail "$n: fryzjer-check does not say '$what': $(cat "$logs/$n.verdict")" ;;
            *) fail "$n: the log shows a fault, yet the entry says it cannot" ;;
            esac
        seen=$(grep -m 1 -E '^(violation|late):' "$logs/$n.verdict" || true)
        if [ -n "$seen" ]; then
            kind=shows what=${seen#*: }
        else
            kind=cannot what="in a shop of these numbers its log shows no fault the check can name."
        fi
    fi
    verdict=$(tail -1 "$logs/$n.verdict")
    printf '<section class="variant" id="%s" data-variant="%s" data-after="%s" data-clients="%s" data-partial="%s">\n' \
        "$n" "$n" "$after" "$clients" "${partial:+yes}"
    printf '<h3><code>%s</code>: %s</h3>\n' "$n" "$(e "$label")"
    printf '<p>%s</p>\n' "$(e "$(fact prevents "$n")")"
    printf '<h4>The program</h4>\n'
    show_line "$l"
    printf '<h4>The variant</h4>\n<pre class="changed"><code>%s</code></pre>\n' "$(e "$(sed 's/^[[:space:]]*//' <<<"$changed")")"
    printf '<h4>What then goes wrong</h4>\n'
    printf '<figure>\n'
    svg=$(sed -e '1{/^<?xml/d}' -e "s/ id=\"/ id=\"$n-/g" "$logs/$n.svg")
    local alt
    alt="The shop's picture of the log of $n: $(wc -l <"$logs/$n.log") lines of $clients clients; marked after line $after: $label. fryzjer-check: $verdict."
    printf '%s\n' "${svg/<svg /<svg role=\"img\" aria-label=\"$(e "$alt")\" }"
    printf '<figcaption>Marked after line %s: <strong class="label">%s</strong>. <code>fryzjer-check%s --clients %s</code> says: <q class="verdict">%s</q>' \
        "$after" "$(e "$label")" "${partial:+ $partial}" "$clients" "$(e "$verdict")"
    if [ "$kind" = shows ]; then
        printf ', and <q class="sees">%s</q>.' "$(e "$what")"
    else
        printf '. <span class="cannot">The log cannot show it: %s</span>' "$(e "$what")"
    fi
    printf '</figcaption>\n</figure>\n'
    printf '<h4>The trail, step by step</h4>\n<ol class="steps">\n'
    while IFS=$'\t' read -r p did; do
        printf '<li><strong>%s</strong> %s</li>\n' "$(who "$p")" "$(e "$did")"
    done <"$logs/$n.steps"
    printf '<li class="break">\xe2\x96\xb2 %s <span class="found">(SPIN: %s)</span></li>\n</ol>\n' "$(e "$label")" "$(e "$(cat "$logs/$n.found")")"
    printf '<details><summary>The log (<code>model/check.sh --log %s | fryzjer-check%s --clients %s</code>)</summary>\n<pre>%s</pre>\n</details>\n' \
        "$n" "${partial:+ $partial}" "$clients" "$(esc <"$logs/$n.log")"
    printf '</section>\n'
}

page=$out/index.html.new
{
    cat <<'EOF'
<!DOCTYPE html>
<html lang="en">
<head>
<meta charset="utf-8">
<meta name="viewport" content="width=device-width, initial-scale=1">
<title>fryzjer: why each call is there</title>
<style>
body{font-family:sans-serif;line-height:1.45;max-width:62rem;margin:0 auto;padding:0 1rem 3rem;color:#222}
h2{border-bottom:2px solid #222;margin-top:2.5rem}h3{margin-top:2rem}h4{margin:1rem 0 .3rem}
pre{background:#f4f4f4;padding:.5rem;overflow-x:auto}pre.changed{background:#fde8e8;border-left:4px solid #b3001b}
code{overflow-wrap:anywhere}.where{margin:.2rem 0;color:#555;font-size:.9rem}
figure{margin:.5rem 0}figure svg{width:100%;height:auto;border:1px solid #ccc}
figcaption{font-size:.95rem}.cannot{display:block;margin-top:.3rem}
ol.steps li.break{font-weight:bold;list-style:none;margin-left:-1.2rem}.found{font-weight:normal;color:#555}
.none{border-left:4px solid #999;padding-left:.6rem}
</style>
</head>
<body>
<h1>Why each call is there</h1>
<p>Each mechanism of the shop's protocol, the line of the program that makes it, what it prevents, and the
known-wrong variant of the model (<code>model/fryzjer.pml</code>, checked by <code>model/check.sh</code>) that
changes it. For each variant the model checker SPIN finds a counterexample; its trail is replayed here into the
lines the program would print, read by <code>fryzjer-check</code> and drawn as a picture of the shop, with the
point where the property breaks marked (a dashed line and a label under the rows). The page is made by the build
from the model's current trails and the program's current sources.</p>
EOF
    printf '<nav><h2>Mechanisms</h2><ul>\n'
    sed -n 's/^mechanism \([a-z0-9_]*\): \(.*\)/\1 \2/p' "$why" | while read -r id title; do
        printf '<li><a href="#m-%s">%s</a></li>\n' "$id" "$(e "$title")"
    done
    printf '</ul></nav>\n'
    sed -n 's/^mechanism \([a-z0-9_]*\): \(.*\)/\1 \2/p' "$why" | while read -r id title; do
        printf '<h2 id="m-%s">%s</h2>\n' "$id" "$(e "$title")"
        none=$(fact none "$id")
        mine=$(sed -n "s/^variant \([a-z0-9_]*\): $id\$/\1/p" "$why")
        if [ -z "$mine" ]; then
            [ -n "$none" ] || fail "mechanism $id has neither a variant nor a reason for none"
            show_line "$(line_of "$(fact line "$id")")"
            printf '<p class="none">No counterexample of its own: %s</p>\n' "$(e "$none")"
        fi
        for n in $mine; do entry "$n"; done
    done
    printf '</body>\n</html>\n'
} >"$page"
mv "$page" "$out/index.html"
