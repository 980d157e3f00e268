# A trail replayed (spin -T -t: the model's calls, "@@ PROCESS CALL =
# RESULT") as the shop's log and the trail's steps in words. The facts come
# from the environment as shopfacts prints them (TEXT_*, NR_*, CHAIR), so
# no text of the shop is written here. Writes the log's lines to LOG and a
# step a line to STEPS ("PROCESS<TAB>what it did"); prints the number of
# log lines, the client who overtook and the one overtaken (0 0 if nobody),
# for the mark.
#   awk -v LOG=FILE -v STEPS=FILE -f why.awk REPLAY
function set_name(n,   k) {
    for (k in ENVIRON)
        if (k ~ /^NR_/ && ENVIRON[k] == n)
            return substr(k, 4)
    return "set " n
}
function text_of(s,   name) {
    while (match(s, /TEXT_[A-Z0-9_]+/)) {
        name = substr(s, RSTART, RLENGTH)
        if (!(name in ENVIRON)) {
            print "why.awk: no fact " name > "/dev/stderr"
            bad = 1
            exit 1
        }
        s = substr(s, 1, RSTART - 1) ENVIRON[name] substr(s, RSTART + RLENGTH)
    }
    return s
}
function position(m) { return m == ENVIRON["CHAIR"] ? "the chair" : "position " m }
# What a semaphore operation did, in words: set, member, change, result.
function semop(p, s, m, d, r,   fail, g) {
    fail = r ~ /^-1/ ? " fails (" substr(r, 4) ")" : ""
    g = set_name(s)
    if (g == "SemPoczekalnia")
        return (d == "-1" ? "takes " : "lets go of ") position(m) fail
    if (g == "SemPojemnoscPoczekalni") {
        if (d == "+1") return "gives its place back" fail
        if (r ~ /EAGAIN/) return "finds every place taken"
        return "takes a place" fail
    }
    if (g == "SemGolibroda") {
        if (p != 1) return "wakes the barber" fail
        if (r ~ /EINTR/) return "is woken in its wait without a wake-up (EINTR), and waits again"
        return fail ? "waits for a wake-up, and that" fail : "takes a wake-up"
    }
    if (g == "SemProcesy") {
        if (d == "+0") return "finds nobody registered" fail
        return (d == "+1" ? "registers" : "deregisters") fail
    }
    return "semop " s " " m " " d fail
}
# A process's calls in a row as one step; a walk through the queue in
# short ("the queue: take 0, take 1, free 0 ...").
function flush(   k, out, run, w) {
    out = ""; run = ""
    for (k = 1; k <= items; k++) {
        w = item[k]
        if (w ~ /^(takes|lets go of) (position [0-9]+|the chair)$/) {
            sub(/^takes /, "take ", w); sub(/^lets go of /, "free ", w); sub(/position /, "", w)
            run = run == "" ? "the queue: " w : run ", " w
            continue
        }
        if (run != "") { out = out == "" ? run : out "; " run; run = "" }
        out = out == "" ? w : out "; " w
    }
    if (run != "") out = out == "" ? run : out "; " run
    if (cur != "" && out != "")
        print cur "\t" out > STEPS
    items = 0
}
function did(p, w) {
    if (p != cur)
        flush()
    cur = p
    item[++items] = w
}
BEGIN { cur = ""; made = 0; forked = -1 }
!/^@@ [0-9]+ / { next }
{
    p = $2 + 0
    call = substr($0, length("@@ " $2 " ") + 1)
}
# The setup as one step: the sets made, the barber and the clients forked.
call ~ /^(semget|setval|start)/ { if (call ~ /^semget/) made++; next }
call ~ /^fork/ { forked++; next }
setup_done == 0 {
    did(0, "makes the " made " sets and forks the barber and " forked (forked == 1 ? " client" : " clients"))
    setup_done = 1
}
call ~ /^print / {
    line = text_of(substr(call, 7))
    sub(/\\n$/, "", line)
    print line > LOG
    lines++
    did(p, "prints \"" line "\"")
    next
}
call ~ /^semop / {
    split(call, f, " ")
    r = call; sub(/^[^=]*= /, "", r)
    # position 0 taken: a ticket; the chair taken: whoever holds an
    # earlier ticket and is not seated yet is overtaken
    if (set_name(f[2]) == "SemPoczekalnia" && f[5] == "-1" && r == "0") {
        if (f[4] == 0) ticket[p] = ++tickets
        else if (f[4] == ENVIRON["CHAIR"]) {
            for (q in ticket)
                if (q != p && !(q in seated) && ticket[q] < ticket[p] && !over) { over = p - 1; under = q - 1 }
            seated[p] = 1
        }
    }
    did(p, semop(p, f[2], f[4], f[5], r))
    next
}
call ~ /^sleep / { did(p, (p == 0 ? "pauses " : "sleeps ") substr(call, 7) " s" (p > 1 ? " (the haircut)" : "")); next }
call ~ /^rmid / { split(call, f, " "); did(p, "removes " set_name(f[2])); next }
call ~ /^end signal_9/ { did(p, "is killed (SIGKILL)"); next }
call ~ /^end signal_/ { did(p, "dies by its signal"); next }
call ~ /^end exit_/ { did(p, "ends" (call ~ /exit_0/ ? "" : " with status " substr(call, 10))); next }
{ did(p, call) }
END {
    if (bad) exit 1
    flush()
    printf "%d %d %d\n", lines, over + 0, under + 0
}
