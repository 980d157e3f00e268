#!/bin/bash
# The live view as a person sees it: a compressed whole run piped into
# `fryzjer-check --live` inside tmux, the screen read with capture-pane.
#   live_test.sh file    wide terminal, the lines saved to a file: the status
#                        line moves, the last screen holds the summary, and
#                        the saved lines are the program's, byte for byte
#   live_test.sh screen  narrow terminal, the lines on the screen: they are
#                        the program's, in order, and the status line always
#                        fits the width and leaves nothing behind
#   live_test.sh clock   an input that stays open and silent: the clock on
#                        the status line runs all the same; and the check
#                        with the terminal as its input says, once, that
#                        it reads the log from there
#   live_test.sh resize  the lines on the screen while the pane is narrowed
#                        and widened again and again (200, 40, 120, 60, ...
#                        columns), each time while a status line too wide
#                        for the new width stands: the screen is still the
#                        program's lines, with no piece of a status line
#                        among them
# Needs FRYZJER, SHIM, SHOPRUN, TRACECHECK and CHECK in the environment
# (clock: CHECK alone), and tmux.
set -u
mode=${1:?usage: live_test.sh file|screen|clock|resize}
case "$mode" in file) width=120 ;; screen | clock) width=40 ;; resize) width=200 ;; *) echo "usage"; exit 2 ;; esac
work=$(mktemp -d)
sock="fryzjer-live-$$"
tm() { tmux -L "$sock" -f "$work/tmux.conf" "$@"; }
cleanup() { exec 3>&-; tm kill-server 2>/dev/null; rm -rf "$work"; }
trap cleanup EXIT
fail() { echo "FAIL: $*"; exit 1; }

printf 'set -g history-limit 50000\nset -g remain-on-exit on\nset -g status off\n' >"$work/tmux.conf"
# Should this script be killed before its cleanup, the server still goes a
# minute after the pane's end, and the pane's run is bounded: the harness
# takes the whole shop with it when it dies.
printf 'set-hook -g pane-died "run-shell -b \\"sleep 60; tmux -L %s kill-server\\""\n' "$sock" >>"$work/tmux.conf"

if [ "$mode" = clock ]; then
    mkfifo "$work/input"
    tm new-session -d -s live -x "$width" -y 24 "bash -c \"'$CHECK' --live < '$work/input'; echo \\\$? > '$work/rc'\""
    # Held open and never written: a silent input. Opened after the tmux
    # server has started, so that it holds no writer of its own.
    exec 3<>"$work/input"
    seen=
    end=$((SECONDS + 60))
    while :; do
        [ $SECONDS -lt $end ] || fail "the clock did not reach 00:03: ${seen:-nothing}"
        y=$(tm display -p -t live '#{cursor_y}') || fail "tmux"
        clock=$(tm capture-pane -p -t live -S "$y" -E "$y" | grep -oE '^00:[0-9]{2}')
        [ -n "$clock" ] && [ "$clock" != "${seen##* }" ] && seen="$seen $clock"
        [ "$clock" \> 00:02 ] && break
        sleep 0.2
    done
    echo "clock seen: $seen"
    [ "$(wc -w <<<"$seen")" -ge 3 ] || fail "the clock moved only through$seen"
    sort -c <<<"$(tr ' ' '\n' <<<"${seen# }")" || fail "the clock went back:$seen"
    exec 3>&- # the end of the input: the view ends with the verdict on an empty log
    end=$((SECONDS + 30))
    while [ ! -s "$work/rc" ]; do
        [ $SECONDS -lt $end ] || fail "the view did not end with its input"
        sleep 0.1
    done
    [ "$(cat "$work/rc")" = 1 ] || fail "exit $(cat "$work/rc") on an empty log, expected 1"
    tm capture-pane -p -J -S - -E - -t live >"$work/history"
    grep -qx 'lines: 0' "$work/history" || fail "no summary: $(cat "$work/history")"
    grep -E '^00:[0-9]{2}' "$work/history" && fail "a status line left on the screen"
    grep -q 'reading the log from standard input' "$work/history" && fail "a notice with a pipe as the input"
    # The terminal as the input: the notice at once, once, on standard
    # error; Ctrl-D ends the log.
    tm new-window -t live -n tty "bash -c \"'$CHECK' 2>'$work/err'; echo \\\$? > '$work/rc2'\""
    end=$((SECONDS + 30))
    until grep -q 'reading the log from standard input' "$work/err" 2>/dev/null; do
        [ $SECONDS -lt $end ] || fail "no notice with the terminal as the input: $(cat "$work/err" 2>&1)"
        sleep 0.1
    done
    tm send-keys -t live:tty C-d
    until [ -s "$work/rc2" ]; do
        [ $SECONDS -lt $end ] || fail "Ctrl-D did not end the log"
        sleep 0.1
    done
    [ "$(cat "$work/rc2")" = 1 ] && [ "$(wc -l <"$work/err")" = 1 ] ||
        fail "with the terminal as the input: exit $(cat "$work/rc2"), on standard error: $(cat "$work/err")"
    echo "PASS: live clock"
    exit 0
fi
mkdir "$work/trace"
run="'$SHOPRUN' --shim '$SHIM' --out pipe --tee --log '$work/prog.log' --report '$work/report' --trace '$work/trace' -- '$FRYZJER'"
if [ "$mode" = file ]; then
    view="'$CHECK' --live > '$work/passed.log'"
else
    view="'$CHECK' --live"
fi
tm new-session -d -s live -x "$width" -y 24 "timeout -s KILL 400 bash -c \"$run | $view; echo \\\$? > '$work/rc'\""

# Watch the status line (the cursor's row) until the run ends, bounded.
statuses="$work/statuses"
: >"$statuses"
# resize: the widths in turn, each narrowing made while a status line wider
# than the new width stands, the next only once the view has redrawn at it.
# They begin once the screen is full: tmux rewraps a line near the top of a
# screen not yet full by pushing its first rows into the history, out of
# any program's reach (see the manual page).
widths=(40 120 60 200 45 100 40 160 50 200 40 80)
step=0 resizes=0
end=$((SECONDS + 180))
while [ ! -e "$work/rc" ]; do
    [ $SECONDS -lt $end ] || fail "the run did not end in time"
    y=$(tm display -p -t live '#{cursor_y}' 2>/dev/null) || break
    # Between a batch of lines and the redraw the row holds a line of the
    # program; a status line starts with the clock.
    status=$(tm capture-pane -p -t live -S "$y" -E "$y" 2>/dev/null | grep -E '^[0-9]+:[0-9]{2}( |$)' | sed 's/ *$//')
    [ -n "$status" ] && echo "$status" >>"$statuses"
    if [ "$mode" = resize ] && [ -n "$status" ] && [ $step -lt ${#widths[@]} ] && [ "$y" = 23 ]; then
        now=$(tm display -p -t live '#{pane_width}') || break
        want=${widths[$step]}
        if [ "$now" = "$want" ]; then
            # Resized: the next step once the status line fits the new width.
            [ ${#status} -lt "$want" ] && step=$((step + 1))
        elif [ "$want" -gt "$now" ] || [ ${#status} -gt "$want" ]; then
            tm resize-window -t live -x "$want" || fail "tmux resize-window"
            resizes=$((resizes + 1))
            continue
        fi
    fi
    sleep 0.1
done
sleep 0.3 # the pane's last output
tm capture-pane -p -t live >"$work/last"
tm capture-pane -p -J -S - -E - -t live >"$work/history"

[ "$(cat "$work/rc")" = 0 ] || fail "the live view's verdict: exit $(cat "$work/rc")"
grep -qx 'parent=exit_0' "$work/report" || fail "the run itself failed: $(cat "$work/report")"
"$TRACECHECK" "$work/trace" || fail "the call traces broke their roles' table"

# The status line moved: many different states, the arrivals counting up.
grep -E '[0-9]+/1000' "$statuses" | sort -u >"$work/seen"
n=$(wc -l <"$work/seen")
[ "$n" -ge 10 ] || fail "the status line showed only $n states: $(cat "$statuses" | sort -u | head)"
arrived=$(grep -oE '[0-9]+/1000' "$statuses" | cut -d/ -f1)
sort -n -c <<<"$arrived" 2>/dev/null || fail "arrivals on the status line went down"
too_long=$(awk -v w="$width" 'length($0) >= w' "$statuses" | head -3)
[ -z "$too_long" ] || [ "$mode" = resize ] || fail "status lines as wide as the terminal: $too_long"
grep -q 'barber' "$statuses" || [ "$mode" = screen ] || fail "no barber on the status line"
echo "status lines seen: $n; one of them:"
sed -n "$((n / 2 + 1))p" "$work/seen"

# The last screen holds the summary (its first line may have scrolled into
# the history when the pane died).
tail -n 40 "$work/history" >"$work/end"
for want in 'served: ' 'turned away: ' 'most inside: 5' 'speed: this run went about ' 'longest wait in seconds of the shop: ' 'longest wait in lines of the log: ' 'protocol: kept'; do
    grep -q "^$want" "$work/end" || fail "the end of the screen lacks \"$want\": $(cat "$work/end")"
done
echo "last screen:"; sed '/^$/d' "$work/last" | tail -12

lines=$(wc -l <"$work/prog.log")
[ "$lines" -ge 2900 ] || fail "the program printed only $lines lines"
if [ "$mode" = resize ]; then
    left=$(head -n "$lines" "$work/history" | grep -cE '[0-9]+:[0-9]{2} (\||\[)')
    echo "resizes: $resizes, $step widths reached; status lines left among the lines: $left"
    [ "$step" -ge 6 ] || fail "only $step of the widths were reached during the run"
    [ "$left" = 0 ] || fail "$left status lines left among the lines: $(head -n "$lines" "$work/history" | grep -m3 -E '[0-9]+:[0-9]{2} (\||\[)')"
fi
if [ "$mode" = file ]; then
    cmp "$work/prog.log" "$work/passed.log" || fail "the passed-through lines differ from the program's"
else
    # (At each resize tmux rewraps the lines; -J joins them back.)
    # The screen's history is the program's lines, then the summary: no
    # status line left among them. (tmux drops the trailing blank of a line.)
    sed 's/ *$//' "$work/prog.log" >"$work/want"
    head -n "$lines" "$work/history" | sed 's/ *$//' >"$work/got"
    diff "$work/want" "$work/got" >"$work/diff" || fail "the screen differs from the program's lines: $(head "$work/diff")"
    tail -n +"$((lines + 1))" "$work/history" | grep -m1 -q '^longest wait\|^lines: ' ||
        fail "the summary does not follow the lines"
fi
echo "PASS: live $mode"
