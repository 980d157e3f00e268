#!/bin/bash
# The page of the model's counterexamples (doc/why/index.html, made by the
# build's `why` target from packaging/why.sh), held to the model and to the
# check:
#   why_test.sh page DIR     DIR (the build's doc/why) made again from the
#                            trails, byte for byte; every known-wrong variant
#                            of model/check.sh's table on it; each log's
#                            verdict by fryzjer-check the one the page tells
#   why_test.sh browser DIR  in headless Chromium: no console error, every
#                            picture drawn with a size, each mark there,
#                            visible, with its label, where its line is.
#                            Exits 77 (skipped) where Chromium cannot run.
# CHECK, FACTS and TRACEVALIDATE name the build's fryzjer-check, shopfacts
# and tracevalidate; CHROMIUM the browser (default: chromium on PATH).
# Either mode exits 77 where the build made no page (no spin).
set -u
here=$(cd "$(dirname "$0")" && pwd)
src=$(cd "$here/.." && pwd)
mode=${1:-}
dir=${2:-}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*"; exit 1; }
if [ ! -s "$dir/index.html" ]; then
    command -v spin >/dev/null && fail "no page at $dir/index.html, though spin is here"
    echo "SKIP: no page at $dir/index.html: the build found no spin"
    exit 77
fi
page=$dir/index.html

# The value of attribute $2 of each <section> of the page.
sections() { grep -o '<section class="variant"[^>]*>' "$page" | sed -n "s/.* $1=\"\([^\"]*\)\".*/\1/p"; }

page_mode() {
    # Made again from the model's trails, as the build made it.
    bash "$src/packaging/why.sh" "$src" "$work/again" "$CHECK" "$FACTS" "$TRACEVALIDATE" >"$work/again.out" 2>&1 ||
        fail "the page could not be made again: $(tail -5 "$work/again.out")"
    cmp -s "$page" "$work/again/index.html" || fail "the page made again differs from the build's: $(diff "$page" "$work/again/index.html" | head -5)"
    diff -r "$dir/logs" "$work/again/logs" >"$work/logs.diff" || fail "the logs made again differ: $(head -5 "$work/logs.diff")"
    echo "made again from the trails: the page and its $(find "$dir/logs" -type f | wc -l) files the same"

    # Every known-wrong variant of the table, and nothing else.
    local table on
    table=$(bash "$src/model/check.sh" --list | grep -E '^(bug|timing)_' | sort)
    on=$(sections data-variant | sort)
    [ -n "$table" ] || fail "model/check.sh lists no variant"
    [ "$table" = "$on" ] || fail "the page's variants are not the table's: $(diff <(echo "$table") <(echo "$on") | grep '^[<>]' | tr '\n' ' ')"
    echo "every variant of the table on the page: $(wc -l <<<"$table")"

    # Each log read by fryzjer-check says what the page tells of it.
    local n clients partial after section verdict sees out lines
    while read -r n; do
        section=$(sed -n "/<section class=\"variant\" id=\"$n\"/,/<\/section>/p" "$page")
        clients=$(sed -n 's/.* data-clients="\([0-9]*\)".*/\1/p' <<<"$section" | head -1)
        partial=$(sed -n 's/.* data-partial="\([a-z]*\)".*/\1/p' <<<"$section" | head -1)
        after=$(sed -n 's/.* data-after="\([0-9]*\)".*/\1/p' <<<"$section" | head -1)
        out=$("$CHECK" ${partial:+--partial} --clients "$clients" "$dir/logs/$n.log")
        verdict=$(sed -n 's/.*<q class="verdict">\([^<]*\)<\/q>.*/\1/p' <<<"$section")
        [ "$verdict" = "$(tail -1 <<<"$out" | sed 's/&/\&amp;/g; s/"/\&quot;/g')" ] ||
            fail "$n: the page tells '$verdict', fryzjer-check says '$(tail -1 <<<"$out")'"
        sees=$(sed -n 's/.*<q class="sees">\([^<]*\)<\/q>.*/\1/p' <<<"$section")
        if [ -n "$sees" ]; then
            grep -qF -- "$sees" <<<"$out" || fail "$n: the page says the check sees '$sees': $out"
        else
            grep -q 'class="cannot">The log cannot show it: .' <<<"$section" || fail "$n: the page neither names what the check sees nor says why it cannot"
            ! grep -qE '^(violation|late):' <<<"$out" || fail "$n: the page says the log cannot show it, yet: $out"
        fi
        lines=$(wc -l <"$dir/logs/$n.log")
        [ "$after" -le "$lines" ] || fail "$n: marked after line $after of $lines"
        grep -q "<li class=\"break\">" <<<"$section" || fail "$n: its steps end with no break"
    done <<<"$on"
    echo "PASS: why page: every log's verdict as the page tells it"
}

browser_mode() {
    local chromium=${CHROMIUM:-chromium}
    if ! command -v "$chromium" >/dev/null; then
        echo "SKIP: no Chromium ($chromium) on this machine; set CHROMIUM to run it"
        exit 77
    fi
    # The page with a probe that reports what the browser laid out, as text
    # in the page (read back with --dump-dom); errors caught from the start.
    cat >"$work/probe.js" <<'EOF'
var errors = [];
window.addEventListener('error', function (e) { errors.push('error: ' + (e.message || e.target.outerHTML)); }, true);
['error', 'warn'].forEach(function (k) {
  var f = console[k];
  console[k] = function () { errors.push(k + ': ' + Array.prototype.join.call(arguments, ' ')); f.apply(console, arguments); };
});
window.addEventListener('load', function () {
  var out = [];
  errors.forEach(function (e) { out.push('console ' + e); });
  document.querySelectorAll('section.variant').forEach(function (s) {
    var n = s.dataset.variant, svg = s.querySelector('figure svg');
    if (!svg) { out.push(n + ' no picture'); return; }
    var r = svg.getBoundingClientRect();
    out.push(n + ' size ' + Math.round(r.width) + ' ' + Math.round(r.height));
    if (!svg.getAttribute('aria-label') || svg.getAttribute('role') !== 'img') out.push(n + ' no text alternative');
    var g = svg.querySelector('g.break'), line = g && g.querySelector('line'), text = g && g.querySelector('text');
    if (!g || !line || !text) { out.push(n + ' no mark'); return; }
    var lr = line.getBoundingClientRect(), st = getComputedStyle(line);
    var shown = st.display !== 'none' && st.visibility === 'visible' && parseFloat(st.opacity) > 0 &&
        st.stroke !== 'none' && parseFloat(st.strokeWidth) > 0 && lr.height > 10 &&
        lr.left >= r.left - 1 && lr.right <= r.right + 1 && text.getBoundingClientRect().width > 0;
    out.push(n + ' mark ' + (shown ? 'visible' : 'hidden') + ' label ' + text.textContent.replace(/^\S+ /, ''));
    // Where its line is: the axis's ticks give the line numbers' places.
    var ticks = [];
    svg.querySelectorAll('g[id$="-overview"] text.tick').forEach(function (t) {
      if (/^\d+$/.test(t.textContent)) ticks.push([+t.textContent, +t.getAttribute('x')]);
    });
    var after = +s.dataset.after, x = +line.getAttribute('x1'), want;
    if (ticks.length >= 2) {
      var b = (ticks[1][1] - ticks[0][1]) / (ticks[1][0] - ticks[0][0]);
      want = ticks[0][1] + b * (after - (ticks[0][0] - 0.5));
    }
    var ok = want !== undefined && Math.abs(want - x) < 1;
    if (ticks.length === 1) {
      // A log of one line: the mark after it, between its tick and the plot's end.
      var band = svg.querySelector('rect.band');
      ok = after === ticks[0][0] && x > ticks[0][1] && x <= +band.getAttribute('x') + +band.getAttribute('width');
    }
    out.push(n + ' at ' + (ok ? 'its line' : 'x ' + x + ', not ' + want));
  });
  var pre = document.createElement('pre');
  pre.id = 'probe';
  pre.textContent = out.join('\n');
  document.body.appendChild(pre);
});
EOF
    { sed -n '1,/<head>/p' "$page"; printf '<script>\n'; cat "$work/probe.js"; printf '</script>\n'; sed '1,/<head>/d' "$page"; } >"$work/probed.html"
    # shellcheck disable=SC2054 # the window's size is one argument
    local flags=(--headless --disable-gpu --disable-quic --no-first-run --disable-background-networking
        --disable-component-update --disable-sync --disable-dev-shm-usage --user-data-dir="$work/profile"
        --enable-logging=stderr --window-size=400,900 --dump-dom)
    [ "$(id -u)" = 0 ] && flags+=(--no-sandbox)
    # Its own process group, so that nothing of it outlives the test.
    setsid timeout -k 5 60 "$chromium" "${flags[@]}" "file://$work/probed.html" >"$work/dom.html" 2>"$work/chromium.log" &
    local pid=$!
    wait "$pid"
    local rc=$?
    kill -KILL -- "-$pid" 2>/dev/null
    if ! grep -q '<pre id="probe">' "$work/dom.html"; then
        echo "SKIP: Chromium cannot run here (exit $rc): $(grep -v 'dbus\|^$' "$work/chromium.log" | tail -3)"
        exit 77
    fi
    sed -n '/<pre id="probe">/,/<\/pre>/p' "$work/dom.html" | sed 's/<pre id="probe">//; s/<\/pre>.*//' >"$work/probe.out"
    ! grep -q '^console ' "$work/probe.out" || fail "console: $(grep '^console ' "$work/probe.out" | head -3)"
    ! grep -q ':CONSOLE(' "$work/chromium.log" || fail "console: $(grep ':CONSOLE(' "$work/chromium.log" | head -3)"
    local n label count=0
    while read -r n; do
        label=$(sed -n "/<section class=\"variant\" id=\"$n\"/,/<\/section>/p" "$page" |
            sed -n 's/.*<strong class="label">\([^<]*\)<\/strong>.*/\1/p' | sed 's/&quot;/"/g; s/&lt;/</g; s/&gt;/>/g; s/&amp;/\&/g')
        grep -qE "^$n size [1-9][0-9]* [1-9][0-9]*$" "$work/probe.out" || fail "$n: $(grep "^$n " "$work/probe.out" | head -2)"
        ! grep -q "^$n no " "$work/probe.out" || fail "$(grep "^$n no " "$work/probe.out")"
        grep -qxF "$n mark visible label $label" "$work/probe.out" || fail "$n: $(grep "^$n mark" "$work/probe.out"), not '$label'"
        grep -qx "$n at its line" "$work/probe.out" || fail "$n: the mark at $(grep "^$n at" "$work/probe.out")"
        count=$((count + 1))
    done < <(sections data-variant)
    [ "$count" -gt 0 ] || fail "no variant on the page"
    echo "PASS: why browser: $count pictures with a size, each mark visible with its label where its line is, no console error"
}

case "$mode" in
page) page_mode ;;
browser) browser_mode ;;
*) fail "usage: why_test.sh page|browser DIR" ;;
esac
