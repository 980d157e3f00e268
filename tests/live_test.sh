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
#   live_test.sh alone   the lines to /dev/null, the status line alone on a
#                        screen not yet full, resized to 40, 120, 60, 200,
#                        30 columns: after each redraw one status line on
#                        the screen and in its history, no piece of another
#   live_test.sh stop    the lines to a file, the view stopped with Ctrl-Z
#                        and continued, four times: while stopped no status
#                        line on the screen or in its history, and drawn
#                        again once continued
#   live_test.sh stops   fryzjer-fast 50 | fryzjer-check --live > file in an
#                        interactive shell, stopped with Ctrl-Z and continued
#                        100 times, at widths from 20 to 200 (the pane
#                        resized while the view runs) and, now and then,
#                        the screen cleared while stopped (and the stop held
#                        5 s): at each stop, once
#                        the shell has its prompt back, no piece of a status
#                        line on the screen or in its history; after a clear
#                        it comes back on the bottom row. The summary's wait
#                        and speed leave the stops out: no wait above what
#                        the shop's five places allow, the speed that of
#                        fryzjer-fast's factor
# Needs FRYZJER, SHIM, SHOPRUN, TRACECHECK, CHECK and FACTS in the
# environment (clock: CHECK and FACTS; stops: FAST, CHECK and FACTS), and
# tmux.
set -u
mode=${1:?usage: live_test.sh file|screen|clock|resize|alone|stop|stops}
case "$mode" in file | stop) width=120 ;; screen | clock) width=40 ;; resize | alone | stops) width=200 ;; *) echo "usage"; exit 2 ;; esac
work=$(mktemp -d)
sock="fryzjer-live-$$"
tm() { tmux -L "$sock" -f "$work/tmux.conf" "$@"; }
cleanup() { exec 3>&-; tm kill-server 2>/dev/null; rm -rf "$work"; }
trap cleanup EXIT
fail() { echo "FAIL: $*"; exit 1; }
eval "$("$FACTS")" || fail "no shop facts"
# Lines of a whole run, at the least: four for each client served (came
# in, the chair, the barber, goodbye), one for each turned away, less a
# few per cent of a loaded machine's count.
WHOLE=$(((EXPECTED_SERVED * 4 + CLIENTS - EXPECTED_SERVED) * 96 / 100))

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
    # A terminal that reports no width (zero columns) still gets a status
    # line: the view takes a width of its own.
    mkfifo "$work/input0"
    tm new-window -t live -n zero "stty cols 0; bash -c \"'$CHECK' --live < '$work/input0'\""
    exec 4<>"$work/input0"
    end=$((SECONDS + 30))
    until tm capture-pane -p -t live:zero | grep -qE '^00:[0-9]{2} .*arrived'; do
        [ $SECONDS -lt $end ] || fail "no status line with zero columns: $(tm capture-pane -p -t live:zero | head -3)"
        sleep 0.1
    done
    exec 4>&-
    echo "PASS: live clock"
    exit 0
fi
if [ "$mode" = stops ]; then
    # The shop stops with the view (one job), and its sets go with the
    # pane's own IPC namespace whatever happens. The run is bounded by this
    # script: its end kills the server, and the shell its jobs.
    # A run of about 40 s, whatever the shop's numbers, for the 100 stops
    # to fall in: 50 times faster as shipped.
    factor=$((PACING / 40))
    [ "$factor" -ge 1 ] || factor=1
    tm new-session -d -s live -x "$width" -y 24 "unshare --ipc env PS1='$ ' bash --norc --noprofile -i"
    tm send-keys -t live "'$FAST' $factor | '$CHECK' --live > '$work/passed.log'" Enter
    view_state() {
        local pid
        pid=$(pgrep -s "$(tm display -p -t live '#{pane_pid}')" -x fryzjer-check | head -1)
        [ -n "$pid" ] && awk '{ print $3 }' "/proc/$pid/stat" 2>/dev/null
    }
    # A status line in any width's form: its clock, its picture of the
    # places, its arrivals or its counts.
    pieces='[0-9]{2}:[0-9]{2}|\[[^]]*\|[^]]*\]|[0-9]+/'$CLIENTS'|served [0-9]|s[0-9]+ a[0-9]+|barber (cutting|napping)'
    widths=(200 20 120 33 80 160 45 100 57 200)
    stops=0 cleared=0 late=0
    end=$((SECONDS + 240))
    while [ $stops -lt 100 ]; do
        [ $SECONDS -lt $end ] || fail "only $stops stops in time"
        # The status line drawn (on the cursor's row), the view running.
        y=$(tm display -p -t live '#{cursor_y}') || fail "tmux"
        if ! tm capture-pane -p -t live -S "$y" -E "$y" | grep -qE '^[0-9]{2}:[0-9]{2}'; then
            tm capture-pane -p -t live | grep -q '^protocol: ' && fail "the run ended after $stops stops"
            sleep 0.02
            continue
        fi
        if [ $((stops % 10)) = 0 ]; then
            want=${widths[$((stops / 10))]}
            if [ "$(tm display -p -t live '#{pane_width}')" != "$want" ]; then
                tm resize-window -t live -x "$want" || fail "tmux resize-window"
                continue # stopped once redrawn at the new width
            fi
        fi
        tm send-keys -t live C-z
        until [ "$(view_state)" = T ]; do
            [ $SECONDS -lt $end ] || fail "stop $((stops + 1)): Ctrl-Z did not stop the view"
            sleep 0.02
        done
        # The shell writes its prompt once the whole job has stopped, after
        # all the view wrote: with the prompt on the cursor's row the pane
        # holds everything.
        until y=$(tm display -p -t live '#{cursor_y}') && [ "$(tm capture-pane -p -t live -S "$y" -E "$y" | sed 's/ *$//')" = '$' ]; do
            [ $SECONDS -lt $end ] || fail "stop $((stops + 1)): no prompt"
            sleep 0.02
        done
        left=$(tm capture-pane -p -J -S - -E - -t live | grep -E "$pieces")
        [ -z "$left" ] || fail "stop $((stops + 1)) at $(tm display -p -t live '#{pane_width}') columns left a status line: $(head -2 <<<"$left")"
        if [ $((stops % 25)) = 24 ]; then
            tm send-keys -t live clear Enter
            until [ "$(tm display -p -t live '#{cursor_y}')" = 0 ]; do
                [ $SECONDS -lt $end ] || fail "clear did not clear"
                sleep 0.02
            done
            cleared=$((cleared + 1))
            # Held a while: at this speed many clients' waits of shop time,
            # which a view that counted it would add to the waits.
            sleep 5
        fi
        tm send-keys -t live fg Enter
        until [ "$(view_state)" != T ]; do
            [ $SECONDS -lt $end ] || fail "stop $((stops + 1)): fg did not continue the view"
            sleep 0.02
        done
        stops=$((stops + 1))
        if [ $((stops % 25)) = 0 ]; then
            # Drawn again on the bottom row, wherever the cursor was left.
            until tm capture-pane -p -t live | grep -qE '^[0-9]{2}:[0-9]{2}'; do
                [ $SECONDS -lt $end ] || fail "no status line after the clear"
                sleep 0.02
            done
            row=$(tm capture-pane -p -t live | grep -nE '^[0-9]{2}:[0-9]{2}' | cut -d: -f1)
            [ "$row" = 24 ] || fail "after a clear while stopped the status line came back on row $row, not the bottom one"
        fi
    done
    until tm capture-pane -p -t live | grep -q '^protocol: '; do
        [ $SECONDS -lt $end ] || fail "the run did not end in time"
        sleep 0.1
    done
    tm send-keys -t live "echo \$? > '$work/rc'" Enter
    until [ -s "$work/rc" ]; do
        [ $SECONDS -lt $end ] || fail "no status"
        sleep 0.1
    done
    tm capture-pane -p -J -S - -E - -t live >"$work/history"
    case "$(cat "$work/rc")" in 0 | 3) ;; *) fail "the live view's verdict: exit $(cat "$work/rc"): $(tail -12 "$work/history")" ;; esac
    grep -qE "$pieces" "$work/history" && fail "a status line left at the end: $(grep -m2 -E "$pieces" "$work/history")"
    [ "$(wc -l <"$work/passed.log")" -ge "$WHOLE" ] || fail "only $(wc -l <"$work/passed.log") lines passed through"
    # No client waits longer than the others inside take, a haircut for
    # each place: twice that leaves room for a
    # loaded machine, and none for a stop of the shop (at this speed, each
    # of the many stops is several such waits of shop time).
    wait=$(sed -n 's/^longest wait in seconds of the shop: \([0-9.]*\) .*/\1/p' "$work/history")
    speed=$(sed -n 's/^speed: this run went about \([0-9.]*\) times faster/\1/p' "$work/history")
    echo "stops: $stops, cleared: $cleared; longest wait in seconds of the shop: $wait; speed: $speed (fryzjer-fast $factor)"
    [ -n "$wait" ] && [ -n "$speed" ] || fail "no wait or speed in the summary: $(tail -12 "$work/history")"
    awk -v w="$wait" -v p="$PLACES" -v h="$HAIRCUT" 'BEGIN { exit !(w <= 2 * p * h) }' || fail "a wait of $wait shop seconds: the stops counted as the shop's"
    # The run's speed, stops left out: the factor, but for what load takes.
    awk -v s="$speed" -v f="$factor" 'BEGIN { exit !(s >= f / 1.3 && s <= f * 1.25) }' ||
        fail "about $speed times faster, for fryzjer-fast $factor: the stops counted as the shop's"
    echo "PASS: live stops"
    exit 0
fi
mkdir "$work/trace"
run="'$SHOPRUN' --shim '$SHIM' --out pipe --tee --log '$work/prog.log' --report '$work/report' --trace '$work/trace' -- '$FRYZJER'"
if [ "$mode" = file ] || [ "$mode" = stop ]; then
    view="'$CHECK' --live > '$work/passed.log'"
elif [ "$mode" = alone ]; then
    view="'$CHECK' --live > /dev/null"
else
    view="'$CHECK' --live"
fi
if [ "$mode" = stop ]; then
    # Ctrl-Z stops a job of a shell with job control (a process group with
    # no such shell above it is not stopped): the run is typed into an
    # interactive one, bounded by the harness's own deadline. The view is
    # one of the job's own processes, so the shell takes the terminal back
    # only once it has stopped too. Its status is asked for once its
    # verdict is out (typed ahead, the shell would read it at a stop).
    tm new-session -d -s live -x "$width" -y 24 "env PS1='$ ' bash --norc --noprofile -i"
    tm send-keys -t live "$run | $view" Enter
else
    tm new-session -d -s live -x "$width" -y 24 "timeout -s KILL 400 bash -c \"$run | $view; echo \\\$? > '$work/rc'\""
fi

# Watch the status line (the cursor's row) until the run ends, bounded.
statuses="$work/statuses"
: >"$statuses"
# resize: the widths in turn, each narrowing made while a status line wider
# than the new width stands, the next only once the view has redrawn at it.
# They begin once the screen is full: tmux rewraps a line near the top of a
# screen not yet full by pushing its first rows into the history, out of
# any program's reach (see the manual page).
widths=(40 120 60 200 45 100 40 160 50 200 40 80)
[ "$mode" = alone ] && widths=(40 120 60 200 30)
step=0 resizes=0 stops=0
# The rows of the screen and of its history that hold a status line.
status_rows() { tm capture-pane -p -J -S - -E - -t live | grep -cE '^[0-9]+:[0-9]{2} (\||\[)'; }
# The view's process state (R, S, T, ...).
# (The pane's first process leads its session.)
view_state() {
    local pid
    pid=$(pgrep -s "$(tm display -p -t live '#{pane_pid}')" -x fryzjer-check | head -1)
    [ -n "$pid" ] && awk '{ print $3 }' "/proc/$pid/stat" 2>/dev/null
}
end=$((SECONDS + 180))
asked=
while [ ! -e "$work/rc" ]; do
    [ $SECONDS -lt $end ] || fail "the run did not end in time"
    if [ "$mode" = stop ] && [ -z "$asked" ] && tm capture-pane -p -t live | grep -q '^protocol: '; then
        tm send-keys -t live "echo \$? > '$work/rc'" Enter
        asked=1
    fi
    y=$(tm display -p -t live '#{cursor_y}' 2>/dev/null) || break
    # Between a batch of lines and the redraw the row holds a line of the
    # program; a status line starts with the clock.
    status=$(tm capture-pane -p -t live -S "$y" -E "$y" 2>/dev/null | grep -E '^[0-9]+:[0-9]{2}( |$)' | sed 's/ *$//')
    [ -n "$status" ] && echo "$status" >>"$statuses"
    if [ "$mode" = stop ] && [ -n "$status" ] && [ $stops -lt 4 ] && [ "$(wc -l <"$statuses")" -gt $((stops * 8 + 4)) ]; then
        # Ctrl-Z from the terminal: the view stops (the program, in a
        # process group of its own, runs on into the pipe).
        tm send-keys -t live C-z
        until [ "$(view_state)" = T ]; do
            [ $SECONDS -lt $end ] || fail "Ctrl-Z did not stop the view"
            sleep 0.05
        done
        # (The shell's "Stopped" line is written over the start of a status
        # line left there: any piece of one counts.) What the view wrote
        # before it stopped reaches the screen within moments.
        pieces='^[0-9]+:[0-9]{2} (\||\[)|/'$CLIENTS' arrived|served [0-9]+, away|barber (cutting|napping)'
        gone_by=$((SECONDS + 3))
        while left=$(tm capture-pane -p -J -S - -E - -t live | grep -cE "$pieces"); [ "$left" != 0 ] && [ $SECONDS -lt $gone_by ]; do
            sleep 0.1
        done
        [ "$left" = 0 ] || fail "stop $((stops + 1)): $left status lines stay on the screen or in its history while the view is stopped: $(tm capture-pane -p -J -S - -E - -t live | grep -m2 -E "$pieces")"
        tm send-keys -t live fg Enter
        until tm capture-pane -p -t live | grep -qE '^[0-9]+:[0-9]{2} (\||\[)'; do
            [ -e "$work/rc" ] && fail "the run ended before the status line came back"
            [ $SECONDS -lt $end ] || fail "stop $((stops + 1)): no status line once continued"
            sleep 0.05
        done
        stops=$((stops + 1))
        continue
    fi
    if [ "$mode" = alone ] && [ -n "$status" ] && [ $step -lt ${#widths[@]} ]; then
        now=$(tm display -p -t live '#{pane_width}') || break
        want=${widths[$step]}
        if [ "$now" != "$want" ]; then
            tm resize-window -t live -x "$want" || fail "tmux resize-window"
            resizes=$((resizes + 1))
        elif [ ${#status} -lt "$want" ]; then
            # redrawn at the new width: that one line, and nothing else
            rows=$(status_rows)
            [ "$rows" = 1 ] || fail "at $want columns, $rows status lines on the screen and in its history: $(tm capture-pane -p -J -S - -E - -t live | grep -E '^[0-9]+:[0-9]{2} ' | head -4)"
            step=$((step + 1))
        fi
        sleep 0.05
        continue
    fi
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

case "$mode:$(cat "$work/rc")" in
*:0) ;;
# a stopped view slows the program's reader, not the program: late
# barber lines still come only from a loaded machine
stop:3) ;;
*) fail "the live view's verdict: exit $(cat "$work/rc")" ;;
esac
grep -qx 'parent=exit_0' "$work/report" || fail "the run itself failed: $(cat "$work/report")"
"$TRACECHECK" "$work/trace" || fail "the call traces broke their roles' table"

# The status line moved: many different states, the arrivals counting up.
grep -E "[0-9]+/$CLIENTS" "$statuses" | sort -u >"$work/seen"
n=$(wc -l <"$work/seen")
[ "$n" -ge 10 ] || fail "the status line showed only $n states: $(cat "$statuses" | sort -u | head)"
arrived=$(grep -oE "[0-9]+/$CLIENTS" "$statuses" | cut -d/ -f1)
sort -n -c <<<"$arrived" 2>/dev/null || fail "arrivals on the status line went down"
too_long=$(awk -v w="$width" 'length($0) >= w' "$statuses" | head -3)
[ -z "$too_long" ] || [ "$mode" = resize ] || fail "status lines as wide as the terminal: $too_long"
grep -q 'barber' "$statuses" || [ "$mode" = screen ] || fail "no barber on the status line"
echo "status lines seen: $n; one of them:"
sed -n "$((n / 2 + 1))p" "$work/seen"

# The last screen holds the summary (its first line may have scrolled into
# the history when the pane died).
tail -n 40 "$work/history" >"$work/end"
for want in 'served: ' 'turned away: ' "most inside: $PLACES" 'speed: this run went about ' 'longest wait in seconds of the shop: ' 'longest wait in lines of the log: ' 'protocol: kept'; do
    grep -q "^$want" "$work/end" || fail "the end of the screen lacks \"$want\": $(cat "$work/end")"
done
echo "last screen:"; sed '/^$/d' "$work/last" | tail -12

lines=$(wc -l <"$work/prog.log")
[ "$lines" -ge "$WHOLE" ] || fail "the program printed only $lines lines"
if [ "$mode" = stop ]; then
    echo "stops: $stops"
    [ "$stops" = 4 ] || fail "only $stops stops during the run"
    grep -qE '^[0-9]+:[0-9]{2} (\||\[)' "$work/history" && fail "a status line left in the history: $(grep -m2 -E '^[0-9]+:[0-9]{2} ' "$work/history")"
fi
if [ "$mode" = alone ]; then
    echo "resizes: $resizes, $step widths reached"
    [ "$step" = ${#widths[@]} ] || fail "only $step of the widths were reached during the run"
    grep -qE '^[0-9]+:[0-9]{2} (\||\[)' "$work/history" && fail "a status line left in the history: $(grep -m2 -E '^[0-9]+:[0-9]{2} ' "$work/history")"
fi
if [ "$mode" = resize ]; then
    left=$(head -n "$lines" "$work/history" | grep -cE '[0-9]+:[0-9]{2} (\||\[)')
    echo "resizes: $resizes, $step widths reached; status lines left among the lines: $left"
    [ "$step" -ge 6 ] || fail "only $step of the widths were reached during the run"
    [ "$left" = 0 ] || fail "$left status lines left among the lines: $(head -n "$lines" "$work/history" | grep -m3 -E '[0-9]+:[0-9]{2} (\||\[)')"
fi
if [ "$mode" = file ] || [ "$mode" = stop ]; then
    cmp "$work/prog.log" "$work/passed.log" || fail "the passed-through lines differ from the program's"
elif [ "$mode" = alone ]; then
    :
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
