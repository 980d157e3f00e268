#!/bin/bash
# Benchmark: one compressed whole run, measured against its ideal schedule;
# then the picture of a hostile log of 20 MB (one line again and again),
# timed against the plain check of the same log by hyperfine (from
# tests/packages.txt), and its size; then each mode of the check on
# logs of BENCH_MB (300) MB, timed against wc -l, and its peak memory;
# and the validator of a traced whole run timed against the trace check of
# the same traces.
# Run it through the build: cmake --build build --target benchmark
# (or set FRYZJER, SHIM, SHOPRUN, TRACECHECK, TRACEVALIDATE, CHECK, FACTS and run this file; WARP=100
# by default).
set -u
eval "$("$FACTS")" || exit 2
warp=${WARP:-100}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$SHOPRUN" --shim "$SHIM" --log "$work/log" --warp "$warp" -- "$FRYZJER" >"$work/report" || exit 1
declare -A r
# shellcheck source=tests/harness/lib.sh
. "$(dirname "$0")/harness/lib.sh"
read_report "$work/report"
"$CHECK" <"$work/log" >"$work/verdict"
check=$?
awk -v warp="$warp" -v pacing="$PACING" -v clients="$CLIENTS" -v wall="${r[wall]}" -v cpu="${r[cpu]}" -v rss="${r[max_rss_kb]}" \
    -v procs="$((r[children] + 1))" -v parent="${r[parent]}" '
function mark(ok) { return ok ? "ok" : "MISSED" }
BEGIN {
    ideal = pacing / warp
    over = (wall - ideal) / ideal * 100
    per = cpu / clients * 1000              # ms per client
    printf "time compression   %dx\n", warp
    printf "processes          %d (parent %s)\n", procs, parent
    printf "wall time          %.3f s against the ideal %.3f s: %+.2f%%   target within 5%%: %s\n", wall, ideal, over, mark(over < 5)
    printf "CPU time           %.3f s for all processes: %.3f ms per client   target under 1.5 ms: %s\n", cpu, per, mark(per < 1.5)
    printf "peak memory        %.2f MB (largest process)   target under 2 MB: %s\n", rss / 1024, mark(rss < 2048)
}'
grep -E '^(served|turned away|protocol)' "$work/verdict"

# The picture is made in time proportional to the log and is bounded in size,
# whatever the log: within 5 times the plain check's time, and 2 MB.
yes "1: $TEXT_CAME_IN" | head -c 20M >"$work/hostile.log"
picture=ok
# The medians of a hyperfine run's commands, in their order, one a line;
# the mean CPU (user and system) with "cpu". A hostile log's verdict is a
# broken protocol, so the commands' statuses are not hyperfine's to judge.
medians() {
    python3 -c 'import json, sys
for r in json.load(open(sys.argv[1]))["results"]:
    print(r["user"] + r["system"] if sys.argv[2:] == ["cpu"] else r["median"])' "$@"
}
hyperfine -N -i -w 1 -r 5 --export-json "$work/bench.json" \
    "$CHECK --svg $work/hostile.svg $work/hostile.log" "$CHECK $work/hostile.log" >/dev/null 2>&1 ||
    { echo "hyperfine failed"; exit 1; }
ratio=$(medians "$work/bench.json" | awk 'NR == 1 { a = $1 } NR == 2 { b = $1 } END { if (b > 0) printf "%.2f", a / b }')
awk -v r="${ratio:-999}" 'BEGIN { exit !(r < 5) }' || picture=MISSED
printf "hostile log        20 MB: --svg takes %s times the plain check (medians of 5 runs)   target under 5: %s\n" \
    "${ratio:-?}" "$picture"
size=$(stat -c %s "$work/hostile.svg")
mark=ok; [ "$size" -le 2000000 ] || mark=MISSED
printf "hostile picture    %d bytes   target under 2 MB: %s\n" "$size" "$mark"
[ "$picture $mark" = "ok ok" ] || [ "$check" != 0 ] || check=1

# The check's cost on long logs (BENCH_MB, 300 by default): the whole run
# above joined again and again, each copy's clients renumbered past the
# last (a million, then from 1 again), and one line repeated; and a million
# clients inside at once, the most the check holds. Each mode's wall time
# (median of 5) against wc -l of the same log, and its peak memory, with
# --clients 1000000, and all modes at once. Targets: on the first two, the
# plain check within 5 times wc -l and --svg within 2 times the plain
# check; on every log, every mode under 64 MiB.
mb=${BENCH_MB:-300}
awk -v want=$((mb * 1000000)) '{ l[n++] = $0 } END {
    while (bytes < want) {
        for (i = 0; i < n && bytes < want; i++) {
            s = l[i]
            if (match(s, /^[0-9]+: /)) s = ((run % 1000) * 1000 + substr(s, 1, RLENGTH - 2)) substr(s, RLENGTH - 1)
            print s; bytes += length(s) + 1
        }
        run++
    } }' "$work/log" >"$work/joined.log"
yes "1: $TEXT_CAME_IN" | head -c $((mb * 1000000)) >"$work/same.log"
# The most the check holds at once: a million clients inside together.
awk -v t="$TEXT_CAME_IN" 'BEGIN { for (c = 1; c <= 1000000; c++) print c ": " t }' >"$work/inside.log"
# The median of 5 runs: wall seconds (to the microsecond: time's own figure
# has two decimals, too coarse against wc -l's few hundredths) and peak KiB.
measure() {
    local i from
    for i in 1 2 3 4 5; do
        from=$EPOCHREALTIME
        /usr/bin/time -f '%M' -o "$work/time" "$@" >/dev/null 2>&1
        echo "$(awk -v a="$from" -v b="$EPOCHREALTIME" 'BEGIN { printf "%.6f", b - a }') $(tail -1 "$work/time")"
    done | sort -n | sed -n 3p
}
missed=0
for log in joined same inside; do
    read -r wc_s _ < <(measure wc -l "$work/$log.log")
    read -r plain_s plain_kb < <(measure "$CHECK" --clients 1000000 "$work/$log.log")
    read -r svg_s svg_kb < <(measure "$CHECK" --clients 1000000 --svg "$work/$log.svg" "$work/$log.log")
    read -r live_s live_kb < <(measure "$CHECK" --live --clients 1000000 "$work/$log.log")
    read -r part_s part_kb < <(measure "$CHECK" --partial --clients 1000000 "$work/$log.log")
    read -r all_s all_kb < <(measure "$CHECK" --live --partial --clients 1000000 --svg "$work/$log.svg" "$work/$log.log")
    out=$(awk -v name="$log" -v mb="$(($(stat -c %s "$work/$log.log") / 1000000))" -v timed="$([ $log = inside ] && echo 0 || echo 1)" -v w="$wc_s" -v p="$plain_s" -v pk="$plain_kb" -v s="$svg_s" -v sk="$svg_kb" \
        -v l="$live_s" -v lk="$live_kb" -v q="$part_s" -v qk="$part_kb" -v a="$all_s" -v ak="$all_kb" '
    function mark(ok) { if (!ok) missed = 1; return ok ? "ok" : "MISSED" }
    function mib(k) { return k / 1024 }
    BEGIN {
        w = w > 0.001 ? w : 0.001
        printf "%-6s %d MB  wc -l %.3f s\n", name, mb, w
        if (timed) {
            printf "  plain  %.3f s, %.2f times wc -l (target 5: %s), %.1f MiB (target 64: %s)\n", p, p / w, mark(p / w <= 5), mib(pk), mark(mib(pk) < 64)
            printf "  --svg  %.3f s, %.2f times the plain check (target 2: %s), %.1f MiB (target 64: %s)\n", s, s / (p > 0 ? p : 0.01), mark(s <= 2 * p), mib(sk), mark(mib(sk) < 64)
        } else {
            printf "  plain  %.3f s, %.2f times wc -l, %.1f MiB (target 64: %s)\n", p, p / w, mib(pk), mark(mib(pk) < 64)
            printf "  --svg  %.3f s, %.2f times the plain check, %.1f MiB (target 64: %s)\n", s, s / (p > 0 ? p : 0.01), mib(sk), mark(mib(sk) < 64)
        }
        printf "  --live %.3f s, %.1f MiB (target 64: %s)\n", l, mib(lk), mark(mib(lk) < 64)
        printf "  --partial %.3f s, %.1f MiB (target 64: %s)\n", q, mib(qk), mark(mib(qk) < 64)
        printf "  all modes at once %.3f s, %.1f MiB (target 64: %s)\n", a, mib(ak), mark(mib(ak) < 64)
        exit missed }')
    [ $? = 0 ] || missed=1
    echo "$out"
done
rm -f "$work/joined.log" "$work/same.log" "$work/inside.log"
[ "$missed" = 0 ] || [ "$check" != 0 ] || check=1
# The validator against the trace check, on the traces of one more whole run
# (its own: tracing would move the run's figures above), on one core: a
# whole run validated in under 2 s of CPU.
validate=ok
if [ -n "${TRACEVALIDATE:-}" ]; then
    mkdir "$work/trace"
    "$SHOPRUN" --shim "$SHIM" --log "$work/trace.log" --warp "$warp" --trace "$work/trace" -- "$FRYZJER" \
        >"$work/trace.report" || exit 1
    "$TRACEVALIDATE" --timed "$work/trace" >"$work/validate" || validate=MISSED
    printf 'validator verdict  %s\n' "$(head -1 "$work/validate" | cut -c1-160)"
    # On one core, so that its CPU is its own walk and not a second core's.
    hyperfine -N -i -w 1 -r 5 --export-json "$work/vbench.json" \
        "taskset -c 0 $TRACEVALIDATE --timed $work/trace" "taskset -c 0 $TRACECHECK $work/trace" >/dev/null 2>&1 ||
        { echo "hyperfine failed"; exit 1; }
    read -r acpu bcpu < <(medians "$work/vbench.json" cpu | paste -sd' ')
    read -r awall bwall < <(medians "$work/vbench.json" | paste -sd' ')
    awk -v c="${acpu:-99}" 'BEGIN { exit !(c < 2) }' || validate=MISSED
    printf 'validator          %.3f s CPU (mean), %.3f s wall (median) of 5, one core; the trace check %.3f s CPU, %.3f s wall   target under 2 s: %s\n' \
        "${acpu:-99}" "${awall:-99}" "${bcpu:-99}" "${bwall:-99}" "$validate"
fi
[ "$validate" = ok ] || [ "$check" != 0 ] || check=1
exit $check
